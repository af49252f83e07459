// The toast texts of a scan, shared by the command menu and Discover.
import type { ScanSummary } from "../api/types";

export function foundJobsText(newJobs: number): string {
  return newJobs > 0 ? `Found ${newJobs} new ${newJobs === 1 ? "job" : "jobs"}` : "No new jobs since the last check";
}

/** The description under a finished scan's toast: the boards that failed, or none. */
export function unreachableText(errors: number): string | undefined {
  if (errors <= 0) return undefined;
  return `${errors} ${errors === 1 ? "company" : "companies"} couldn't be reached. See Companies for details.`;
}

export type ScanToast =
  | { kind: "plain"; title: string; description: string }
  | { kind: "success"; title: string; description?: string };

/** Discover's toast for a finished scan. */
export function scanToast(summary: ScanSummary): ScanToast {
  if (summary.boards === 0)
    return {
      kind: "plain",
      title: "Pick some companies to follow first",
      description: "Open Companies to choose where Kestrune looks.",
    };
  return { kind: "success", title: foundJobsText(summary.new_jobs), description: unreachableText(summary.errors) };
}
