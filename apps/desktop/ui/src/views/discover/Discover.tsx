
import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw, Star } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";

import { api } from "../../api/commands";
import { DISCOVER_LIMIT, queries, refreshAll } from "../../api/queries";
import { listen } from "../../api/transport";
import type { JobSummary, ScanProgress, Status } from "../../api/types";
import { daysSince, formatCount, formatSalary, relativeDate } from "../../kit/format";
import { isModalOpen } from "../../kit/modal";
import { Isolated } from "../../kit/Outside";
import { Button, cx, SearchInput, Segmented, Switch, ScoreBadge } from "../../kit/widgets";
import { scrollToShow, visibleRows } from "../../kit/windowing";
import { scanToast } from "../../shared/scanText";
import { showError, showScanToast } from "../../shared/toasts";
import { capFor, discoverHint, matchDiscoverKey } from "../../shared/shortcuts";
import type { ViewKey } from "../../shared/views";
import { JobDetail, type OpenDocuments } from "./JobDetail";
import { SetupChecklist } from "./SetupChecklist";
import {
  atLimit,
  followSelection,
  keyTarget,
  listFilter,
  moveSelection,
  noMatchTitle,
  OLD_POSTING_DAYS,
  selectionAfterTriage,
  TABS,
  type Tab,
} from "./triage";

