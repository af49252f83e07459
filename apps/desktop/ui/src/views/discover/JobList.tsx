// Discover's list of jobs: one row per job, drawn only where in view, with the empty and limit notes.
import { useLayoutEffect, useRef, useState } from "react";

import { DISCOVER_LIMIT } from "../../api/queries";
import type { JobSummary } from "../../api/types";
import { daysSince, formatCount, formatSalary, relativeDate } from "../../kit/format";
import { Isolated, JobTitle } from "../../kit/Outside";
import { Star } from "../../kit/icons";
import { Button, cx, ScoreBadge } from "../../kit/widgets";
import { scrollToShow, visibleRows, watchView } from "../../kit/windowing";
import { capFor, discoverHint } from "../../shared/shortcuts";
import { atLimit, noMatchTitle, OLD_POSTING_DAYS, type Tab } from "./triage";

// Every row has one height, so the list draws only the rows in view and a few around them: a list
// of 400 then mounts and paints as quickly as a short one.
const ROW_HEIGHT = 72;
const ROW_STRIDE = ROW_HEIGHT + 2;
const LIST_PADDING = 8;
const OVERSCAN = 6;
// The selected job the list does not hold sits above the rows with a caption that says so.
const UNLISTED_CAPTION = 22;
const UNLISTED_HEIGHT = UNLISTED_CAPTION + ROW_STRIDE + 10;

export function JobList({
  jobs: shown,
  unlisted,
  loaded,
  tab,
  filter,
  onClearFilter,
  selected,
  onSelect,
}: {
  /** The rows shown: the unlisted selected job first, when there is one, then the list's own. */
  jobs: JobSummary[];
  /** The selected job the list does not hold, shown above it. */
  unlisted: number | null;
  loaded: boolean;
  tab: Tab;
  filter: { text: string; remoteOnly: boolean };
  onClearFilter: () => void;
  selected: number | null;
  onSelect: (id: number) => void;
}) {
  const head = unlisted !== null && shown[0]?.id === unlisted ? shown[0] : null;
  const jobs = head ? shown.slice(1) : shown;
  const offset = LIST_PADDING + (head ? UNLISTED_HEIGHT : 0);
  const rows = useRef<HTMLDivElement>(null);
  // Before the first layout the pane's height is not known; the window's height bounds it (none while
  // the page is built).
  const [viewport, setViewport] = useState({ top: 0, height: typeof window === "undefined" ? 0 : window.innerHeight });

  useLayoutEffect(() => {
    const element = rows.current;
    if (!element) return;
    // Each scroll and change of size draws the rows now in view.
    return watchView(element, () => setViewport({ top: element.scrollTop, height: element.clientHeight }));
  }, []);

  // The selected row stays in view with the least scrolling, also when the list is refreshed under it.
  useLayoutEffect(() => {
    const element = rows.current;
    if (selected === null || !element) return;
    const index = jobs.findIndex((job) => job.id === selected);
    if (index < 0 && head?.id !== selected) return;
    const top = index < 0 ? 0 : scrollToShow(index, element.scrollTop, element.clientHeight, ROW_STRIDE, offset);
    if (top !== element.scrollTop) {
      element.scrollTop = top;
      setViewport({ top: element.scrollTop, height: element.clientHeight });
    }
  }, [selected, jobs, head, offset]);

  const { start, end } = visibleRows(viewport.top - offset, viewport.height, ROW_STRIDE, jobs.length, OVERSCAN);
  const selectedIndex = selected === null ? -1 : jobs.findIndex((job) => job.id === selected);
  const active = head && head.id === selected ? rowId(head.id) : selectedIndex >= start && selectedIndex < end ? rowId(jobs[selectedIndex].id) : undefined;
  const filtered = filter.text.trim() !== "" || filter.remoteOnly;
  // The head counts as the first place of the list shown.
  const before = head ? 1 : 0;

  return (
    <div className="flex w-[372px] shrink-0 flex-col border-r-[0.5px] border-hairline">
      <div ref={rows} data-job-list="" className="flex-1 overflow-y-auto p-2">
        {/* The list takes the focus as one stop; the arrow keys, J and K then move the selection. */}
        {shown.length > 0 && (
          <div
            role="listbox"
            aria-label="Jobs"
            tabIndex={0}
            aria-activedescendant={active}
            className="rounded-control focus-visible:outline-offset-[-2px]"
          >
            {head && (
              <div role="group" aria-labelledby="unlisted-caption" data-unlisted={head.id} style={{ height: UNLISTED_HEIGHT }}>
                <p
                  id="unlisted-caption"
                  className="flex items-end px-3 pb-1 text-caption font-medium text-ink-3"
                  style={{ height: UNLISTED_CAPTION }}
                >
                  {unlistedCaption(jobs.length)}
                </p>
                <JobRow job={head} place={1} of={shown.length} selected={head.id === selected} onSelect={() => onSelect(head.id)} />
                <div aria-hidden className="mx-3 mt-1.5 border-t-[0.5px] border-hairline" />
              </div>
            )}
            {start > 0 && <div aria-hidden style={{ height: start * ROW_STRIDE }} />}
            {jobs.slice(start, end).map((job, at) => (
              <JobRow
                key={job.id}
                job={job}
                place={before + start + at + 1}
                of={shown.length}
                selected={job.id === selected}
                onSelect={() => onSelect(job.id)}
              />
            ))}
            {end < jobs.length && <div aria-hidden style={{ height: (jobs.length - end) * ROW_STRIDE }} />}
          </div>
        )}
        {loaded && jobs.length === 0 && filtered && (
          <div className="flex flex-col items-center gap-3 px-6 py-16 text-center" data-empty-list="filtered">
            <div>
              <p className="text-body font-semibold text-ink">{noMatchTitle(filter.text, filter.remoteOnly)}</p>
              <p className="mt-1 text-callout text-ink-3">Try other words, or show every job in this list.</p>
            </div>
            <Button size="sm" onClick={onClearFilter} data-clear-filter="">
              Clear filter
            </Button>
          </div>
        )}
        {loaded && jobs.length === 0 && !filtered && (
          <div className="px-6 py-16 text-center" data-empty-list="">
            <p className="text-body font-semibold text-ink">{tab === "inbox" ? "You're all caught up" : "Nothing here yet"}</p>
            <p className="mt-1 text-callout text-ink-3">
              {tab === "inbox"
                ? "New roles from your companies land here. Check again later, or follow more companies."
                : `Save jobs from New with S, or add one with ${capFor({ type: "add-job" })}.`}
            </p>
          </div>
        )}
        {atLimit(jobs.length) && (
          <p className="px-3 pt-3 text-center text-caption text-ink-3" data-list-limit="">
            Showing the first {formatCount(DISCOVER_LIMIT)} jobs. Filter by title, company or place to find the others.
          </p>
        )}
        {shown.length > 0 && <p className="px-3 py-3 text-center text-caption text-ink-3">{discoverHint()}</p>}
      </div>
    </div>
  );
}

