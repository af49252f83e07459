// Where the toasts stand. A toast that covers a button, a field or a link hides what the user may need
// next: "Tailor resume" after a score, the filter and the scan at the top, a switch in a list. So the
// stack stands at the bottom-right corner when nothing is under it there, and otherwise at the nearest
// place along the window's edges (up the right edge, along the bottom, along the top) where it covers no
// control; where every place covers one, at the place that covers the fewest, the focused control and
// the one just pressed counting most. The stack is always anchored by its bottom-right corner, so a move
// changes two offsets and the toasts keep their timers.

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

/** A control on screen and how much covering it costs. */
export interface Control extends Box {
  weight: number;
}

/** The stack's distance from the window's right and bottom edges, in pixels. */
export interface ToastSpot {
  right: number;
  bottom: number;
}

/** The toasts' width and their distance from the window's edges where nothing is in the way. */
export const TOAST_WIDTH = 356;
export const TOAST_MARGIN = 24;
/** The toast library's gap between two toasts of an expanded stack. */
export const TOAST_GAP = 14;
/** How far apart the places tried are. */
const STEP = 12;
/** A toast this close to a control is as good as over it: the two would touch. */
const CLEARANCE = 4;

export const CORNER: ToastSpot = { right: TOAST_MARGIN, bottom: TOAST_MARGIN };

/** The weight of covering the focused control, or the control just pressed. */
export const FOCUS_WEIGHT = 20;

interface Size {
  width: number;
  height: number;
}

/** The box the stack covers at `spot`. */
export function stackBox(spot: ToastSpot, stack: Size, viewport: Size): Box {
  const right = viewport.width - spot.right;
  const bottom = viewport.height - spot.bottom;
  return { left: right - stack.width, top: bottom - stack.height, right, bottom };
}

const overlaps = (a: Box, b: Box) =>
  a.left < b.right + CLEARANCE && b.left < a.right + CLEARANCE && a.top < b.bottom + CLEARANCE && b.top < a.bottom + CLEARANCE;

/** What covering the controls costs at `spot`. */
function coverCost(spot: ToastSpot, controls: Control[], stack: Size, viewport: Size): number {
  const box = stackBox(spot, stack, viewport);
  let cost = 0;
  for (const control of controls) if (overlaps(box, control)) cost += control.weight;
  return cost;
}

/** How far a spot is from the corner, the way the eye travels: along the edges. */
const distance = (spot: ToastSpot) => spot.right - TOAST_MARGIN + spot.bottom - TOAST_MARGIN;

/** The places tried, nearest the corner first: up the right edge, along the bottom, along the top. */
function candidates(stack: Size, viewport: Size): ToastSpot[] {
  const spots: ToastSpot[] = [];
  const highest = viewport.height - TOAST_MARGIN - stack.height;
  const leftmost = viewport.width - TOAST_MARGIN - stack.width;
  for (let bottom = TOAST_MARGIN; bottom < highest; bottom += STEP) spots.push({ right: TOAST_MARGIN, bottom });
  if (highest >= TOAST_MARGIN) spots.push({ right: TOAST_MARGIN, bottom: highest });
  for (let right = TOAST_MARGIN + STEP; right <= leftmost; right += STEP) {
    spots.push({ right, bottom: TOAST_MARGIN });
    if (highest > TOAST_MARGIN) spots.push({ right, bottom: highest });
  }
  // A stable sort: at one distance, the right edge before the bottom, the bottom before the top.
  return spots.sort((a, b) => distance(a) - distance(b));
}

/**
 * Where the stack of `stack`'s size stands among `controls` in a window of `viewport`'s size. A stack
 * at `current` that covers nothing stays there: toasts that jump while the user reads them are worse
 * than toasts that stand a little further from the corner.
 */
export function toastSpot(controls: Control[], stack: Size, viewport: Size, current: ToastSpot = CORNER): ToastSpot {
  const fits = (spot: ToastSpot) => {
    const box = stackBox(spot, stack, viewport);
    return box.left >= 0 && box.top >= 0;
  };
  if (fits(current) && coverCost(current, controls, stack, viewport) === 0) return current;
  let best = CORNER;
  let bestCost = Number.POSITIVE_INFINITY;
  for (const spot of candidates(stack, viewport)) {
    const cost = coverCost(spot, controls, stack, viewport);
    if (cost === 0) return spot;
    // Among places that all cover something, the one covering least, then the nearest.
    const total = cost * 100_000 + distance(spot);
    if (total < bestCost) {
      best = spot;
      bestCost = total;
    }
  }
  return best;
}

/** What counts as a control: anything the user presses or types into. */
const CONTROL = [
  "button",
  "a[href]",
  "input:not([type=hidden])",
  "select",
  "textarea",
  "summary",
  "[contenteditable=true]",
  ...["button", "link", "switch", "tab", "checkbox", "radio", "menuitem", "option", "slider"].map((role) => `[role=${role}]`),
].join(",");
/**
 * What else Tab moves to. A large one is an area (a preview that scrolls, a list whose rows are its
 * controls) that a toast may stand over, as over text; a small one is a control of its own.
 */
const FOCUSABLE = "[tabindex]:not([tabindex='-1'])";
const AREA_SHARE = 1 / 8;

/**
 * The controls the user can see now, outside `toaster`: on screen, not scrolled out of their area and
 * not under a dialog (what the eye sees at the control's middle is the control). `important` are the
 * focused control and the one just pressed.
 */
export function visibleControls(root: Document, toaster: Element | null, important: ReadonlySet<Element>): Control[] {
  const view = root.defaultView;
  if (!view) return [];
  const width = view.innerWidth;
  const height = view.innerHeight;
  const controls: Control[] = [];
  for (const element of root.querySelectorAll(`${CONTROL},${FOCUSABLE}`)) {
    if (toaster?.contains(element)) continue;
    const box = element.getBoundingClientRect();
    if (box.width * box.height > width * height * AREA_SHARE && !element.matches(CONTROL)) continue;
    const left = Math.max(box.left, 0);
    const right = Math.min(box.right, width);
    const top = Math.max(box.top, 0);
    const bottom = Math.min(box.bottom, height);
    if (right - left < 1 || bottom - top < 1) continue;
    const seen = root.elementsFromPoint((left + right) / 2, (top + bottom) / 2).find((hit) => !toaster?.contains(hit));
    if (!seen || !(seen === element || element.contains(seen))) continue;
    const weight = [...important].some((chosen) => chosen === element || element.contains(chosen)) ? FOCUS_WEIGHT : 1;
    controls.push({ left, top, right, bottom, weight });
  }
  return controls;
}

/** The size of the toasts shown, as an expanded stack: their heights and the gaps between them. */
export function stackSize(toaster: Element | null): Size | null {
  const toasts = [...(toaster?.querySelectorAll("[data-sonner-toast]:not([data-removed=true])") ?? [])].filter(
    (toast) => (toast as HTMLElement).dataset.visible !== "false",
  );
  if (toasts.length === 0) return null;
  const heights = toasts.map((toast) => toast.getBoundingClientRect().height);
  return { width: TOAST_WIDTH, height: heights.reduce((sum, one) => sum + one, 0) + TOAST_GAP * (toasts.length - 1) };
}
