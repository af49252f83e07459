// The back end's stored words and the labels and colours the page shows for them.
import type { Status } from "../api/types";
import type { BandKey } from "./format";

export type Tone = "neutral" | "teal" | "indigo" | "amber" | "coral";

export const STATUS_LABELS: Record<Status, string> = {
  new: "New",
  saved: "Saved",
  evaluated: "Evaluated",
  applied: "Applied",
  responded: "Responded",
  assessment: "Assessment",
  interview: "Interview",
  offer: "Offer",
  hired: "Hired",
  rejected: "Rejected",
  discarded: "Discarded",
  skip: "Skipped",
};

/** Every status in pipeline order. */
export const STATUSES = Object.keys(STATUS_LABELS) as Status[];

/** The seven steps of the progress track; "assessment" is shown at the responded step. */
export const TRACK: Status[] = ["saved", "evaluated", "applied", "responded", "interview", "offer", "hired"];

export const CLOSED: Status[] = ["rejected", "discarded", "skip"];

export function statusLabel(status: string): string {
  return STATUS_LABELS[status as Status] ?? status;
}

export function isClosed(status: string): boolean {
  return (CLOSED as string[]).includes(status);
}

/**
 * The colour of each band, as the fill under a score badge's white text: the solid shade of the band's
 * hue, dark enough for the text to read. No band draws the strong fill.
 */
export const BAND_COLORS: Record<BandKey | "none", string> = {
  strong: "var(--teal-solid)",
  good: "var(--indigo-solid)",
  moderate: "var(--amber-solid)",
  weak: "var(--slate-solid)",
  ineligible: "var(--coral-solid)",
  none: "var(--fill-strong)",
};

export const SOURCE_NAMES: Record<string, string> = {
  greenhouse: "Greenhouse",
  lever: "Lever",
  lever_eu: "Lever",
  ashby: "Ashby",
  workday: "Workday",
  smartrecruiters: "SmartRecruiters",
  workable: "Workable",
  recruitee: "Recruitee",
  personio: "Personio",
  teamtailor: "Teamtailor",
  remotive: "Remotive",
  himalayas: "Himalayas",
  remoteok: "Remote OK",
  hackernews: "Hacker News",
  adzuna: "Adzuna",
  arbeitsagentur: "Arbeitsagentur",
  platsbanken: "Platsbanken",
  jobnet: "Jobnet",
  manual: "Added by you",
};

/** A source's display name; an unknown id is shown as it is. */
export function sourceName(id: string): string {
  return SOURCE_NAMES[id] ?? id;
}

/** "block" stops an export and is drawn coral; every other severity is a warning drawn amber. */
export function isBlocking(severity: string): boolean {
  return severity === "block";
}

export const TEMPLATE_LABELS = { clean: "Clean", modern: "Modern" } as const;

/** Anything but "us-letter" is A4. */
export function paperLabel(paper: string | null | undefined): string {
  return paper === "us-letter" ? "Letter" : "A4";
}
