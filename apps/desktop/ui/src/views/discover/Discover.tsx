import { keepPreviousData, useQuery, useQueryClient } from "@tanstack/react-query";
import { RefreshCw, Star } from "lucide-react";
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { toast } from "sonner";

import { api } from "../../api/commands";
import { queries, refreshAll } from "../../api/queries";
import { errorText, listen } from "../../api/transport";
import type { JobSummary, ScanProgress, Status } from "../../api/types";
import { daysSince, formatSalary, relativeDate } from "../../kit/format";
import { Button, cx, SearchInput, Segmented, Switch, ScoreBadge } from "../../kit/widgets";
import { scrollToShow, visibleRows } from "../../kit/windowing";
import { scanToast } from "../../shell/scanText";
import { discoverHint, matchDiscoverKey } from "../../shell/shortcuts";
import type { ViewKey } from "../../shell/views";
import { JobDetail, type OpenDocuments } from "./JobDetail";
import { SetupChecklist } from "./SetupChecklist";
import { listFilter, moveSelection, OLD_POSTING_DAYS, selectionAfterTriage, TABS, type Tab } from "./triage";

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
  const [scanning, setScanning] = useState(false);
  const [progress, setProgress] = useState<ScanProgress | null>(null);

  const list = useQuery({ ...queries.jobs(listFilter(tab, text, remoteOnly)), placeholderData: keepPreviousData });
  const any = useQuery(queries.anyJobs());
  const jobs = list.data ?? [];
  const setup = list.isFetched && any.isSuccess && any.data.length === 0;

  // After a triage that leaves nothing to select, the list still holds the triaged job until it is
  // fetched again; the first job is picked only from a list newer than the triage.
  const holdUntil = useRef(0);

  // A focus job from elsewhere (the menu, the sheet, the pipeline) is shown in the All tab.
  useEffect(() => {
    if (focusJob === null) return;
    setTab("all");
    setSelected(focusJob);
    onFocusHandled();
  }, [focusJob, onFocusHandled]);

  useEffect(() => {
    if (selected !== null || jobs.length === 0 || list.isPlaceholderData) return;
    if (list.dataUpdatedAt <= holdUntil.current) return;
    setSelected(jobs[0].id);
  }, [selected, jobs, list.isPlaceholderData, list.dataUpdatedAt]);

  useEffect(() => {
    if (list.isSuccess && !list.isPlaceholderData && jobs.length > 0) performance.mark("kestrune:discover-list");
  }, [list.isSuccess, list.isPlaceholderData, jobs]);

  const changeTab = (next: Tab) => {
    setTab(next);
    setSelected(null);
  };

  const triage = useCallback(
    async (status: Status) => {
      if (selected === null) return;
      const ids = jobs.map((job) => job.id);
      try {
        await api.setStatus(selected, status);
      } catch {
        return;
      }
      const next = selectionAfterTriage(ids, selected);
      if (next === null) holdUntil.current = Date.now();
      setSelected(next);
      void refreshAll(client);
    },
    [selected, jobs, client],
  );

  // The triage keys work on the whole window, but not while typing.
  const state = useRef({ jobs, selected, triage });
  state.current = { jobs, selected, triage };
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const action = matchDiscoverKey(event, event.target as HTMLElement | null);
      if (!action) return;
      const { jobs: current, selected: at, triage: run } = state.current;
      if (action === "down" || action === "up") {
        event.preventDefault();
        const next = moveSelection(
          current.map((job) => job.id),
          at,
          action === "down" ? 1 : -1,
        );
        if (next !== null) setSelected(next);
      } else {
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
      const summary = await api.scanAll();
      const shown = scanToast(summary);
      if (shown.kind === "plain") toast(shown.title, { description: shown.description });
      else toast.success(shown.title, { description: shown.description });
      void refreshAll(client);
    } catch (error) {
      toast.error(errorText(error));
    } finally {
      setScanning(false);
      setProgress(null);
    }
  };

  const scanLabel = scanning && progress ? `Checking ${progress.done} of ${progress.total}` : "Check for new jobs";

  return (
    <div className="flex h-full flex-col" data-discover="">
      <header data-kestrune-drag-region="" className="flex h-[52px] shrink-0 items-center gap-3 border-b-[0.5px] border-hairline px-5">
        <h1 className="pointer-events-none text-headline font-semibold text-ink">Discover</h1>
        {!setup && (
          <>
            <Segmented label="Job lists" options={TABS} value={tab} onChange={changeTab} className="ml-3" />
            <div data-kestrune-drag-region="" className="h-full flex-1" />
            <label className="flex items-center gap-2 text-callout text-ink-2">
              Remote only
              <Switch checked={remoteOnly} onChange={setRemoteOnly} label="Remote only" />
            </label>
            <SearchInput
              value={text}
              onChange={(event) => setText(event.target.value)}
              label="Filter by title, company, place"
              className="w-[224px]"
            />
          </>
        )}
        {setup && <div data-kestrune-drag-region="" className="h-full flex-1" />}
        <Button data-scan="" icon={<RefreshCw aria-hidden size={14} />} busy={scanning} onClick={() => void scan()}>
          {scanLabel}
        </Button>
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
            selected={selected}
            onSelect={setSelected}
          />
          <div className="min-w-0 flex-1 overflow-y-auto">
            {selected === null ? (
              <div className="flex h-full items-center justify-center text-callout text-ink-3">Select a job</div>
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
  selected,
  onSelect,
}: {
  jobs: JobSummary[];
  loaded: boolean;
  tab: Tab;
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

  return (
    <div className="flex w-[372px] shrink-0 flex-col border-r-[0.5px] border-hairline">
      <div ref={rows} role="listbox" aria-label="Jobs" className="flex-1 overflow-y-auto p-2">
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
        {loaded && jobs.length === 0 && (
          <div className="px-6 py-16 text-center" data-empty-list="">
            <p className="text-body font-semibold text-ink">{tab === "inbox" ? "You're all caught up" : "Nothing here yet"}</p>
            <p className="mt-1 text-callout text-ink-3">
              {tab === "inbox"
                ? "New roles from your companies land here. Check again later, or follow more companies."
                : "Save jobs from New with S, or add one with ⌘N."}
            </p>
          </div>
        )}
        {jobs.length > 0 && <p className="px-3 py-3 text-center text-caption text-ink-3">{discoverHint()}</p>}
      </div>
    </div>
  );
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
      role="option"
      aria-selected={selected}
      aria-posinset={place}
      aria-setsize={of}
      data-job={job.id}
      onClick={onSelect}
      style={{ height: ROW_HEIGHT }}
      className={cx(
        "mb-0.5 flex flex-col justify-center gap-0.5 overflow-hidden rounded-control px-3",
        selected ? "bg-accent text-white" : "hover:bg-fill",
      )}
    >
      <div className="flex items-center gap-2 text-caption">
        <span className={cx("flex min-w-0 flex-1 items-center gap-1 truncate font-medium", selected ? "text-white/85" : "text-ink-2")}>
          <span className="truncate">{job.company}</span>
          {job.starred && <Star aria-label="Starred" size={11} fill="currentColor" className={selected ? "text-white" : "text-amber"} />}
        </span>
        <span className={cx("tabular shrink-0", old ? (selected ? "text-white" : "text-amber") : selected ? "text-white/75" : "text-ink-3")} data-old={old || undefined}>
          {relativeDate(job.posted_at ?? job.first_seen_at)}
        </span>
      </div>
      <div className="flex h-5 items-center gap-2">
        <span className={cx("min-w-0 flex-1 truncate text-callout font-semibold", selected ? "text-white" : "text-ink")}>{job.title}</span>
        <ScoreBadge score={job.score} band={job.band} className={selected ? "ring-1 ring-white/60" : undefined} />
      </div>
      <div className={cx("flex items-center gap-2 text-caption", selected ? "text-white/75" : "text-ink-3")}>
        <span className="min-w-0 flex-1 truncate">{job.location || "Location not listed"}</span>
        {salary && <span className="shrink-0">{salary}</span>}
      </div>
    </div>
  );
}
