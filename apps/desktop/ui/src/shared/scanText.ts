// The toasts of a finished scan, shared by the command menu and Discover.
import type { ScanSummary } from "../api/types";
import type { ViewKey } from "./views";

export function foundJobsText(newJobs: number): string {
  return newJobs > 0 ? `Found ${newJobs} new ${newJobs === 1 ? "job" : "jobs"}` : "No new jobs since the last check";
}

function companies(count: number): string {
  return `${count} ${count === 1 ? "company" : "companies"}`;
}

/** The description under a finished scan's toast: the boards that failed, or none. */
export function unreachableText(errors: number): string | undefined {
  if (errors <= 0) return undefined;
  return `${companies(errors)} couldn't be reached. See Companies for details.`;
}

export interface ScanToast {
  kind: "plain" | "success" | "error";
  title: string;
  description?: string;
  /** The view the toast offers to open, where the user fixes what went wrong. */
  place?: ViewKey;
}

/**
 * The toast for a finished scan. With nothing to read it asks for companies; when no board could be
 * read it is an error, since "no new jobs" would then say something nobody checked; a scan where only
 * some boards failed is a success that names the failures.
 */
export function scanToast(summary: ScanSummary): ScanToast {
  if (summary.boards === 0)
    return {
      kind: "plain",
      title: "Pick some companies to follow first",
      description: "Open Companies to choose where Kestrune looks.",
      place: "companies",
    };
  if (summary.errors >= summary.boards)
    return {
      kind: "error",
      title: `${companies(summary.errors)} couldn't be reached`,
      description: "See Companies for details.",
      place: "companies",
    };
  const description = unreachableText(summary.errors);
  return {
    kind: "success",
    title: foundJobsText(summary.new_jobs),
    description,
    place: description ? "companies" : undefined,
  };
}
