import { revealControls, showsNothing, UNTITLED_JOB, withoutDirectionalControls } from "./bidi";

/**
 * Outside text in its own directional box: `<bdi>` keeps its direction from leaking into what
 * surrounds it, and its explicit controls are dropped so it reads in its logical order.
 */
export function Isolated({ text }: { text: string }) {
  return <bdi>{withoutDirectionalControls(text)}</bdi>;
}

/** Outside text with each invisible control it holds shown as a small named mark. */
export function Revealed({ text }: { text: string }) {
  const parts = revealControls(text);
  return (
    <bdi>
      {parts.map((part, index) =>
        "text" in part ? (
          part.text
        ) : (
          <abbr
            key={index}
            title={`Hidden control character ${part.code}`}
            data-control={part.code}
            className="mx-px rounded-[3px] bg-amber/15 px-0.5 align-[0.1em] font-mono text-[0.6em] text-amber-ink no-underline"
          >
            {part.control}
          </abbr>
        ),
      )}
    </bdi>
  );
}

/**
 * A job's title from outside, isolated as in rows and menus or revealed as in the detail; a title
 * that would show nothing (empty, or zero-width characters alone) shows as untitled, dimmed.
 */
export function JobTitle({ title, revealed = false }: { title: string; revealed?: boolean }) {
  if (showsNothing(title))
    return (
      <span data-untitled="" className="italic opacity-70">
        {UNTITLED_JOB}
      </span>
    );
  return revealed ? <Revealed text={title} /> : <Isolated text={title} />;
}
