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
 * Calls `drawn` once the window's next rendering update has run: asked for as a render commits, that is
 * when what it committed is on screen. A task posted from the update's animation frame runs only after
 * the update has laid out and painted.
 */
export function afterNextDraw(drawn: () => void) {
  requestAnimationFrame(() => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      drawn();
    };
    channel.port2.postMessage(null);
  });
}
