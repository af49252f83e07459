// Discover's list logic: its tabs and filter, moving the selection and what is selected after triage.
import { DISCOVER_LIMIT } from "../../api/queries";
import type { JobFilter, Status } from "../../api/types";

export type Tab = "inbox" | "shortlist" | "all";

export const TABS: { value: Tab; label: string; statuses: Status[] | null }[] = [
  { value: "inbox", label: "New", statuses: ["new"] },
  { value: "shortlist", label: "Shortlist", statuses: ["saved", "evaluated"] },
  { value: "all", label: "All", statuses: null },
];

export function listFilter(tab: Tab, text: string, remoteOnly: boolean): JobFilter {
  const statuses = TABS.find((entry) => entry.value === tab)!.statuses;
  return { statuses, query: text === "" ? null : text, remote_only: remoteOnly, limit: DISCOVER_LIMIT };
}

/**
 * The job selected after moving by `step` rows: from the selected job's place (the first place when it
 * is not in the list), clamped to the first and last job.
 */
export function moveSelection(ids: number[], selected: number | null, step: number): number | null {
  if (ids.length === 0) return null;
  const at = selected === null ? -1 : ids.indexOf(selected);
  const from = at < 0 ? 0 : at;
  return ids[Math.min(ids.length - 1, Math.max(0, from + step))];
}

/** After triaging the job at place p: the job at p+1, else at p-1, else nothing. */
export function selectionAfterTriage(ids: number[], triaged: number): number | null {
  const p = ids.indexOf(triaged);
  if (p < 0) return null;
  return ids[p + 1] ?? ids[p - 1] ?? null;
}

/**
 * The selection once the list has settled: kept while the list shows it, or while it is the job opened
 * from elsewhere (`pinned`), which is shown though the list may not hold it; otherwise the list's first
 * job, or nothing. A job that leaves the list while the filter stays as it was (scored or moved on from
 * its own detail) stays selected, so the user sees what the action did; only a new filter lets go of
 * it (`filterChanged`). `held`: a triage has just left nothing selected and the list still holds the
 * job it moved, so nothing is picked until the list is fetched again.
 */
export function followSelection(
  ids: number[],
  selected: number | null,
  pinned: number | null,
  held: boolean,
  filterChanged = true,
): number | null {
  if (selected !== null && (ids.includes(selected) || selected === pinned || !filterChanged)) return selected;
  if (selected === null && held) return null;
  return ids[0] ?? null;
}

/**
 * The selected job when the list does not hold it: one opened from elsewhere that lies beyond the
 * list's limit or outside its tab, or one that an action moved out of the list it was picked in. The
 * list shows it above its own rows, so the detail, the keys and the list all name the same job.
 */
export function unlistedJob(ids: number[], selected: number | null): number | null {
  return selected !== null && !ids.includes(selected) ? selected : null;
}

/**
 * The rows as the list shows them: the unlisted selected job first, then the list. The keys move and
 * triage in this order, so J from a job opened from elsewhere goes to the list's first row and a
 * triage there selects it.
 */
export function shownIds(ids: number[], selected: number | null): number[] {
  const unlisted = unlistedJob(ids, selected);
  return unlisted === null ? ids : [unlisted, ...ids];
}

/** The title of an empty list that a filter emptied: what it matched nothing for. */
export function noMatchTitle(text: string, remoteOnly: boolean): string {
  const words = text.trim();
  if (words) return `No jobs match “${words}”${remoteOnly ? " among remote jobs" : ""}`;
  return "No remote jobs here";
}

/** Whether the list may stop short of every job: it holds as many as it asks for. */
export function atLimit(count: number, limit: number = DISCOVER_LIMIT): boolean {
  return count >= limit;
}

/** Postings open longer than this many days get the amber notice. */
export const OLD_POSTING_DAYS = 45;
