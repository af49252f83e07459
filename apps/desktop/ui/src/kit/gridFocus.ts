// Moving the focus inside a grid of buttons that is one stop of the Tab order: the arrow keys move
// between its cells, Home and End go to the first and the last, and Tab leaves the grid.

/** The keys that move the focus inside a grid. */
const MOVES: Record<string, (at: number, count: number, columns: number) => number> = {
  ArrowRight: (at) => at + 1,
  ArrowLeft: (at) => at - 1,
  ArrowDown: (at, _count, columns) => at + columns,
  ArrowUp: (at, _count, columns) => at - columns,
  Home: () => 0,
  End: (_at, count) => count - 1,
};

/**
 * The cell the focus moves to from cell `at` of `count` cells laid out in `columns` columns, for a key;
 * undefined when the key does not move it. The focus stops at the grid's first and last cells, and an
 * up or down move that would leave the grid stays where it is.
 */
export function gridMove(key: string, at: number, count: number, columns: number): number | undefined {
  const move = MOVES[key];
  if (!move || count === 0) return undefined;
  const next = move(at, count, columns);
  if (key === "ArrowDown" || key === "ArrowUp") return next < 0 || next >= count ? at : next;
  return Math.min(count - 1, Math.max(0, next));
}
