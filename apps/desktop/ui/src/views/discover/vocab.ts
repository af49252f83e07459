// The evaluation's words and their labels.
import type { Tone } from "../../kit/vocab";

export const GATES = [
  { key: "eligibility", label: "Work eligibility" },
  { key: "language", label: "Language" },
  { key: "location", label: "Location" },
] as const;

export function verdictTag(verdict: string): { label: string; tone: Tone } {
  if (verdict === "PASS") return { label: "Clear", tone: "teal" };
  if (verdict === "FLAG") return { label: "Check", tone: "amber" };
  return { label: "Blocker", tone: "coral" };
}

export const DIMENSIONS = [
  { key: "technical", label: "Skills" },
  { key: "experience", label: "Experience" },
  { key: "behavioral", label: "Culture" },
  { key: "career", label: "Career goals" },
] as const;

export function riskTitle(risk: string): string {
  if (risk === "high") return "This may be a ghost job";
  if (risk === "medium") return "Some signs this posting may not be active";
  return "Worth checking before you apply";
}

/** The legitimacy box is drawn for every risk but "low", and for "low" only when red flags exist. */
export function showsLegitimacy(risk: string, redFlags: string[]): boolean {
  return risk !== "low" || redFlags.length > 0;
}

/** A score as a bar's width: clamped to 0-100 %. */
export function barPercent(score: number | null | undefined): number {
  return Math.min(100, Math.max(0, Number(score) || 0));
}
