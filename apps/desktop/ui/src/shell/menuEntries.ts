// What the command menu lists for a typed text: the jobs the search found, then the views and the
// actions whose words match the text. The menu draws exactly these entries, in this order, so the
// highlighted entry is always one the user sees, and the first entry is the one Enter runs.
import type { JobSummary } from "../api/types";
import { relativeDate } from "../kit/format";
import { VIEWS, type ViewKey } from "../shared/views";

export type MenuAction = { type: "job"; id: number } | { type: "go"; view: ViewKey } | { type: "scan" } | { type: "add-job" };

export interface MenuEntry {
  /** The entry's value in the menu: unique, and stable while the entry is shown. */
  value: string;
  group: "Jobs" | "Go to" | "Actions";
  action: MenuAction;
  /** The words the typed text is matched against (fixed entries only). */
  words: string[];
}

const FIXED: MenuEntry[] = [
  // A view is found by its name and by what it holds (Documents by "cover letter").
  ...VIEWS.map(
    (view): MenuEntry => ({
      value: `go ${view.label}`,
      group: "Go to",
      action: { type: "go", view: view.key },
      words: [view.label, ...(view.menuDetail ? [view.menuDetail] : []), "Go to"],
    }),
  ),
  { value: "Check for new jobs", group: "Actions", action: { type: "scan" }, words: ["Check for new jobs", "scan"] },
  { value: "Add a job", group: "Actions", action: { type: "add-job" }, words: ["Add a job", "new job"] },
];

/**
 * Whether a fixed entry matches the typed text: every word of the text, ignoring case, begins a word of
 * the entry's names ("set" finds Settings, "cover" finds Documents, which holds the cover letters). An empty text
 * matches every entry.
 */
export function matchesText(words: string[], text: string): boolean {
  const typed = text.trim().toLowerCase().split(/\s+/).filter(Boolean);
  const names = words.join(" ").toLowerCase().split(/[^\p{L}\p{N}]+/u).filter(Boolean);
  return typed.every((part) => names.some((name) => name.startsWith(part)));
}

/** The entries shown for the typed text and the jobs found for it. */
export function menuEntries(text: string, jobs: JobSummary[]): MenuEntry[] {
  const found = jobs.map(
    (job): MenuEntry => ({ value: `job-${job.id}`, group: "Jobs", action: { type: "job", id: job.id }, words: [] }),
  );
  return [...found, ...FIXED.filter((entry) => matchesText(entry.words, text))];
}

/**
 * What tells two jobs of one title apart in the menu: where the job is, and when it was posted (or
 * first found, when its source gives no date).
 */
export function jobWhereAndWhen(
  job: Pick<JobSummary, "location" | "remote" | "posted_at" | "first_seen_at">,
  now = Date.now(),
): { place: string; when: string } {
  const place = job.location.trim() || (job.remote ? "Remote" : "Location not listed");
  const when = job.posted_at
    ? `posted ${relativeDate(job.posted_at, now).toLowerCase()}`
    : `found ${relativeDate(job.first_seen_at, now).toLowerCase()}`;
  return { place, when };
}