export function Discover({
  focusJob,
  onFocusHandled,
  onNavigate,
  onOpenDocuments,
}: {
  focusJob: number | null;
  onFocusHandled: () => void;
  onNavigate: (view: ViewKey) => void;
  onOpenDocuments: OpenDocuments;
}) {
  const client = useQueryClient();
  const [tab, setTab] = useState<Tab>("inbox");
  const [text, setText] = useState("");
  const [remoteOnly, setRemoteOnly] = useState(false);
  const [selected, setSelected] = useState<number | null>(null);
  // The job opened from elsewhere stays selected though the list may not show it (it can lie beyond
  // the list's limit), until the list or the selection changes.
  const [pinned, setPinned] = useState<number | null>(null);
  const [scanning, setScanning] = useState(false);
  const [progress, setProgress] = useState<ScanProgress | null>(null);

  const list = useQuery({ ...queries.jobs(listFilter(tab, text, remoteOnly)), placeholderData: keepPreviousData });
  const any = useQuery(queries.anyJobs());
  const jobs = list.data ?? [];
  const ids = useMemo(() => jobs.map((job) => job.id), [jobs]);
  const setup = list.isFetched && any.isSuccess && any.data.length === 0;
  // The list as fetched for the current tab and filter, not the previous one kept on screen meanwhile.
  const settled = list.isFetched && !list.isPlaceholderData;

  // After a triage that leaves nothing to select, the list still holds the triaged job until it is
  // fetched again; the first job is picked only from a list newer than the triage.
  const holdUntil = useRef(0);

  // A focus job from elsewhere (the menu, the sheet, the pipeline) is shown in the All tab.
  useEffect(() => {
    if (focusJob === null) return;
    setTab("all");
    setSelected(focusJob);
    setPinned(focusJob);
    onFocusHandled();
  }, [focusJob, onFocusHandled]);

  // The selection follows the list shown: a job a new filter hides is no longer selected, so neither the
  // detail pane nor the triage keys act on a job the user cannot see in the list. The filter the
  // selection last followed tells a new filter from a list fetched again under the same one.
  const filterKey = JSON.stringify(listFilter(tab, text, remoteOnly));
  const followed = useRef(filterKey);
  useEffect(() => {
    if (!settled) return;
    const filterChanged = followed.current !== filterKey;
    followed.current = filterKey;
    const next = followSelection(ids, selected, pinned, list.dataUpdatedAt <= holdUntil.current, filterChanged);
    if (next !== selected) setSelected(next);
  }, [settled, ids, selected, pinned, list.dataUpdatedAt, filterKey]);

  useEffect(() => {
    if (list.isSuccess && !list.isPlaceholderData && jobs.length > 0) performance.mark("kestrune:discover-list");
  }, [list.isSuccess, list.isPlaceholderData, jobs]);

  const changeTab = (next: Tab) => {
    setTab(next);
    setSelected(null);
    setPinned(null);
  };
  const changeText = (next: string) => {
    setText(next);
    setPinned(null);
  };
  const changeRemoteOnly = (next: boolean) => {
    setRemoteOnly(next);
    setPinned(null);
  };
  const clearFilter = () => {
    changeText("");
    changeRemoteOnly(false);
  };
  const select = (id: number | null) => {
    setSelected(id);
    if (id !== pinned) setPinned(null);
  };

  const triage = useCallback(
    async (status: Status) => {
      if (selected === null) return;
      try {
        await api.setStatus(selected, status);
      } catch {
        return;
      }
      const next = selectionAfterTriage(ids, selected);
      if (next === null) holdUntil.current = Date.now();
      setSelected(next);
      setPinned(null);
      void refreshAll(client);
    },
    [selected, ids, client],
  );

  // The triage keys work on the whole window, but not while typing nor while a menu or sheet is open,
  // and only on a job the list shows.
  const state = useRef({ ids, selected, triage, select });
  state.current = { ids, selected, triage, select };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = matchDiscoverKey(event, event.target as HTMLElement | null);
      if (!action || isModalOpen()) return;
      const { ids: shown, selected: at, triage: run, select: choose } = state.current;
      if (action === "down" || action === "up") {
        event.preventDefault();
        const next = moveSelection(shown, at, action === "down" ? 1 : -1);
        if (next !== null) choose(next);
      } else if (keyTarget(shown, at) !== null) {
        void run(action === "save" ? "saved" : "skip");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Progress of a scan arrives as events while this view is shown.
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    let dropped = false;
    listen<ScanProgress>("scan://progress", (payload) => setProgress(payload)).then(
      (stop) => (dropped ? stop() : (unlisten = stop)),
      () => {},
    );
    return () => {
      dropped = true;
      unlisten?.();
    };
  }, []);

  const scan = async () => {
    if (scanning) return;
    setScanning(true);
    setProgress(null);
    try {
      showScanToast(scanToast(await api.scanAll()));
      void refreshAll(client);
    } catch (error) {
      showError(error);
    } finally {
      setScanning(false);
      setProgress(null);
    }
  };

  const scanLabel = scanning && progress ? `Checking ${progress.done} of ${progress.total}` : "Check for new jobs";

  return (
    <div className="flex h-full flex-col" data-discover="">
      {/* Where the window is too narrow for one row, the filter and the scan button move to a second
          row together, rather than squeezing the filter field. */}
      <header
        data-kestrune-drag-region=""
        className="flex min-h-[52px] shrink-0 flex-wrap items-center gap-x-3 gap-y-2 border-b-[0.5px] border-hairline px-5 py-2.5"
      >
        <div className="flex items-center gap-3">
          <h1 className="pointer-events-none text-headline font-semibold text-ink">Discover</h1>
          {!setup && <Segmented label="Job lists" options={TABS} value={tab} onChange={changeTab} className="ml-3" />}
        </div>
        <div data-kestrune-drag-region="" className="h-8 min-w-2 flex-1" />
        <div className="ml-auto flex shrink-0 items-center gap-3">
          {!setup && (
            <>
              <label className="flex items-center gap-2 text-callout whitespace-nowrap text-ink-2">
                Remote only
                <Switch checked={remoteOnly} onChange={changeRemoteOnly} label="Remote only" />
              </label>
              <SearchInput
                value={text}
                onChange={(event) => changeText(event.target.value)}
                label="Filter by title, company, place"
                className="w-[224px]"
              />
            </>
          )}
          <Button data-scan="" icon={<RefreshCw aria-hidden size={14} />} busy={scanning} onClick={() => void scan()}>
            {scanLabel}
          </Button>
        </div>
      </header>
      {scanning && progress && (
        <div className="h-0.5 shrink-0 bg-fill" data-scan-progress="">
          <div
            className="h-full transition-[width] duration-300 ease-spring"
            style={{
              width: `${(100 * progress.done) / Math.max(1, progress.total)}%`,
              background: "linear-gradient(90deg, var(--indigo), var(--teal))",
            }}
          />
        </div>
      )}
      {setup ? (
        <SetupChecklist onNavigate={onNavigate} onScan={() => void scan()} scanning={scanning} />
      ) : (
        <div className="flex min-h-0 flex-1">
          <JobList
            jobs={jobs}
            loaded={list.isFetched}
            tab={tab}
            filter={{ text, remoteOnly }}
            onClearFilter={clearFilter}
            selected={selected}
            onSelect={select}
          />
          <div className="min-w-0 flex-1 overflow-y-auto">
            {selected === null ? (
              <div className="flex h-full items-center justify-center text-callout text-ink-3" data-no-selection="">
                Select a job
              </div>
            ) : (
              <JobDetail
                key={selected}
                jobId={selected}
                onTriage={(status) => void triage(status)}
                onOpenDocuments={onOpenDocuments}
              />
            )}
          </div>
        </div>
      )}
    </div>
  );
}

