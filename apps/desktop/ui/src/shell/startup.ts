// The root element's classes at start-up: see-through backgrounds where the desktop shows through,
// and the system's colour scheme, followed as it changes.

export function markVibrant(root: { classList: DOMTokenList }, userAgent: string): boolean {
  const vibrant = /Mac|Windows/.test(userAgent);
  root.classList.toggle("vibrant", vibrant);
  return vibrant;
}

/** Sets the "dark" class from the system's scheme and keeps it current; answers the scheme now. */
export function followColorScheme(root: HTMLElement): boolean {
  const query = window.matchMedia("(prefers-color-scheme: dark)");
  const apply = () => root.classList.toggle("dark", query.matches);
  apply();
  query.addEventListener("change", apply);
  return query.matches;
}

/**
 * Resolves two animation frames after it is called: called as the first render is committed, once the
 * first view is on screen. What the first view does not need (the animation features, the toast
 * library) loads after that, so the first frame waits for none of it.
 */
export function afterFirstDraw(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}
