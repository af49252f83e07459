// The pipeline board's columns and the pure rules of a drop.
import { PIPELINE_STATUSES } from "../../api/queries";
import type { JobSummary, Status } from "../../api/types";
import { formatCount } from "../../kit/format";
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

/** The board's stages wholly in sight: the places in COLUMNS of the first and the last. */
export interface InSight {
  first: number;
  last: number;
}

/**
 * Which columns lie wholly inside the board's box, from their left and right edges in the board's
 * order; none when no column does. A pixel either way stands for the rounding of fractional positions.
 */
export function stagesInSight(board: { left: number; right: number }, columns: { left: number; right: number }[]): InSight | null {
  let first = -1;
  let last = -1;
  columns.forEach((column, index) => {
    if (column.left >= board.left - 1 && column.right <= board.right + 1) {
      if (first < 0) first = index;
      last = index;
    }
  });
  return first < 0 ? null : { first, last };
}

/** The pager's caption, as "Stages 1–4 of 11". */
export function stagesCaption(sight: InSight, total = COLUMNS.length): string {
  return `Stages ${sight.first + 1}–${sight.last + 1} of ${total}`;
}

/** The header caption: "{active} active" and, with closed jobs, ", {closed} closed". */
export function boardCaption(jobs: JobSummary[]): string {
  const closed = jobs.filter((job) => isClosed(job.status)).length;
  const active = jobs.length - closed;
  return closed > 0 ? `${formatCount(active)} active, ${formatCount(closed)} closed` : `${formatCount(active)} active`;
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

/** The column a card moved from the keyboard goes to: the next one right (`step` 1) or left (-1), if any. */
export function neighbourColumn(from: string | null | undefined, step: 1 | -1): Status | null {
  const at = ORDER.indexOf(from as Status);
  if (at < 0) return null;
  return ORDER[at + step] ?? null;
}

/** What a screen reader hears while a card is moved; `label` names a column by its status. */
export const MOVE_ANNOUNCEMENTS = {
  instructions:
    "To move a card, press Space. Then the left and right arrow keys move it between stages, Space or Enter drops it, and Escape puts it back.",
  start: (job: string, column: string) => `Picked up ${job} in ${column}.`,
  over: (job: string, column: string | null) => (column ? `${job} is over ${column}.` : `${job} is not over a stage.`),
  end: (job: string, from: string, to: string | null) =>
    to && to !== from ? `${job} was moved to ${to}.` : `${job} was put back in ${from}.`,
  cancel: (job: string, from: string) => `Moving ${job} was cancelled. It stays in ${from}.`,
};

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
