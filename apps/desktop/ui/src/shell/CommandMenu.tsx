import { useMutation, useQuery } from "@tanstack/react-query";
import { Command } from "cmdk";
import { AnimatePresence, LazyMotion, m, useIsPresent } from "motion/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { toast } from "sonner";

import { PALETTE_MIN_CHARS, queries } from "../api/queries";
import type { JobSummary } from "../api/types";
import { writes } from "../api/writes";
import { Plus, RefreshCw, Search } from "../kit/icons";
import { useModalLayer } from "../kit/modal";
import { Isolated, JobTitle } from "../kit/Outside";
import { statusLabel } from "../kit/vocab";
import { KeyCap, ScoreBadge } from "../kit/widgets";
import { scanToast } from "../shared/scanText";
import { capFor } from "../shared/shortcuts";
import { showScanToast } from "../shared/toasts";
import { viewInfo, type ViewKey } from "../shared/views";
import { jobWhereAndWhen, menuEntries, type MenuAction, type MenuEntry } from "./menuEntries";
import { overlayMotionFeatures } from "./overlayMotion";

/**
 * The menu's own scan: one toast that follows the call (its failure replaces it too, through the
 * mutation cache), and no progress. It goes on when the menu has closed.
 */
function useScanFromMenu() {
  const scanning = useMutation({
    ...writes.scanAll,
    onMutate: () => ({ toastId: toast.loading("Checking your companies for new jobs…") }),
    onSuccess: (summary, _variables, context) => showScanToast(scanToast(summary), context?.toastId),
  });
  return () => scanning.mutate();
}

const ITEM =
  "flex min-h-9 cursor-default items-center gap-2.5 rounded-control px-2.5 text-callout text-ink data-[selected=true]:bg-accent-solid data-[selected=true]:text-white [&[data-selected=true]_.muted]:text-white/90 [&[data-selected=true]_kbd]:border-white/40 [&[data-selected=true]_kbd]:bg-transparent";

export function CommandMenu({
  open,
  onClose,
  onOpenJob,
  onNavigate,
  onAddJob,
}: {
  open: boolean;
  onClose: () => void;
  onOpenJob: (id: number) => void;
  onNavigate: (view: ViewKey) => void;
  onAddJob: () => void;
}) {
  return (
    <LazyMotion features={overlayMotionFeatures} strict>
      <AnimatePresence>
        {open && <MenuPanel onClose={onClose} onOpenJob={onOpenJob} onNavigate={onNavigate} onAddJob={onAddJob} />}
      </AnimatePresence>
    </LazyMotion>
  );
}

