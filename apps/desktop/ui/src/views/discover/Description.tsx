import { useEffect, useMemo, useState } from "react";

import { Button } from "../../kit/widgets";
import { descriptionPieces, firstPieceCount, PIECES_PER_FRAME } from "./description";

/** Counts characters as a reader does, in thousands past a few. */
function remainingLabel(characters: number): string {
  if (characters < 1_000) return `${characters} more characters`;
  return `${Math.round(characters / 1_000).toLocaleString("en-US")}k more characters`;
}

/**
 * A job description drawn in pieces: the first part at once, the rest when asked for, added a few
 * pieces per frame so that the page keeps answering while a long one is laid out.
 */
export function Description({ text }: { text: string }) {
  const pieces = useMemo(() => descriptionPieces(text), [text]);
  const first = useMemo(() => firstPieceCount(pieces), [pieces]);
  const [shown, setShown] = useState(first);
  const [revealing, setRevealing] = useState(false);

  // A different description starts again from its first part.
  useEffect(() => {
    setShown(first);
    setRevealing(false);
  }, [first, pieces]);

  useEffect(() => {
    if (!revealing || shown >= pieces.length) return;
    const frame = requestAnimationFrame(() => setShown((count) => Math.min(pieces.length, count + PIECES_PER_FRAME)));
    return () => cancelAnimationFrame(frame);
  }, [revealing, shown, pieces.length]);

  const hidden = pieces.slice(shown).reduce((sum, piece) => sum + piece.length, 0);
  return (
    <div className="selectable max-w-[68ch] text-callout text-ink-2" data-description-pieces={pieces.length}>
      {pieces.slice(0, shown).map((piece, index) => (
        <p key={index} className="whitespace-pre-wrap wrap-anywhere [contain-intrinsic-size:auto_20em] [content-visibility:auto]">
          {piece}
        </p>
      ))}
      {shown < pieces.length && !revealing && (
        <Button className="mt-3" size="sm" variant="plain" onClick={() => setRevealing(true)} data-description-more="">
          Show the full description ({remainingLabel(hidden)})
        </Button>
      )}
    </div>
  );
}
