// Error toasts. Every failed action ends in one, drawn as the toast library's error kind, and where
// the failure's own words name the place that fixes it (Settings, Profile, Companies) the toast offers
// to go there. The toast library is not part of the page's first script: it loads with the first toast
// raised, or with the toast host at the page's first use, whichever comes first.
import type { ExternalToast } from "sonner";

import { errorText } from "../api/transport";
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

/** The view that fixes a failure, from the words of its text; none when the text names no place. */
export function placeToFix(text: string): ViewKey | undefined {
  if (/\bin Settings\b/.test(text) || text.startsWith("an API key is required for ")) return "settings";
  if (/\byour profile\b/i.test(text)) return "profile";
  if (/\b(See|Open) Companies\b/.test(text)) return "companies";
  return undefined;
}

/** A toast's button that opens a view, labelled with the view's sidebar name. */
export function goToAction(view: ViewKey): NonNullable<ExternalToast["action"]> {
  return { label: viewInfo(view).label, onClick: () => navigate?.(view) };
}

/** The options of an error toast: its description and, where one fixes it, the way to that view. */
export function errorToastOptions(text: string, description?: string, place?: ViewKey): ExternalToast {
  const fix = place ?? placeToFix(`${text} ${description ?? ""}`);
  return { description, action: fix ? goToAction(fix) : undefined };
}

/** Shows a failure as an error toast with the back end's text. */
export function showError(error: unknown, description?: string, place?: ViewKey) {
  const text = errorText(error);
  const options = errorToastOptions(text, description, place);
  void toastLibrary().then(({ toast }) => toast.error(text, options));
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
