// What the command menu lists for a typed text: the jobs the search found, then the views and the
// actions whose words match the text. The menu draws exactly these entries, in this order, so the
// highlighted entry is always one the user sees, and the first entry is the one Enter runs.
import type { JobSummary } from "../api/types";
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
  // The Documents view is named one way in the sidebar and another in the menu; either name finds it.
  ...VIEWS.map(
    (view): MenuEntry => ({
      value: `go ${view.menuLabel}`,
      group: "Go to",
      action: { type: "go", view: view.key },
      words: [view.menuLabel, view.label, "Go to"],
    }),
  ),
  { value: "Check for new jobs", group: "Actions", action: { type: "scan" }, words: ["Check for new jobs", "scan"] },
  { value: "Add a job", group: "Actions", action: { type: "add-job" }, words: ["Add a job", "new job"] },
];

/**
 * Whether a fixed entry matches the typed text: every word of the text, ignoring case, begins a word of
 * the entry's names ("set" finds Settings, "cover" finds Resume and cover letters). An empty text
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
