// Windowing for long lists of rows of one fixed height: only the rows in view, and a few around them,
// are drawn; spacers above and below keep the scroll height of the whole list.

/** The rows drawn: [start, end) of `count` rows, for a viewport at `scrollTop` of `height` pixels. */
export function visibleRows(
  scrollTop: number,
  height: number,
  stride: number,
  count: number,
  overscan: number,
): { start: number; end: number } {
  if (count <= 0 || stride <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / stride);
  const last = Math.ceil((Math.max(0, scrollTop) + Math.max(0, height)) / stride);
  const start = Math.max(0, Math.min(count, first - overscan));
  const end = Math.max(start, Math.min(count, last + overscan));
  return { start, end };
}

/**
 * The scroll position that brings row `index` into a viewport of `height` pixels with the least
 * scrolling: unchanged when the row is fully in view, else aligned to the nearer edge. `offset` is the
 * space above the first row (the list's padding).
 */
export function scrollToShow(index: number, scrollTop: number, height: number, stride: number, offset = 0): number {
  const top = offset + index * stride;
  const bottom = top + stride;
  if (top < scrollTop) return top;
  if (bottom > scrollTop + height) return Math.max(0, bottom - height);
  return scrollTop;
}

/**
 * Calls `measure` now and again whenever `element` scrolls or changes size, which is when what it shows
 * of its content changes; answers the function that stops it. Scroll events come at most once a frame.
 */
export function watchView(element: HTMLElement, measure: () => void): () => void {
  measure();
  const observer = new ResizeObserver(measure);
  observer.observe(element);
  element.addEventListener("scroll", measure, { passive: true });
  return () => {
    observer.disconnect();
    element.removeEventListener("scroll", measure);
  };
}