function MenuPanel({
  onClose,
  onOpenJob,
  onNavigate,
  onAddJob,
}: {
  onClose: () => void;
  onOpenJob: (id: number) => void;
  onNavigate: (view: ViewKey) => void;
  onAddJob: () => void;
}) {
  const [text, setText] = useState("");
  const scanFromMenu = useScanFromMenu();
  const panel = useRef<HTMLDivElement>(null);
  useModalLayer(panel, onClose, useIsPresent());
  const search = useQuery(queries.paletteJobs(text, true));
  const searching = text.trim().length >= PALETTE_MIN_CHARS;
  const jobs = useMemo(() => (searching ? (search.data ?? []) : []), [searching, search.data]);
  const entries = useMemo(() => menuEntries(text, jobs), [text, jobs]);
  const jobsById = useMemo(() => new Map(jobs.map((job) => [job.id, job])), [jobs]);

  // The highlight goes to the first entry whenever the entries change (a new text, jobs arriving), so
  // it always sits on something shown; moving it with the arrow keys keeps it until they change again.
  const [highlighted, setHighlighted] = useState(entries[0]?.value ?? "");
  const shownValues = entries.map((entry) => entry.value).join("\n");
  useLayoutEffect(() => {
    setHighlighted(entries[0]?.value ?? "");
  }, [shownValues]);

  const run = (entry: MenuEntry | undefined) => {
    if (!entry) return;
    setText("");
    onClose();
    const action = entry.action;
    if (action.type === "job") onOpenJob(action.id);
    else if (action.type === "go") onNavigate(action.view);
    else if (action.type === "scan") scanFromMenu();
    else onAddJob();
  };

  // Enter pressed while the jobs for the typed text are still on their way waits for them, and then
  // runs the entry highlighted once they are shown: a name typed quickly and confirmed opens that job,
  // not whichever view happened to be highlighted a moment before.
  const [enterFor, setEnterFor] = useState<string | null>(null);
  const waitingForJobs = searching && search.isPending;
  useEffect(() => {
    if (enterFor === null || waitingForJobs) return;
    setEnterFor(null);
    if (enterFor === text) run(entries[0]);
  }, [enterFor, waitingForJobs]);
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter" || !waitingForJobs) return;
    event.preventDefault();
    setEnterFor(text);
  };

  return (
    <m.div
      className="fixed inset-0 z-40"
      initial={{ opacity: 0 }}
      animate={{ opacity: 1 }}
      exit={{ opacity: 0 }}
      transition={{ duration: 0.12 }}
    >
      <div data-testid="menu-backdrop" className="absolute inset-0 bg-black/25" onClick={onClose} />
      <m.div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label="Command menu"
        data-modal-layer=""
        className="absolute left-1/2 top-[14%] w-[580px] -translate-x-1/2"
        initial={{ opacity: 0, scale: 0.97, y: -6 }}
        animate={{ opacity: 1, scale: 1, y: 0 }}
        // The exit is a tween, not the entry's spring: a spring exit that cuts into the entry's spring
        // (Escape just after Mod+K) can stall short of its end, and the menu would stay on screen.
        exit={{ opacity: 0, scale: 0.97, y: -6, transition: { duration: 0.12 } }}
        transition={{ type: "spring", stiffness: 420, damping: 32 }}
      >
        <Command
          label="Command menu"
          shouldFilter={false}
          value={highlighted}
          onValueChange={setHighlighted}
          onKeyDown={onKeyDown}
          loop
          className="overflow-hidden rounded-panel border-[0.5px] border-hairline bg-surface shadow-2xl"
        >
          <div className="flex items-center gap-2.5 border-b-[0.5px] border-hairline px-4">
            <Search aria-hidden size={16} className="text-ink-3" />
            <Command.Input
              autoFocus
              value={text}
              onValueChange={setText}
              placeholder="Search jobs, or type a command"
              className="h-12 flex-1 bg-transparent text-body text-ink outline-none placeholder:text-ink-3 focus-visible:outline-none"
            />
          </div>
          <Command.List className="max-h-[380px] overflow-y-auto p-2 [&_[cmdk-group-heading]]:px-2.5 [&_[cmdk-group-heading]]:pt-2 [&_[cmdk-group-heading]]:pb-1 [&_[cmdk-group-heading]]:text-caption [&_[cmdk-group-heading]]:font-medium [&_[cmdk-group-heading]]:text-ink-3">
            <Command.Empty className="px-2.5 py-6 text-center text-callout text-ink-3">No matches</Command.Empty>
            {GROUPS.map((group) => {
              const shown = entries.filter((entry) => entry.group === group);
              if (shown.length === 0) return null;
              return (
                <Command.Group key={group} heading={group}>
                  {shown.map((entry) => (
                    <Command.Item
                      key={entry.value}
                      value={entry.value}
                      data-job={entry.action.type === "job" ? entry.action.id : undefined}
                      onSelect={() => run(entry)}
                      className={ITEM}
                    >
                      <EntryContent action={entry.action} job={entry.action.type === "job" ? jobsById.get(entry.action.id) : undefined} />
                    </Command.Item>
                  ))}
                </Command.Group>
              );
            })}
          </Command.List>
        </Command>
      </m.div>
    </m.div>
  );
}

const GROUPS = ["Jobs", "Go to", "Actions"] as const;

function JobWhereAndWhen({ job }: { job: JobSummary }) {
  const { place, when } = jobWhereAndWhen(job);
  return (
    <span className="muted truncate text-caption text-ink-3" data-job-where="">
      <Isolated text={place} />, {when}
    </span>
  );
}

function EntryContent({ action, job }: { action: MenuAction; job: JobSummary | undefined }) {
  if (action.type === "job") {
    if (!job) return null;
    return (
      <>
        <span className="flex min-w-0 flex-1 flex-col py-1.5">
          <span className="truncate">
            <JobTitle title={job.title} />
            <span className="muted text-ink-3">
              {" at "}
              <Isolated text={job.company} />
            </span>
          </span>
          <JobWhereAndWhen job={job} />
        </span>
        <span className="muted text-caption text-ink-3">{statusLabel(job.status)}</span>
        <ScoreBadge score={job.score} band={job.band} />
      </>
    );
  }
  if (action.type === "go")
    return (
      <>
        <span className="min-w-0 flex-1 truncate">
          {viewInfo(action.view).label}
          {viewInfo(action.view).menuDetail && <span className="muted text-ink-3"> · {viewInfo(action.view).menuDetail}</span>}
        </span>
        <KeyCap className="muted">{capFor({ type: "go", view: action.view })}</KeyCap>
      </>
    );
  if (action.type === "scan")
    return (
      <>
        <RefreshCw aria-hidden size={15} className="muted text-ink-3" />
        <span className="flex-1">Check for new jobs</span>
      </>
    );
  return (
    <>
      <Plus aria-hidden size={15} className="muted text-ink-3" />
      <span className="flex-1">Add a job</span>
      <KeyCap className="muted">{capFor({ type: "add-job" })}</KeyCap>
    </>
  );
}
