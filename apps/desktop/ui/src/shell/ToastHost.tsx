// The toast host. The toasts stand where they cover no control the user can see (shell/toastSpot),
// looked for again whenever a toast comes or goes and, while toasts are shown, whenever the page under
// them changes, scrolls, is resized or the user presses or focuses something. The stack is always
// expanded: each toast shows its whole text, none peeks out from behind another as an empty card. The
// toast library and the host load at the page's first use (shared/firstUse), which raising a toast is
// too: a toast raised before the host is in is shown as soon as it is (the library keeps it until a
// host takes it).
import { lazy, Suspense, useEffect, useRef, useState } from "react";

import { pageFirstUse } from "../shared/firstUse";
import { toastLibrary } from "../shared/toasts";
import { CORNER, stackSize, toastSpot, visibleControls, type ToastSpot } from "./toastSpot";

const Toaster = lazy(() => toastLibrary().then((module) => ({ default: module.Toaster })));

/** Keeps the toasts in `host` off the page's controls; answers where they stand. */
function useToastSpot(host: React.RefObject<HTMLDivElement | null>, shown: boolean): ToastSpot {
  const [spot, setSpot] = useState<ToastSpot>(CORNER);
  const current = useRef(spot);
  useEffect(() => {
    const element = host.current;
    if (!shown || !element) return;
    let pressed: Element | null = null;
    let frame = 0;

    const place = () => {
      frame = 0;
      const stack = stackSize(element);
      // With no toast shown, the next one starts from the corner again.
      const next = stack
        ? toastSpot(
            visibleControls(document, element, new Set([document.activeElement, pressed].filter((one) => one !== null))),
            stack,
            { width: window.innerWidth, height: window.innerHeight },
            current.current,
          )
        : CORNER;
      if (next.right !== current.current.right || next.bottom !== current.current.bottom) {
        current.current = next;
        setSpot(next);
      }
    };
    const later = () => {
      if (!frame && stackSize(element)) frame = requestAnimationFrame(place);
    };

    // A toast that comes is placed before it is first painted: the observer runs before the frame.
    const toasts = new MutationObserver(place);
    toasts.observe(element, { childList: true, subtree: true, attributeFilter: ["data-removed", "data-visible"] });
    // The page under the toasts: a button that appears under them once a call ends, a dialog that opens.
    const page = new MutationObserver((records) => {
      if (records.some((record) => !element.contains(record.target))) later();
    });
    page.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["class", "hidden", "style"] });
    const press = (event: Event) => {
      pressed = event.target instanceof Element && !element.contains(event.target) ? event.target : pressed;
      later();
    };
    document.addEventListener("pointerdown", press, true);
    document.addEventListener("focusin", later);
    document.addEventListener("scroll", later, { capture: true, passive: true });
    window.addEventListener("resize", later);
    return () => {
      toasts.disconnect();
      page.disconnect();
      cancelAnimationFrame(frame);
      document.removeEventListener("pointerdown", press, true);
      document.removeEventListener("focusin", later);
      document.removeEventListener("scroll", later, { capture: true });
      window.removeEventListener("resize", later);
    };
  }, [host, shown]);
  return spot;
}

export function ToastHost() {
  const [shown, setShown] = useState(false);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    let mounted = true;
    void pageFirstUse().happened.then(() => mounted && setShown(true));
    return () => {
      mounted = false;
    };
  }, []);
  const spot = useToastSpot(host, shown);
  if (!shown) return null;
  return (
    <div ref={host} className="contents" data-toast-host="">
      <Suspense fallback={null}>
        <Toaster position="bottom-right" offset={spot} expand theme="system" richColors />
      </Suspense>
    </div>
  );
}
