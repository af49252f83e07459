import type { Status } from "../../api/types";
import { isClosed, statusLabel, TRACK } from "../../kit/vocab";
import { cx } from "../../kit/widgets";

/** The track index a status lights up to: none for "new" and closed statuses; assessment is responded. */
export function trackPosition(status: string): number | null {
  if (status === "new" || isClosed(status)) return null;
  const index = TRACK.indexOf((status === "assessment" ? "responded" : status) as Status);
  return index < 0 ? null : index;
}

/**
 * The track stays on one row at every width. It asks for the width its seven labels need (36rem), so
 * where the row beside it holds other controls they move under it rather than squeeze the labels away.
 * Only where the pane itself is narrower does the current step alone keep its label and the others are
 * dots, named for assistive technology and by their tooltip; the connectors then stretch to fill the
 * row, so none is left at the start of a line.
 */
export function ProgressStepper({ status, onMove }: { status: Status; onMove?: (status: Status) => void }) {
  const position = trackPosition(status);
  return (
    <div className="@container min-w-0 grow basis-[36rem]">
      <div role="group" aria-label="Application progress" className="flex items-center gap-1">
        {TRACK.map((step, index) => {
          const at = position === index;
          const before = position !== null && index < position;
          const label = statusLabel(step);
          return (
            // Every step shares the row but the current one, which keeps the width of its label.
            <div
              key={step}
              className={cx("flex items-center gap-1", index > 0 && "flex-1 @min-[36rem]:flex-none", at ? "min-w-fit" : "min-w-0")}
            >
              {index > 0 && (
                <span
                  aria-hidden
                  className="min-w-2 flex-1 border-t-2 border-dotted @min-[36rem]:w-3 @min-[36rem]:flex-none"
                  style={{ borderColor: position !== null && index <= position ? "var(--teal)" : "var(--fill-strong)" }}
                />
              )}
              <button
                type="button"
                data-step={step}
                aria-label={label}
                title={`Move to ${label}`}
                disabled={!onMove}
                onClick={() => onMove?.(step)}
                className="flex h-7 shrink-0 items-center gap-1.5 rounded-control px-1.5 text-caption text-ink-2 hover:bg-fill disabled:pointer-events-none"
              >
                <span
                  aria-hidden
                  className={cx("rounded-full", at ? "size-2.5 bg-teal ring-4 ring-teal/20" : "size-1.5")}
                  style={at ? undefined : { background: before ? "var(--teal)" : "color-mix(in srgb, var(--ink-3) 50%, transparent)" }}
                />
                <span aria-hidden className={cx("whitespace-nowrap", at ? "font-semibold text-ink" : "hidden @min-[36rem]:inline")}>
                  {label}
                </span>
              </button>
            </div>
          );
        })}
        {isClosed(status) && (
          <span className="ml-2 shrink-0 text-caption font-semibold text-coral-ink">{statusLabel(status)}</span>
        )}
      </div>
    </div>
  );
}
