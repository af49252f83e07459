// The toast host. Toasts stand at the bottom-right corner, except while the field that has the focus
// lies where they would be drawn: then they stand at the top-right, so a toast never covers what the
// user is typing into or about to press. The toast library and the host load at the page's first use
// (shared/firstUse), which raising a toast is too: a toast raised before the host is in is shown as soon
// as it is (the library keeps it until a host takes it).
import { lazy, Suspense, useEffect, useState } from "react";

import { pageFirstUse } from "../shared/firstUse";
import { toastLibrary } from "../shared/toasts";

const Toaster = lazy(() => toastLibrary().then((module) => ({ default: module.Toaster })));

/** The corner's area the toasts cover: their width and a stack of two, with the host's margin. */
const TOAST_AREA = { width: 356 + 2 * 24, height: 2 * 76 + 24 };

export type ToastCorner = "bottom-right" | "top-right";

interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** Where the toasts go for the focused element's box (none when nothing has the focus). */
export function toastCorner(focused: Box | null, viewport: { width: number; height: number }): ToastCorner {
  if (!focused) return "bottom-right";
  const left = viewport.width - TOAST_AREA.width;
  const top = viewport.height - TOAST_AREA.height;
  const overlaps = focused.right > left && focused.bottom > top && focused.left < viewport.width && focused.top < viewport.height;
  return overlaps ? "top-right" : "bottom-right";
}

export function ToastHost() {
  const [corner, setCorner] = useState<ToastCorner>("bottom-right");
  const [shown, setShown] = useState(false);
  useEffect(() => {
    let mounted = true;
    void pageFirstUse().happened.then(() => mounted && setShown(true));
    return () => {
      mounted = false;
    };
  }, []);
  useEffect(() => {
    const follow = (event: Event) => {
      // Focus lost to nothing (a button that turned busy and disabled under the pointer) keeps the
      // toasts where they are: the control is still where the user looks.
      if (event.type === "focusout" && (event as FocusEvent).relatedTarget === null) return;
      const active = document.activeElement;
      // A toast's own button keeps the toasts where they are.
      if (active?.closest("[data-sonner-toaster]")) return;
      const box = active && active !== document.body ? active.getBoundingClientRect() : null;
      setCorner(toastCorner(box, { width: window.innerWidth, height: window.innerHeight }));
    };
    document.addEventListener("focusin", follow);
    document.addEventListener("focusout", follow);
    window.addEventListener("resize", follow);
    return () => {
      document.removeEventListener("focusin", follow);
      document.removeEventListener("focusout", follow);
      window.removeEventListener("resize", follow);
    };
  }, []);
  if (!shown) return null;
  return (
    <Suspense fallback={null}>
      <Toaster position={corner} theme="system" richColors />
    </Suspense>
  );
}
