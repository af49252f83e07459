// A job description can be far longer than anyone reads on screen (the store keeps up to 1 MB of it).
// Drawn as one text node, a long one stalls the page for seconds while it is laid out, and a run with
// no spaces for far longer. It is drawn instead as pieces of bounded length, each its own block, the
// first few at once and the rest when asked for, a few at a time.

/** The most characters of one drawn piece. */
export const PIECE_CHARACTERS = 6_000;
/** How much of a description is drawn when the detail opens. */
export const FIRST_CHARACTERS = 18_000;
/** How many further pieces are added per frame once the rest is asked for. */
export const PIECES_PER_FRAME = 3;

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** The last index of `unit` in [from, to), looking no further back than `from`, or -1. */
function lastIndexWithin(text: string, unit: string, from: number, to: number): number {
  const window = text.slice(from, to);
  const found = window.lastIndexOf(unit);
  return found < 0 ? -1 : from + found;
}

/**
 * Cuts the text into pieces of at most `size` UTF-16 units that read as the text did when each is a
 * block of pre-wrapped text: a cut goes at a line break where one lies in the second half of the
 * piece (the break itself is dropped, since the next block starts on a new line anyway), else after a
 * space, else between two characters, never inside a surrogate pair.
 */
export function descriptionPieces(text: string, size = PIECE_CHARACTERS): string[] {
  const pieces: string[] = [];
  let from = 0;
  while (text.length - from > size) {
    const limit = from + size;
    const half = from + Math.floor(size / 2);
    // Only the window of this piece is searched: a search from the cut back to the start of the text
    // made a long text without breaks take time in the square of its length.
    const lineBreak = lastIndexWithin(text, "\n", half, limit + 1);
    if (lineBreak >= 0) {
      pieces.push(text.slice(from, lineBreak));
      from = lineBreak + 1;
      continue;
    }
    const space = lastIndexWithin(text, " ", half, limit);
    let end = space >= 0 ? space + 1 : limit;
    if (end === limit && isHighSurrogate(text.charCodeAt(end - 1))) end -= 1;
    pieces.push(text.slice(from, end));
    from = end;
  }
  pieces.push(text.slice(from));
  return pieces;
}

/** How many pieces cover the first part of a description (at least one). */
export function firstPieceCount(pieces: readonly string[], characters = FIRST_CHARACTERS): number {
  let count = 0;
  let drawn = 0;
  while (count < pieces.length && (count === 0 || drawn + pieces[count].length <= characters)) {
    drawn += pieces[count].length;
    count += 1;
  }
  return count;
}
