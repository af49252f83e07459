// The page's first use: the user's first move, press, key or turn of the wheel over the page, or a use
// the page itself reports (a change of view, a toast raised), whichever comes first. What only answers
// the user (the animation features, the toast library and its host) loads then, so a window that has
// just started and is left alone keeps none of it.

/** The input that counts as a use: the pointer moving over the page comes before most clicks. */
const USE_EVENTS = ["pointermove", "pointerdown", "keydown", "wheel", "touchstart"] as const;

export interface FirstUse {
  /** Resolves at the first use. */
  readonly happened: Promise<void>;
  /** Reports a use that came another way than input over the page. */
  mark(): void;
}

/** Watches `target` for the first input, and stops listening once a use has come either way. */
export function watchFirstUse(target: EventTarget): FirstUse {
  let mark = () => {};
  const happened = new Promise<void>((resolve) => {
    mark = () => {
      for (const kind of USE_EVENTS) target.removeEventListener(kind, mark, true);
      resolve();
    };
  });
  for (const kind of USE_EVENTS) target.addEventListener(kind, mark, { capture: true, passive: true });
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
