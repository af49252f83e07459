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
