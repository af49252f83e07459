// The page's first use: the user's first move of the pointer over the page, press, key or turn of the
// wheel, or a use the page itself reports (a change of view, a toast raised), whichever comes first.
// What only answers the user (the toast library and its host) loads then, so a window that has just
// started and is left alone keeps none of it.

/** The input that counts as a use at once; the pointer's moves count once it has left where it first was. */
const USE_EVENTS = ["pointerdown", "keydown", "wheel", "touchstart"] as const;

export interface FirstUse {
  /** Resolves at the first use. */
  readonly happened: Promise<void>;
  /** Reports a use that came another way than input over the page. */
  mark(): void;
}

/**
 * Watches `target` for the first input, and stops listening once a use has come either way. A window
 * that opens under the pointer, or under which another window closes, hears a move to where the
 * pointer rests: that is no use, a move away from there is.
 */
export function watchFirstUse(target: EventTarget): FirstUse {
  let rest: { x: number; y: number } | undefined;
  const moved = (event: Event) => {
    const { clientX: x, clientY: y } = event as PointerEvent;
    if (!rest) rest = { x, y };
    else if (x !== rest.x || y !== rest.y) mark();
  };
  let resolve = () => {};
  const happened = new Promise<void>((settle) => (resolve = settle));
  const mark = () => {
    for (const kind of USE_EVENTS) target.removeEventListener(kind, mark, true);
    target.removeEventListener("pointermove", moved, true);
    resolve();
  };
  for (const kind of USE_EVENTS) target.addEventListener(kind, mark, { capture: true, passive: true });
  target.addEventListener("pointermove", moved, { capture: true, passive: true });
  return { happened, mark };
}

let page: FirstUse | undefined;

/**
 * The window's first use, watched from the first time it is asked for (at the first render). Outside a
 * window (the build's rendering, the tests) only the uses the page reports count.
 */
export function pageFirstUse(): FirstUse {
  return (page ??= watchFirstUse(typeof window === "undefined" ? new EventTarget() : window));
}
