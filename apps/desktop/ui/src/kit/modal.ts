// Modal layers (the command menu, the add-job sheet). While one is open the focus stays inside it: Tab
// and Shift+Tab cycle through its controls, and focus that lands outside is brought back. Escape closes
// it from wherever the focus is inside it, and once it closes the focus goes back to what had it before
// it opened. Layers stack; only the topmost one holds the focus and answers Escape.
import { useLayoutEffect, useRef, useState, type RefObject } from "react";

interface Layer {
  element: () => HTMLElement | null;
  close: () => void;
  /** What had the focus when the layer opened. */
  opener: Element | null;
  /** Where the focus goes when the opener belongs to a layer that has closed meanwhile. */
  fallback: Element | null;
}

const stack: Layer[] = [];

/** The attribute that marks a layer's element, so an opener inside a closing layer is recognised. */
export const LAYER_ATTRIBUTE = "data-modal-layer";

/** Whether any modal layer is open: the page's own single-key shortcuts then stay quiet. */
export function isModalOpen(): boolean {
  return stack.length > 0;
}

const TABBABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type=hidden])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

/** The controls Tab reaches inside `root`, in document order; hidden ones are left out. */
export function tabbables(root: ParentNode): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(TABBABLE)].filter(
    (element) => element.tabIndex >= 0 && element.getClientRects().length > 0,
  );
}

/**
 * Where Tab (or Shift+Tab, `back`) moves the focus inside a layer whose controls are `items`: none while
 * the move stays inside on its own, else the control to focus. From outside, or from the last control,
 * the focus wraps around.
 */
export function wrapTarget<T>(items: T[], current: T | null, back: boolean): T | null {
  if (items.length === 0) return null;
  const at = current === null ? -1 : items.indexOf(current);
  if (at < 0) return back ? items[items.length - 1] : items[0];
  if (!back && at === items.length - 1) return items[0];
  if (back && at === 0) return items[items.length - 1];
  return null;
}

function top(): Layer | undefined {
  return stack[stack.length - 1];
}

function focusInto(layer: Layer) {
  const element = layer.element();
  if (!element || element.contains(document.activeElement)) return;
  const first = element.querySelector<HTMLElement>("[autofocus]") ?? tabbables(element)[0] ?? element;
  first.focus({ preventScroll: true });
}

function onKeyDown(event: KeyboardEvent) {
  const layer = top();
  const element = layer?.element();
  if (!layer || !element || event.defaultPrevented) return;
  if (event.key === "Escape") {
    event.preventDefault();
    layer.close();
  } else if (event.key === "Tab" && !event.altKey && !event.ctrlKey && !event.metaKey) {
    const active = document.activeElement as HTMLElement | null;
    const items = tabbables(element);
    const target = wrapTarget(items, active && items.includes(active) ? active : null, event.shiftKey);
    if (target) {
      event.preventDefault();
      target.focus({ preventScroll: true });
    } else if (items.length === 0) {
      event.preventDefault();
    }
  }
}

// Focus that moves outside the top layer (a click on the backdrop's edge, a script) comes back. The
// toasts stay reachable: their buttons are not behind the layer.
function onFocusIn(event: FocusEvent) {
  const layer = top();
  const element = layer?.element();
  const target = event.target as Element | null;
  if (!layer || !element || !target || element.contains(target)) return;
  if (target.closest?.("[data-sonner-toaster]")) return;
  focusInto(layer);
}

function restore(layer: Layer) {
  const { opener, fallback } = layer;
  const inLayer = opener?.closest?.(`[${LAYER_ATTRIBUTE}]`);
  const stillOpen = inLayer ? stack.some((other) => other.element() === inLayer) : true;
  const target = opener && opener.isConnected && stillOpen ? opener : fallback;
  if (target instanceof HTMLElement && target.isConnected) target.focus({ preventScroll: true });
  else if (top()) focusInto(top()!);
}

/**
 * Makes the element of `ref` a modal layer for as long as it is shown: from its first render until it
 * starts to leave, when `present` turns false (an exit animation no longer holds the focus).
 */
export function useModalLayer(ref: RefObject<HTMLElement | null>, onClose: () => void, present: boolean) {
  const close = useRef(onClose);
  close.current = onClose;
  // Read while rendering for the first time, before any control inside takes the focus.
  const [opened] = useState(() => {
    const opener = typeof document === "undefined" ? null : document.activeElement;
    const owner = stack.find((layer) => layer.element()?.contains(opener));
    return { opener, fallback: owner ? owner.opener : null };
  });

  // Taken up as the layer is put on the page, not once a frame has been painted: a key pressed right
  // after the layer opened (Escape just after Mod+K, or on a busy machine) would otherwise reach the page
  // under it, or nothing.
  useLayoutEffect(() => {
    if (!present) return;
    const layer: Layer = { element: () => ref.current, close: () => close.current(), ...opened };
    if (stack.length === 0) {
      document.addEventListener("keydown", onKeyDown);
      document.addEventListener("focusin", onFocusIn);
    }
    stack.push(layer);
    focusInto(layer);
    return () => {
      stack.splice(stack.indexOf(layer), 1);
      if (stack.length === 0) {
        document.removeEventListener("keydown", onKeyDown);
        document.removeEventListener("focusin", onFocusIn);
      }
      restore(layer);
    };
  }, [present, ref, opened]);
}