/** What the caption over a job the list does not hold says: why it is not among the rows below. */
export function unlistedCaption(listed: number): string {
  return atLimit(listed) ? `Not among the first ${formatCount(DISCOVER_LIMIT)} below` : "Not in the list below";
}

/** The id of a job's row, which the list names as its active option. */
function rowId(job: number): string {
  return `job-row-${job}`;
}

function JobRow({
  job,
  place,
  of,
  selected,
  onSelect,
}: {
  job: JobSummary;
  place: number;
  of: number;
  selected: boolean;
  onSelect: () => void;
}) {
  const salary = formatSalary(job.salary);
  const old = (daysSince(job.posted_at) ?? 0) > OLD_POSTING_DAYS;
  return (
    <div
      id={rowId(job.id)}
      role="option"
      aria-selected={selected}
      aria-posinset={place}
      aria-setsize={of}
      data-job={job.id}
      onClick={onSelect}
      style={{ height: ROW_HEIGHT }}
      className={cx(
        "mb-0.5 flex flex-col justify-center gap-0.5 overflow-hidden rounded-control px-3",
        selected ? "bg-accent-solid text-white" : "hover:bg-fill",
      )}
    >
      <div className="flex items-center gap-2 text-caption">
        <span className={cx("flex min-w-0 flex-1 items-center gap-1 truncate font-medium", selected ? "text-white/90" : "text-ink-2")}>
          <span className="truncate">
            <Isolated text={job.company} />
          </span>
          {job.starred && <Star aria-label="Starred" size={11} fill="currentColor" className={selected ? "text-white" : "text-amber-ink"} />}
        </span>
        <span className={cx("tabular shrink-0", old ? (selected ? "text-white" : "text-amber-ink") : selected ? "text-white/90" : "text-ink-3")} data-old={old || undefined}>
          {relativeDate(job.posted_at ?? job.first_seen_at)}
        </span>
      </div>
      <div className="flex h-5 items-center gap-2">
        <span className={cx("min-w-0 flex-1 truncate text-callout font-semibold", selected ? "text-white" : "text-ink")}>
          <JobTitle title={job.title} />
        </span>
        <ScoreBadge score={job.score} band={job.band} className={selected ? "ring-1 ring-white/60" : undefined} />
      </div>
      <div className={cx("flex items-center gap-2 text-caption", selected ? "text-white/90" : "text-ink-3")}>
        <span className="min-w-0 flex-1 truncate">{job.location ? <Isolated text={job.location} /> : "Location not listed"}</span>
        {salary && <span className="shrink-0">{salary}</span>}
      </div>
    </div>
  );
}
