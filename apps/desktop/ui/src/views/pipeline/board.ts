// The pipeline board's columns and the pure rules of a drop.
import { PIPELINE_STATUSES } from "../../api/queries";
import type { JobSummary, Status } from "../../api/types";
import { isClosed, STATUS_LABELS, TRACK } from "../../kit/vocab";

export interface Column {
  status: Status;
  label: string;
  /** Whether the status has a step on the progress track. */
  track: boolean;
  closed: boolean;
}

// The board's columns are the pipeline statuses, in the order the queries use.
const ORDER = PIPELINE_STATUSES;

export const COLUMNS: Column[] = ORDER.map((status) => ({
  status,
  label: STATUS_LABELS[status],
  track: TRACK.includes(status),
  closed: isClosed(status),
}));

/** The header caption: "{active} active" and, with closed jobs, ", {closed} closed". */
export function boardCaption(jobs: JobSummary[]): string {
  const closed = jobs.filter((job) => isClosed(job.status)).length;
  const active = jobs.length - closed;
  return closed > 0 ? `${active} active, ${closed} closed` : `${active} active`;
}

/**
 * The jobs of each column, each column keeping the order the list came in. A column whose jobs are the
 * same objects in the same order as in `previous` keeps its array from there, so after a drop only the
 * two columns it touched are drawn again.
 */
export function groupByStatus(jobs: JobSummary[], previous?: Map<Status, JobSummary[]>): Map<Status, JobSummary[]> {
  const groups = new Map<Status, JobSummary[]>(ORDER.map((status) => [status, []]));
  for (const job of jobs) groups.get(job.status)?.push(job);
  if (previous) {
    for (const [status, column] of groups) {
      const before = previous.get(status);
      if (before && before.length === column.length && before.every((job, index) => job === column[index]))
        groups.set(status, before);
    }
  }
  return groups;
}

/**
 * The status a drop moves a job to: none when it lands outside every column, on its own column, or
 * the job is no longer on the board.
 */
export function dropTarget(jobs: JobSummary[] | undefined, jobId: number, over: string | null | undefined): Status | null {
  if (!over || !(ORDER as string[]).includes(over)) return null;
  const job = jobs?.find((candidate) => candidate.id === jobId);
  if (!job || job.status === over) return null;
  return over as Status;
}

/** The cached list with one job moved to a new status; every other row is kept as it was. */
export function patchStatus(jobs: JobSummary[] | undefined, jobId: number, status: Status): JobSummary[] | undefined {
  if (!jobs) return jobs;
  return jobs.map((job) => (job.id === jobId ? { ...job, status } : job));
}

/** The toast after a move: only a move to "applied" announces itself. */
export function moveToast(status: Status, company: string): string | null {
  return status === "applied" ? `Moved to Applied: ${company}` : null;
}

/** How many cards a column draws at first, and how many more each time its end comes into view. */
export const COLUMN_PAGE = 20;

/**
 * The cards a column draws: its first `limit` jobs, and the job just dropped into it when that one
 * lies further down, so a drop is always seen.
 */
export function visibleCards(jobs: JobSummary[], limit: number, dropped: number | null): JobSummary[] {
  if (jobs.length <= limit) return jobs;
  const head = jobs.slice(0, limit);
  if (dropped === null || head.some((job) => job.id === dropped)) return head;
  const moved = jobs.find((job) => job.id === dropped);
  return moved ? [...head, moved] : head;
}
