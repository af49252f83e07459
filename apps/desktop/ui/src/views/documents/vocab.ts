// The cover-letter writer's words: its stages, the reviewer's verdicts, finding areas and requirement
// statuses, with the labels and colours the editor shows for them.
import type { Tone } from "../../kit/vocab";

export interface StageInfo {
  stage: string;
  title: string;
  running: string;
  detail: string;
}

export const STAGES: StageInfo[] = [
  {
    stage: "drafting",
    title: "Draft",
    running: "Drafting",
    detail: "A first draft that answers every requirement in the posting, using only your profile.",
  },
  {
    stage: "reviewing",
    title: "Independent review",
    running: "Reviewing",
    detail: "A separate reviewer reads it as the hiring manager would and checks every claim against your profile.",
  },
  {
    stage: "revising",
    title: "Revision",
    running: "Revising",
    detail: "The draft is rewritten from the review. You'll see what changed and what was turned down.",
  },
];

export type StageState = "done" | "running" | "pending";

/** Each stage's state for the current stage: earlier ones done, it running, later ones pending. */
export function stageStates(current: string | null): StageState[] {
  const at = STAGES.findIndex((each) => each.stage === current);
  if (at < 0) return STAGES.map(() => "pending");
  return STAGES.map((_, index) => (index < at ? "done" : index === at ? "running" : "pending"));
}

const VERDICTS: Record<string, { label: string; tone: Tone }> = {
  ready: { label: "Ready", tone: "teal" },
  minor_fixes: { label: "Minor fixes", tone: "amber" },
  needs_work: { label: "Needs work", tone: "coral" },
};

export function verdictView(verdict: string): { label: string; tone: Tone } {
  return VERDICTS[verdict] ?? { label: verdict, tone: "amber" };
}

const AREAS: Record<string, { label: string; tone: Tone }> = {
  grounding: { label: "Facts", tone: "coral" },
  requirements: { label: "Requirements", tone: "neutral" },
  company: { label: "Company", tone: "neutral" },
  tone: { label: "Tone", tone: "neutral" },
  structure: { label: "Structure", tone: "neutral" },
  length: { label: "Length", tone: "neutral" },
};

export function areaView(area: string): { label: string; tone: Tone } {
  return AREAS[area] ?? { label: area, tone: "neutral" };
}

/** A requirement status's colour; none for a status the writer does not use. */
export function statusTone(status: string): Tone | undefined {
  return status === "matched" ? "teal" : status === "bridged" ? "amber" : status === "gap" ? "coral" : undefined;
}