// Every row has one height, so the list draws only the rows in view and a few around them: a list
// of 400 then mounts and paints as quickly as a short one.
const ROW_HEIGHT = 72;
const ROW_STRIDE = ROW_HEIGHT + 2;
const LIST_PADDING = 8;
const OVERSCAN = 6;

function JobList({
  jobs,
  loaded,
  tab,
  filter,
  onClearFilter,
  selected,
  onSelect,
}: {
  jobs: JobSummary[];
  loaded: boolean;
  tab: Tab;
  filter: { text: string; remoteOnly: boolean };
  onClearFilter: () => void;
  selected: number | null;
  onSelect: (id: number) => void;
}) {
  const rows = useRef<HTMLDivElement>(null);
  // Before the first layout the pane's height is not known; the window's height bounds it.
  const [viewport, setViewport] = useState({ top: 0, height: window.innerHeight });

  useLayoutEffect(() => {
    const element = rows.current;
    if (!element) return;
    // Scroll events come at most once a frame, so each one draws the rows now in view.
    const measure = () => setViewport({ top: element.scrollTop, height: element.clientHeight });
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    element.addEventListener("scroll", measure, { passive: true });
    return () => {
      observer.disconnect();
      element.removeEventListener("scroll", measure);
    };
  }, []);

  // The selected row stays in view with the least scrolling, also when the list is refreshed under it.
  useLayoutEffect(() => {
    const element = rows.current;
    if (selected === null || !element) return;
    const index = jobs.findIndex((job) => job.id === selected);
    if (index < 0) return;
    const top = scrollToShow(index, element.scrollTop, element.clientHeight, ROW_STRIDE, LIST_PADDING);
    if (top !== element.scrollTop) {
      element.scrollTop = top;
      setViewport({ top: element.scrollTop, height: element.clientHeight });
    }
  }, [selected, jobs]);

  const { start, end } = visibleRows(viewport.top - LIST_PADDING, viewport.height, ROW_STRIDE, jobs.length, OVERSCAN);
  const selectedIndex = selected === null ? -1 : jobs.findIndex((job) => job.id === selected);
  const filtered = filter.text.trim() !== "" || filter.remoteOnly;

  return (
    <div className="flex w-[372px] shrink-0 flex-col border-r-[0.5px] border-hairline">
      <div ref={rows} data-job-list="" className="flex-1 overflow-y-auto p-2">
        {/* The list takes the focus as one stop; the arrow keys, J and K then move the selection. */}
        {jobs.length > 0 && (
          <div
            role="listbox"
            aria-label="Jobs"
            tabIndex={0}
            aria-activedescendant={selectedIndex >= start && selectedIndex < end ? rowId(jobs[selectedIndex].id) : undefined}
            className="rounded-control focus-visible:outline-offset-[-2px]"
          >
            {start > 0 && <div aria-hidden style={{ height: start * ROW_STRIDE }} />}
            {jobs.slice(start, end).map((job, offset) => (
              <JobRow
                key={job.id}
                job={job}
                place={start + offset + 1}
                of={jobs.length}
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
        {jobs.length > 0 && <p className="px-3 py-3 text-center text-caption text-ink-3">{discoverHint()}</p>}
      </div>
    </div>
  );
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
          <Isolated text={job.title} />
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
