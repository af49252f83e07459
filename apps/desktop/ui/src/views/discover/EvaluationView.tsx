import { useLayoutEffect, useRef, useState, type ReactNode } from "react";

import type { EvaluationView as EvaluationResult } from "../../api/types";
import { AlertTriangle } from "../../kit/icons";
import { cx, Panel, SectionHeading, Tag } from "../../kit/widgets";
import { ScoreRing } from "./ScoreRing";
import { barPercent, DIMENSIONS, GATES, riskTitle, showsLegitimacy, verdictTag } from "./vocab";

function Dots({ items, color }: { items: string[]; color: string }) {
  if (items.length === 0) return <p className="text-callout text-ink-3">None noted.</p>;
  return (
    <ul className="flex flex-col gap-1.5">
      {items.map((item, index) => (
        <li key={index} className="flex gap-2 text-callout text-ink-2">
          <span aria-hidden className="mt-[7px] size-1.5 shrink-0 rounded-full" style={{ background: color }} />
          <span>{item}</span>
        </li>
      ))}
    </ul>
  );
}

/**
 * A gate's note, at most two lines with the whole note as its tooltip. A note cut short also offers
 * "Show all", so it can be read whole without a pointer to hover with.
 */
function GateNote({ note }: { note: string }) {
  const [whole, setWhole] = useState(false);
  const [cut, setCut] = useState(false);
  const text = useRef<HTMLParagraphElement>(null);
  useLayoutEffect(() => {
    const element = text.current;
    if (!element || whole) return;
    const measure = () => setCut(element.scrollHeight > element.clientHeight + 1);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [note, whole]);
  return (
    <>
      <p ref={text} title={note} data-gate-note="" className={cx("mt-1.5 text-caption text-ink-2", !whole && "line-clamp-2")}>
        {note}
      </p>
      {(cut || whole) && (
        <button
          type="button"
          aria-expanded={whole}
          onClick={() => setWhole(!whole)}
          className="mt-1 rounded-control text-caption font-medium text-accent-ink hover:underline"
        >
          {whole ? "Show less" : "Show all"}
        </button>
      )}
    </>
  );
}

export function EvaluationView({ result, actions }: { result: EvaluationResult; actions?: ReactNode }) {
  const { stored } = result;
  const evaluation = result.evaluation!;
  const gates = evaluation.gates ?? {};
  const dimensions = evaluation.dimensions ?? {};
  const risk = evaluation.legitimacy?.risk ?? "low";
  const redFlags = evaluation.red_flags ?? [];
  const keywords = evaluation.keywords ?? [];
  return (
    <div className="selectable flex flex-col gap-5" data-evaluation="">
      <div className="flex items-center gap-5">
        <ScoreRing score={stored.score} band={stored.band} />
        <div className="min-w-0 flex-1">
          <p className="text-body text-ink">{evaluation.summary}</p>
          <p className="mt-1.5 text-caption text-ink-3">Scored by {stored.model} against your profile</p>
          {actions && <div className="mt-3 flex flex-wrap gap-2">{actions}</div>}
        </div>
      </div>

      {/* Three cards side by side where the pane is wide; stacked where it is narrow, so each note has
          the pane's width for its two lines. */}
      <div className="@container">
        <div className="grid grid-cols-1 gap-3 @min-[34rem]:grid-cols-3">
          {GATES.map(({ key, label }) => {
            const gate = gates[key] ?? { verdict: "", note: "" };
            const tag = verdictTag(gate.verdict);
            return (
              <Panel key={key} data-gate={key} className="p-3">
                {/* In a narrow pane the verdict goes under the label rather than past the card's edge. */}
                <div className="flex flex-wrap items-center justify-between gap-x-2 gap-y-1">
                  <span className="text-callout font-medium text-ink">{label}</span>
                  <Tag tone={tag.tone}>{tag.label}</Tag>
                </div>
                <GateNote note={gate.note} />
              </Panel>
            );
          })}
        </div>
      </div>

      <div className="grid grid-cols-2 gap-x-6 gap-y-4">
        {DIMENSIONS.map(({ key, label }) => {
          const dimension = dimensions[key] ?? { score: 0, rationale: "" };
          const width = barPercent(dimension.score);
          return (
            <div key={key} data-dimension={key}>
              <div className="flex items-baseline justify-between">
                <span className="text-callout font-medium text-ink">{label}</span>
                <span className="tabular text-callout font-semibold text-ink">{Math.round(Number(dimension.score) || 0)}</span>
              </div>
              <div className="mt-1.5 h-1.5 overflow-hidden rounded-full bg-fill-strong">
                <div
                  className="bar-grow h-full rounded-full"
                  style={{ background: "linear-gradient(90deg, var(--indigo), var(--teal))", width: `${width}%` }}
                />
              </div>
              <p className="mt-1.5 text-caption text-ink-2">{dimension.rationale}</p>
            </div>
          );
        })}
      </div>

      <div className="grid grid-cols-2 gap-6">
        <div className="flex flex-col gap-2">
          <SectionHeading>Why you fit</SectionHeading>
          <Dots items={evaluation.strengths ?? []} color="var(--teal)" />
        </div>
        <div className="flex flex-col gap-2">
          <SectionHeading>Gaps to address</SectionHeading>
          <Dots items={evaluation.gaps ?? []} color="var(--amber)" />
        </div>
      </div>

      {showsLegitimacy(risk, redFlags) && (
        <div data-legitimacy="" className="rounded-panel border-[0.5px] border-amber/40 bg-amber/10 p-4">
          <div className="flex items-center gap-2 text-callout font-semibold text-amber-ink">
            <AlertTriangle aria-hidden size={15} />
            {riskTitle(risk)}
          </div>
          <div className="mt-2">
            <Dots items={[...(evaluation.legitimacy?.signals ?? []), ...redFlags]} color="var(--amber)" />
          </div>
        </div>
      )}

      {keywords.length > 0 && (
        <div className="flex flex-col gap-2">
          <SectionHeading>Keywords this posting screens for</SectionHeading>
          <div className="flex flex-wrap gap-1.5">
            {keywords.map((keyword) => (
              <Tag key={keyword}>{keyword}</Tag>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
