import type { Status } from "../../api/types";
import { isClosed, statusLabel, TRACK } from "../../kit/vocab";
import { cx } from "../../kit/widgets";

/** The track index a status lights up to: none for "new" and closed statuses; assessment is responded. */
export function trackPosition(status: string): number | null {
  if (status === "new" || isClosed(status)) return null;
  const index = TRACK.indexOf((status === "assessment" ? "responded" : status) as Status);
  return index < 0 ? null : index;
}

export function ProgressStepper({ status, onMove }: { status: Status; onMove?: (status: Status) => void }) {
  const position = trackPosition(status);
  return (
    <div role="group" aria-label="Application progress" className="flex flex-wrap items-center gap-1">
      {TRACK.map((step, index) => {
        const at = position === index;
        const before = position !== null && index < position;
        return (
          <div key={step} className="flex items-center gap-1">
            {index > 0 && (
              <span
                aria-hidden
                className="w-3 border-t-2 border-dotted"
                style={{ borderColor: position !== null && index <= position ? "var(--teal)" : "var(--fill-strong)" }}
              />
            )}
            <button
              type="button"
              data-step={step}
              title={`Move to ${statusLabel(step)}`}
              disabled={!onMove}
              onClick={() => onMove?.(step)}
              className="flex h-7 items-center gap-1.5 rounded-control px-1.5 text-caption text-ink-2 hover:bg-fill disabled:pointer-events-none"
            >
              <span
                aria-hidden
                className={cx("rounded-full", at ? "size-2.5 bg-teal ring-4 ring-teal/20" : "size-1.5")}
                style={at ? undefined : { background: before ? "var(--teal)" : "color-mix(in srgb, var(--ink-3) 50%, transparent)" }}
              />
              <span className={at ? "font-semibold text-ink" : undefined}>{statusLabel(step)}</span>
            </button>
          </div>
        );
      })}
      {isClosed(status) && <span className="ml-2 text-caption font-semibold text-coral-ink">{statusLabel(status)}</span>}
    </div>
  );
}
