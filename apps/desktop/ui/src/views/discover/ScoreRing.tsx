import { type CSSProperties, useId } from "react";

import { bandKey } from "../../kit/format";

const STROKE = 9;

/** The arc's geometry: 75 % of the circle, opening at the bottom once rotated by 135 degrees. */
export function ringGeometry(size: number, score: number | null | undefined) {
  const radius = (size - STROKE) / 2;
  const circumference = 2 * Math.PI * radius;
  const arc = 0.75 * circumference;
  const fraction = Math.min(100, Math.max(0, Number(score) || 0)) / 100;
  return { radius, circumference, arc, value: arc * fraction };
}

export function ScoreRing({
  score,
  band,
  size = 104,
}: {
  score?: number | null;
  band?: string | null;
  size?: number;
}) {
  const key = bandKey(band);
  const { radius, circumference, arc, value } = ringGeometry(size, score);
  const gradient = useId();

  const centre = size / 2;
  const ineligible = key === "ineligible";
  const large = size >= 96;
  return (
    <div className="relative shrink-0" style={{ width: size, height: size }} data-score-ring="">
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} style={{ transform: "rotate(135deg)" }} aria-hidden>
        <defs>
          <linearGradient id={gradient} x1="0" y1="0" x2="1" y2="1">
            <stop offset="0%" stopColor="var(--indigo)" />
            <stop offset="100%" stopColor="var(--teal)" />
          </linearGradient>
        </defs>
        <circle
          cx={centre}
          cy={centre}
          r={radius}
          fill="none"
          stroke="var(--fill-strong)"
          strokeWidth={STROKE}
          strokeLinecap="round"
          strokeDasharray={`${arc} ${circumference}`}
        />
        {ineligible ? (
          <circle
            cx={centre}
            cy={centre}
            r={radius}
            fill="none"
            stroke="var(--coral)"
            strokeWidth={STROKE}
            strokeLinecap="round"
            strokeDasharray={`${arc} ${circumference}`}
          />
        ) : (
          value > 0 && (
            <circle
              className="arc-grow"
              cx={centre}
              cy={centre}
              r={radius}
              fill="none"
              stroke={key === "weak" ? "var(--slate)" : `url(#${gradient})`}
              strokeWidth={STROKE}
              strokeLinecap="round"
              style={{ strokeDasharray: `${value} ${circumference}`, "--ring-circumference": String(circumference) } as CSSProperties}
            />
          )
        )}
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center text-center">
        {ineligible ? (
          <span className={large ? "text-callout font-semibold text-coral-ink" : "text-caption font-semibold text-coral-ink"}>
            Ineligible
          </span>
        ) : (
          <>
            <span className={large ? "tabular text-title font-semibold text-ink" : "tabular text-headline font-semibold text-ink"}>
              {score === null || score === undefined ? "—" : Math.round(score)}
            </span>
            <span className="max-w-[80%] text-caption leading-tight text-ink-3">{band ? band : "Not scored"}</span>
          </>
        )}
      </div>
    </div>
  );
}
