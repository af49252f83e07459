// Error toasts. Every failed action ends in one, drawn as the toast library's error kind: the sentence
// the page puts first and the back end's text under it (shared/failures), and, where the failure's kind
// has a place that mends it (Settings, Profile), the way there. The toast library is not part of the
// page's first script: it loads with the first toast raised, or with the toast host at the page's first
// use, whichever comes first.
import type { ExternalToast } from "sonner";

import { shownFailure } from "./failures";
import { pageFirstUse } from "./firstUse";
import type { ScanToast } from "./scanText";
import { viewInfo, type ViewKey } from "./views";

/**
 * The toast library, loaded once; toasts raised while it loads are shown in the order raised. Asking
 * for it is a use of the page: the toast host mounts then.
 */
let library: Promise<typeof import("sonner")> | undefined;
export const toastLibrary = () => {
  pageFirstUse().mark();
  return (library ??= import("sonner"));
};

let navigate: ((view: ViewKey) => void) | undefined;

/** The root hands over its navigation, so a toast raised anywhere can open a view. */
export function setToastNavigator(next: ((view: ViewKey) => void) | undefined) {
  navigate = next;
}

/** A toast's button that opens a view, labelled with the view's sidebar name. */
export function goToAction(view: ViewKey): NonNullable<ExternalToast["action"]> {
  return { label: viewInfo(view).label, onClick: () => navigate?.(view) };
}

/**
 * The title and options of a failure's toast: the sentence the page puts first with the back end's text
 * as its description, or the text alone; and, where one mends it, the way to that view. `id` replaces a
 * toast already shown for the same action (one that read "Checking…" while it ran).
 */
export function errorToast(error: unknown, id?: string | number): { title: string; options: ExternalToast } {
  const shown = shownFailure(error);
  return {
    title: shown.title,
    options: { id, description: shown.detail, action: shown.place ? goToAction(shown.place) : undefined },
  };
}

/** Shows a failure as an error toast. */
export function showError(error: unknown, id?: string | number) {
  const { title, options } = errorToast(error, id);
  void toastLibrary().then(({ toast }) => toast.error(title, options));
}

/**
 * Shows a finished scan's toast in its kind; `id` replaces a toast already shown for the scan (the
 * command menu's, which reads "Checking…" while the scan runs).
 */
export function showScanToast(shown: ScanToast, id?: string | number) {
  const options: ExternalToast = {
    id,
    description: shown.description,
    action: shown.place ? goToAction(shown.place) : undefined,
  };
  void toastLibrary().then(({ toast }) => {
    if (shown.kind === "error") toast.error(shown.title, options);
    else if (shown.kind === "success") toast.success(shown.title, options);
    else toast(shown.title, options);
  });
}
