// The pipeline board: one column per status after "new"; cards are dragged from stage to stage.
import {
  DndContext,
  DragOverlay,
  KeyboardCode,
  KeyboardSensor,
  PointerSensor,
  type Announcements,
  type KeyboardCoordinateGetter,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { toast } from "sonner";

import { keys, queries } from "../../api/queries";
import type { JobSummary, Status } from "../../api/types";
import { writes } from "../../api/writes";
import { titleText, withoutDirectionalControls } from "../../kit/bidi";
import { formatCount } from "../../kit/format";
import { Isolated, JobTitle } from "../../kit/Outside";
import { ChevronLeft, ChevronRight } from "../../kit/icons";
import { cx, IconButton, ScoreBadge } from "../../kit/widgets";
import { watchView } from "../../kit/windowing";
import {
  boardCaption,
  COLUMNS,
  COLUMN_PAGE,
  dropTarget,
  groupByStatus,
  MOVE_ANNOUNCEMENTS,
  moveToast,
  neighbourColumn,
  patchStatus,
  stagesCaption,
  stagesInSight,
  visibleCards,
  type Column,
  type InSight,
} from "./board";

const SPRING = "cubic-bezier(0.32, 0.72, 0, 1)";

/**
 * The board's stages wholly in sight, measured again as the board scrolls or changes size, so the
 * header can say that more lie to either side and lead there.
 */
function useStagesInSight(board: RefObject<HTMLDivElement | null>): InSight | null {
  const [sight, setSight] = useState<InSight | null>(null);
  useLayoutEffect(() => {
    const element = board.current;
    if (!element) return;
    return watchView(element, () => {
      const columns = [...element.querySelectorAll("[data-column]")].map((column) => column.getBoundingClientRect());
      const next = stagesInSight(element.getBoundingClientRect(), columns);
      setSight((old) => (old && next && old.first === next.first && old.last === next.last ? old : next));
    });
  }, [board]);
  return sight;
}

// From the keyboard a picked-up card moves a whole stage at a time: the left and right arrows put it
// into the middle of the column beside the one it is over (the board scrolls along when that column is
// out of view). Other keys leave it where it is.
const stageCoordinates: KeyboardCoordinateGetter = (event, { context }) => {
  const step = event.code === KeyboardCode.Right ? 1 : event.code === KeyboardCode.Left ? -1 : 0;
  if (step === 0) return undefined;
  event.preventDefault();
  const { active, collisionRect, droppableRects, over } = context;
  if (!active || !collisionRect) return undefined;
  const from = over?.id ?? (active.data.current as { status?: Status } | undefined)?.status;
  const to = neighbourColumn(from === undefined ? null : String(from), step);
  const rect = to ? droppableRects.get(to) : undefined;
  if (!rect) return undefined;
  return { x: rect.left + (rect.width - collisionRect.width) / 2, y: rect.top + 40 };
};

// Picking up and dropping use Space, so Enter still opens the card's job; Enter also drops.
const KEYBOARD_CODES = {
  start: [KeyboardCode.Space],
  cancel: [KeyboardCode.Esc],
  end: [KeyboardCode.Space, KeyboardCode.Enter],
};

const STATUS_LABEL = new Map(COLUMNS.map((column) => [column.status as string, column.label]));

export function Pipeline({ onOpenJob }: { onOpenJob: (id: number) => void }) {
  const client = useQueryClient();
  const moving = useMutation(writes.setStatus);
  const list = useQuery(queries.pipelineJobs());
  // A drop is drawn from this view's own state in the render that ends the drag: the query cache tells
  // its observers a moment later, which would leave the card in its old column for a frame or more. The
  // move applies only to the list it was made on; the cache's next list (patched, then refreshed) holds it.
  const [moved, setMoved] = useState<{ id: number; status: Status; on: JobSummary[] } | null>(null);
  const jobs = useMemo(
    () => (moved && moved.on === list.data ? patchStatus(list.data, moved.id, moved.status) : list.data),
    [list.data, moved],
  );
  // Columns whose jobs did not change keep their arrays, and with them skip drawing again.
  const lastGroups = useRef<Map<Status, JobSummary[]> | undefined>(undefined);
  const groups = useMemo(() => groupByStatus(jobs ?? [], lastGroups.current), [jobs]);
  useEffect(() => {
    lastGroups.current = groups;
  }, [groups]);
  const [dragged, setDragged] = useState<JobSummary | null>(null);
  // The last job dropped stays drawn in its new column even where that column shows only its first
  // cards.
  const [dropped, setDropped] = useState<number | null>(null);
  const droppedStatus = dropped === null ? undefined : jobs?.find((job) => job.id === dropped)?.status;

  // Dragging starts only after the pointer has moved 4 px with the button down, so a double-click
  // stays a pair of clicks.
  const sensors = useSensors(
    useSensor(PointerSensor, { activationConstraint: { distance: 4 } }),
    useSensor(KeyboardSensor, { coordinateGetter: stageCoordinates, keyboardCodes: KEYBOARD_CODES }),
  );

  // A card dropped from the keyboard is drawn anew in its new column; the focus follows it there.
  const refocus = useRef<number | null>(null);
  useEffect(() => {
    if (refocus.current === null) return;
    const card = document.querySelector<HTMLElement>(`[data-card="${refocus.current}"]`);
    if (card && document.activeElement !== card) card.focus({ preventScroll: false });
    if (card) refocus.current = null;
  });

  // What the screen reader hears, naming the job and the stages rather than the card's id.
  const named = useRef(jobs);
  named.current = jobs;
  const announcements = useMemo<Announcements>(() => {
    const jobName = (id: string | number) => {
      const job = named.current?.find((candidate) => candidate.id === Number(id));
      return job ? `${withoutDirectionalControls(titleText(job.title))} at ${withoutDirectionalControls(job.company)}` : "The card";
    };
    const homeOf = (id: string | number) =>
      STATUS_LABEL.get(named.current?.find((candidate) => candidate.id === Number(id))?.status ?? "") ?? "its stage";
    const stage = (id: string | number | undefined) => (id === undefined ? null : STATUS_LABEL.get(String(id)) ?? null);
    return {
      onDragStart: ({ active }) => MOVE_ANNOUNCEMENTS.start(jobName(active.id), homeOf(active.id)),
      // Over its own column (where every move starts) the pick-up has said it already.
      onDragOver: ({ active, over }) =>
        stage(over?.id) === homeOf(active.id) ? undefined : MOVE_ANNOUNCEMENTS.over(jobName(active.id), stage(over?.id)),
      onDragEnd: ({ active, over }) => MOVE_ANNOUNCEMENTS.end(jobName(active.id), homeOf(active.id), stage(over?.id)),
      onDragCancel: ({ active }) => MOVE_ANNOUNCEMENTS.cancel(jobName(active.id), homeOf(active.id)),
    };
  }, []);

  // The board opens at its first stage. Its first cards can be drawn while the view is still fading in
  // and laid out narrower than it ends up, and the engine may keep a sideways offset from then.
  const board = useRef<HTMLDivElement>(null);
  const sight = useStagesInSight(board);
  const moreBefore = sight !== null && sight.first > 0;
  const moreAfter = sight !== null && sight.last < COLUMNS.length - 1;
  // A press brings the first stage out of sight on that side wholly in, at the board's far edge, so a
  // whole board's width of stages moves by at a time.
  const page = (step: 1 | -1) => {
    if (!board.current || !sight) return;
    const columns = board.current.querySelectorAll("[data-column]");
    const smooth = !window.matchMedia("(prefers-reduced-motion: reduce)").matches;
    columns[step > 0 ? sight.last + 1 : sight.first - 1]?.scrollIntoView({
      block: "nearest",
      inline: step > 0 ? "start" : "end",
      behavior: smooth ? "smooth" : "auto",
    });
  };
  const started = useRef(false);
  useLayoutEffect(() => {
    if (!jobs || started.current || !board.current) return;
    started.current = true;
    const element = board.current;
    element.scrollLeft = 0;
    const frame = requestAnimationFrame(() => {
      element.scrollLeft = 0;
    });
    return () => cancelAnimationFrame(frame);
  }, [jobs]);

  // Timing marks for the harness: each time the board has drawn a new list (its first arrival, a
  // drop's patch, a refresh), measured once the DOM holds it.
  useLayoutEffect(() => {
    if (jobs) performance.mark("kestrune:pipeline-board");
  }, [jobs]);

  const onDragStart = (event: DragStartEvent) => {
    const id = Number(event.active.id);
    setDragged(jobs?.find((job) => job.id === id) ?? null);
  };

  const onDragEnd = (event: DragEndEvent) => {
    setDragged(null);
    if (event.activatorEvent instanceof KeyboardEvent) refocus.current = Number(event.active.id);
    const id = Number(event.active.id);
    const current = client.getQueryData<JobSummary[]>(keys.pipelineJobs());
    const status = dropTarget(current, id, event.over ? String(event.over.id) : null);
    if (!status) return;
    const job = current?.find((candidate) => candidate.id === id);
    // The card moves at once; the refresh that follows shows the stored state again.
    if (current) setMoved({ id, status, on: current });
    client.setQueryData<JobSummary[]>(keys.pipelineJobs(), (old) => patchStatus(old, id, status));
    setDropped(id);
    performance.mark("kestrune:pipeline-drop");
    // A move that failed is shown by the mutation cache; the board then shows the stored state again.
    moving.mutateAsync({ id, status }).then(
      () => {
        const text = moveToast(status, job?.company ?? "");
        if (text) toast.success(text);
      },
      () => void client.invalidateQueries({ queryKey: keys.pipelineJobs() }),
    );
  };

  return (
    <div className="flex h-full flex-col" data-pipeline="">
      <header data-kestrune-drag-region="" className="flex h-[52px] shrink-0 items-center gap-3 border-b-[0.5px] border-hairline px-5">
        <h1 className="pointer-events-none text-headline font-semibold text-ink">Pipeline</h1>
        {jobs && (
          <span className="pointer-events-none tabular text-callout text-ink-3" data-pipeline-caption="">
            {boardCaption(jobs)}
          </span>
        )}
        {(moreBefore || moreAfter) && (
          <div className="ml-auto flex items-center gap-1" data-board-pager="">
            <span className="pointer-events-none mr-1 tabular text-callout text-ink-3" data-board-range="">
              {stagesCaption(sight!)}
            </span>
            <IconButton label="Earlier stages" data-board-back="" disabled={!moreBefore} onClick={() => page(-1)}>
              <ChevronLeft aria-hidden size={16} />
            </IconButton>
            <IconButton label="Later stages" data-board-on="" disabled={!moreAfter} onClick={() => page(1)}>
              <ChevronRight aria-hidden size={16} />
            </IconButton>
          </div>
        )}
      </header>
      <DndContext
        sensors={sensors}
        accessibility={{ announcements, screenReaderInstructions: { draggable: MOVE_ANNOUNCEMENTS.instructions } }}
        onDragStart={onDragStart}
        onDragEnd={onDragEnd}
        onDragCancel={() => setDragged(null)}
      >
        {/* The board is a region; while no column holds a card to focus, it takes the focus itself, so
            its sideways scroll can still be moved from the keyboard. An edge beyond which more stages
            lie fades out, so the cut column reads as one that goes on. */}
        <div className="relative flex min-h-0 flex-1 flex-col">
          <div
            ref={board}
            tabIndex={jobs && jobs.length > 0 ? undefined : 0}
            role="region"
            aria-label="Stages"
            data-board=""
            className="flex min-h-0 flex-1 scroll-px-5 gap-3 overflow-x-auto px-5 pt-4 pb-2"
          >
            {COLUMNS.map((column) => (
              <div key={column.status} className="flex shrink-0">
                {column.status === "rejected" && <div aria-hidden className="mr-3 w-px self-stretch bg-hairline" />}
                <BoardColumn
                  column={column}
                  jobs={groups.get(column.status) ?? NO_JOBS}
                  dropped={droppedStatus === column.status ? dropped : null}
                  onOpenJob={onOpenJob}
                />
              </div>
            ))}
          </div>
          {moreBefore && (
            <div
              aria-hidden
              data-board-fade="start"
              className="pointer-events-none absolute inset-y-0 left-0 w-12 bg-linear-to-r from-window to-transparent"
            />
          )}
          {moreAfter && (
            <div
              aria-hidden
              data-board-fade="end"
              className="pointer-events-none absolute inset-y-0 right-0 w-12 bg-linear-to-l from-window to-transparent"
            />
          )}
        </div>
        <DragOverlay dropAnimation={{ duration: 180, easing: SPRING }}>
          {dragged && <CardFace job={dragged} lifted />}
        </DragOverlay>
      </DndContext>
      <p className="shrink-0 px-5 pb-4 text-caption text-ink-3">
        Drag cards between stages, or pick one up with Space and move it with the arrow keys. Double-click a
        card, or press Enter on it, to open it.
      </p>
    </div>
  );
}

const NO_JOBS: JobSummary[] = [];

const BoardColumn = memo(function BoardColumn({
  column,
  jobs,
  dropped,
  onOpenJob,
}: {
  column: Column;
  jobs: JobSummary[];
  dropped: number | null;
  onOpenJob: (id: number) => void;
}) {
  const { setNodeRef, isOver } = useDroppable({ id: column.status });
  // A long column draws its cards a page at a time, as its end scrolls into view, so a board of
  // thousands of jobs draws only what can be seen.
  const [limit, setLimit] = useState(COLUMN_PAGE);
  const body = useRef<HTMLDivElement>(null);
  const end = useRef<HTMLDivElement>(null);
  const shown = useMemo(() => visibleCards(jobs, limit, dropped), [jobs, limit, dropped]);
  const more = shown.length < jobs.length;
  useEffect(() => {
    if (!more || !end.current) return;
    const observer = new IntersectionObserver(
      (entries) => {
        if (entries.some((entry) => entry.isIntersecting)) setLimit((current) => current + COLUMN_PAGE);
      },
      { root: body.current, rootMargin: "400px" },
    );
    observer.observe(end.current);
    return () => observer.disconnect();
  }, [more, shown.length]);
  const dot = jobs.length > 0 ? "var(--teal)" : column.track ? "var(--fill-strong)" : "var(--ink-3)";
  const dotted = column.track && column.status !== "hired";
  return (
    <section
      ref={setNodeRef}
      data-column={column.status}
      aria-label={column.label}
      className={cx("flex w-[248px] shrink-0 flex-col rounded-panel transition-colors duration-150", isOver && "bg-accent/8")}
    >
      <div className="flex h-8 shrink-0 items-center gap-2 px-2">
        <span aria-hidden className="size-2 shrink-0 rounded-full" style={{ background: dot }} />
        <span className="text-callout font-semibold text-ink">{column.label}</span>
        <span className="tabular text-callout text-ink-3" data-column-count="">
          {jobs.length > 0 ? formatCount(jobs.length) : ""}
        </span>
        {dotted && <span aria-hidden className="ml-1 h-0 flex-1 border-t-[1.5px] border-dotted border-fill-strong" />}
      </div>
      <div ref={body} className="flex min-h-0 flex-1 flex-col gap-2 overflow-y-auto p-1.5">
        {jobs.length === 0 ? (
          <div className="flex h-20 items-center justify-center rounded-panel border border-dashed border-fill-strong text-callout text-ink-3">
            Drop a job here
          </div>
        ) : (
          shown.map((job) => <BoardCard key={job.id} job={job} onOpenJob={onOpenJob} />)
        )}
        {more && <div ref={end} aria-hidden className="h-px shrink-0" />}
      </div>
    </section>
  );
});

const BoardCard = memo(function BoardCard({ job, onOpenJob }: { job: JobSummary; onOpenJob: (id: number) => void }) {
  const { setNodeRef, attributes, listeners, isDragging } = useDraggable({ id: job.id, data: { status: job.status } });
  return (
    <div
      ref={setNodeRef}
      {...attributes}
      {...listeners}
      data-card={job.id}
      aria-roledescription="card"
      onDoubleClick={() => onOpenJob(job.id)}
      onKeyDown={(event) => {
        // While the card is being moved the keyboard sensor has the keys (Enter then drops it).
        if (isDragging) return;
        if (event.key === "Enter") {
          event.preventDefault();
          onOpenJob(job.id);
          return;
        }
        listeners?.onKeyDown?.(event);
      }}
      className={cx("touch-none rounded-panel", isDragging && "opacity-30")}
    >
      <CardFace job={job} />
    </div>
  );
});

function CardFace({ job, lifted = false }: { job: JobSummary; lifted?: boolean }) {
  return (
    <div
      className={cx(
        "flex flex-col gap-1 rounded-panel border-[0.5px] border-hairline bg-surface p-3",
        lifted ? "shadow-xl" : "shadow-xs hover:bg-raised",
      )}
      style={lifted ? { transform: "rotate(1.5deg)" } : undefined}
    >
      <div className="flex items-start justify-between gap-2">
        <span className="truncate text-caption font-medium text-ink-2">
          <Isolated text={job.company} />
        </span>
        {/* The badge is taller than the company's line: it overhangs the row, so that a scored card
            stands as tall as an unscored one and the titles of a row of cards line up. */}
        <ScoreBadge score={job.score} band={job.band} className="-my-[3px]" />
      </div>
      <span className="line-clamp-2 text-callout font-semibold text-ink">
        <JobTitle title={job.title} />
      </span>
      <span className="truncate text-caption text-ink-3">{job.location ? <Isolated text={job.location} /> : "Location not listed"}</span>
    </div>
  );
}
