import { keepPreviousData, useQuery } from "@tanstack/react-query";
import { useEffect, useMemo, useState } from "react";

import { queries } from "../../api/queries";
import { RefreshCw } from "../../kit/icons";
import { Button, SearchInput, Segmented, Switch } from "../../kit/widgets";
import type { ViewKey } from "../../shared/views";
import { JobDetail, type OpenDocuments } from "./JobDetail";
import { JobList } from "./JobList";
import { SetupChecklist } from "./SetupChecklist";
import { listFilter, TABS, unlistedJob, type Tab } from "./triage";
import { useScan } from "./useScan";
import { useTriage } from "./useTriage";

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
  const { scanning, progress, scan } = useScan();
  const [tab, setTab] = useState<Tab>("inbox");
  const [text, setText] = useState("");
  const [remoteOnly, setRemoteOnly] = useState(false);

  const list = useQuery({ ...queries.jobs(listFilter(tab, text, remoteOnly)), placeholderData: keepPreviousData });
  const any = useQuery(queries.anyJobs());
  const jobs = list.data ?? [];
  const ids = useMemo(() => jobs.map((job) => job.id), [jobs]);
  const setup = list.isFetched && any.isSuccess && any.data.length === 0;
  // The list as fetched for the current tab and filter, not the previous one kept on screen meanwhile.
  const settled = list.isFetched && !list.isPlaceholderData;
  const filterKey = JSON.stringify(listFilter(tab, text, remoteOnly));
  const { selected, select, triage, focus, clear, unpin } = useTriage({
    ids,
    settled,
    dataUpdatedAt: list.dataUpdatedAt,
    filterKey,
    focusJob,
  });

  // The selected job the list does not hold is shown above the list's rows, from its own record (the
  // detail reads the same one).
  const unlisted = unlistedJob(ids, selected);
  const unlistedRecord = useQuery({ ...queries.job(unlisted ?? 0), enabled: unlisted !== null }).data;
  const shownJobs = useMemo(
    () => (unlisted !== null && unlistedRecord?.id === unlisted ? [unlistedRecord, ...jobs] : jobs),
    [unlisted, unlistedRecord, jobs],
  );

  // A focus job from elsewhere (the menu, the sheet, the pipeline) is shown in the All tab.
  useEffect(() => {
    if (focusJob === null) return;
    setTab("all");
    focus(focusJob);
    onFocusHandled();
  }, [focusJob, onFocusHandled]);

  useEffect(() => {
    if (list.isSuccess && !list.isPlaceholderData && jobs.length > 0) performance.mark("kestrune:discover-list");
  }, [list.isSuccess, list.isPlaceholderData, jobs]);

  const changeTab = (next: Tab) => {
    setTab(next);
    clear();
  };
  const changeText = (next: string) => {
    setText(next);
    unpin();
  };
  const changeRemoteOnly = (next: boolean) => {
    setRemoteOnly(next);
    unpin();
  };
  const clearFilter = () => {
    changeText("");
    changeRemoteOnly(false);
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
          <Button data-scan="" icon={<RefreshCw aria-hidden size={14} />} busy={scanning} onClick={scan}>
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
        <SetupChecklist onNavigate={onNavigate} onScan={scan} scanning={scanning} />
      ) : (
        <div className="flex min-h-0 flex-1">
          <JobList
            jobs={shownJobs}
            unlisted={unlisted}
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
