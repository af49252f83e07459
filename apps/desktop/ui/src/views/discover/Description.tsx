import { useEffect, useMemo, useState } from "react";

import { Button } from "../../kit/widgets";
import { descriptionPieces, firstPieceCount, PIECES_PER_FRAME } from "./description";

/** Counts characters as a reader does, in thousands past a few. */
function remainingLabel(characters: number): string {
  if (characters < 1_000) return `${characters} more characters`;
  return `${Math.round(characters / 1_000).toLocaleString("en-US")}k more characters`;
}

/**
 * A job description drawn in pieces: its first piece at once, the rest of its first part over the
 * next frames, and the rest when asked for, added a few pieces per frame, so that the page keeps
 * answering while a long one is laid out.
 */
export function Description({ text }: { text: string }) {
  const pieces = useMemo(() => descriptionPieces(text), [text]);
  const first = useMemo(() => firstPieceCount(pieces), [pieces]);
  // A different description starts again from its first piece, in the same render.
  const [drawn, setDrawn] = useState({ of: pieces, shown: 1, revealing: false });
  if (drawn.of !== pieces) setDrawn({ of: pieces, shown: 1, revealing: false });
  const { shown, revealing } = drawn.of === pieces ? drawn : { shown: 1, revealing: false };

  const target = revealing ? pieces.length : first;
  useEffect(() => {
    if (shown >= target) return;
    const step = revealing ? PIECES_PER_FRAME : 1;
    const frame = requestAnimationFrame(() =>
      setDrawn((current) => (current.of === pieces ? { ...current, shown: Math.min(target, current.shown + step) } : current)),
    );
    return () => cancelAnimationFrame(frame);
  }, [pieces, revealing, shown, target]);

  const hidden = useMemo(() => pieces.slice(first).reduce((sum, piece) => sum + piece.length, 0), [pieces, first]);
  return (
    <div className="selectable max-w-[68ch] text-callout text-ink-2" data-description-pieces={pieces.length}>
      {pieces.slice(0, shown).map((piece, index) => (
        <p key={index} className="whitespace-pre-wrap wrap-anywhere [contain-intrinsic-size:auto_20em] [content-visibility:auto]">
          {piece}
        </p>
      ))}
      {first < pieces.length && !revealing && (
        <Button className="mt-3" size="sm" variant="plain" onClick={() => setDrawn({ of: pieces, shown, revealing: true })} data-description-more="">
          Show the full description ({remainingLabel(hidden)})
        </Button>
      )}
    </div>
  );
}
