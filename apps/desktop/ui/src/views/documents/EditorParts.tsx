// What the resume and the cover-letter editors share: the header with the template and paper switches,
// Save and Export PDF; the saved-at note; the preview column; and one editable item of a list.
import { useEffect, useRef, useState, type ReactNode } from "react";

import type { Issue, Template } from "../../api/types";
import { formatDateTime } from "../../kit/format";
import { Isolated, JobTitle } from "../../kit/Outside";
import { ArrowDown, ArrowUp, ChevronDown, Download, Plus, Trash2 } from "../../kit/icons";
import { paperLabel, TEMPLATE_LABELS } from "../../kit/vocab";
import { Button, cx, GrowingTextArea, IconButton, Segmented } from "../../kit/widgets";
import { IssueList, PreviewPane } from "./DocumentWidgets";
import { moveItem } from "./logic";
import type { JobBrief } from "./types";
import type { PreviewState } from "./usePreview";

export const TEMPLATES: { value: Template; label: string }[] = [
  { value: "clean", label: TEMPLATE_LABELS.clean },
  { value: "modern", label: TEMPLATE_LABELS.modern },
];
export const PAPERS = [
  { value: "a4", label: "A4" },
  { value: "us-letter", label: "Letter" },
];
export const BLOCKED_TIP = "Fix the fact-check issues first";

/**
 * The job a document is for, named in full at the top of the editor's form: the picker in the header
 * is at most 280 px wide and cuts a long title, or a right-to-left one, short.
 */
export function DocumentJob({ kind, job, className }: { kind: string; job: JobBrief | null; className?: string }) {
  if (!job) return null;
  return (
    <p data-document-job="" className={cx("selectable text-callout break-words text-ink-2", className)}>
      {kind} for{" "}
      <span className="font-semibold text-ink">
        <JobTitle title={job.title} />
      </span>{" "}
      at <Isolated text={job.company} />
    </p>
  );
}

/**
 * The editors' header: the leading controls, a drag region, then the editor's own controls. Where the
 * window is too narrow for one row, the editor's controls move to a second row as one group, so no
 * control is ever drawn over another. The header is a size container: its width decides how the
 * template and paper switches are shown (DocumentHeader).
 */
export function EditorHeader({ leading, children }: { leading: ReactNode; children?: ReactNode }) {
  return (
    <header
      data-kestrune-drag-region=""
      data-editor-header=""
      className="@container flex min-h-[52px] shrink-0 flex-wrap items-center gap-x-3 gap-y-2 border-b-[0.5px] border-hairline px-5 py-2.5"
    >
      {/* The view's title: the kind switch and the job picker stand in its place on screen, but the
          page still needs a top-level heading for those who find their way by headings. */}
      <h1 className="sr-only">Documents</h1>
      <div className="flex min-w-0 items-center gap-3" data-header-leading="">
        {leading}
      </div>
      <div data-kestrune-drag-region="" className="h-8 min-w-2 flex-1" />
      {children && (
        <div className="ml-auto flex shrink-0 items-center gap-2" data-header-controls="">
          {children}
        </div>
      )}
    </header>
  );
}

/**
 * The template and paper switches folded into one button and its small panel, for headers too narrow
 * to show them beside the editor's actions. The button names the current choices.
 */
export function PageMenu({
  template,
  paper,
  onTemplate,
  onPaper,
  className,
}: {
  template: Template;
  paper: string | null;
  onTemplate: (template: Template) => void;
  onPaper: ((paper: string) => void) | null;
  className?: string;
}) {
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const button = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!open) return;
    // A press anywhere else closes the panel.
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);
  const summary = [TEMPLATE_LABELS[template], paper === null ? null : paperLabel(paper)].filter(Boolean).join(" · ");
  return (
    <div
      ref={root}
      className={cx("relative", className)}
      onKeyDown={(event) => {
        if (event.key === "Escape" && open) {
          event.preventDefault();
          setOpen(false);
          button.current?.focus();
        }
      }}
      onBlur={(event) => {
        if (open && !root.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <Button
        ref={button}
        data-page-menu=""
        aria-haspopup="true"
        aria-expanded={open}
        aria-label={`Page: ${summary}`}
        onClick={() => setOpen((now) => !now)}
      >
        {summary}
        <ChevronDown aria-hidden size={14} className="text-ink-3" />
      </Button>
      {open && (
        <div
          role="group"
          aria-label="Page"
          data-page-panel=""
          className="absolute top-full right-0 z-30 mt-1.5 flex flex-col gap-3 rounded-panel border-[0.5px] border-hairline bg-surface p-3 shadow-xl"
        >
          <PageSwitch label="Template">
            <Segmented label="Template" options={TEMPLATES} value={template} onChange={onTemplate} />
          </PageSwitch>
          {paper !== null && onPaper && (
            <PageSwitch label="Paper">
              <Segmented label="Paper" options={PAPERS} value={paper === "us-letter" ? "us-letter" : "a4"} onChange={onPaper} />
            </PageSwitch>
          )}
        </div>
      )}
    </div>
  );
}

function PageSwitch({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4">
      <span className="text-caption font-medium text-ink-2">{label}</span>
      {children}
    </div>
  );
}

/** A tooltip on a control that may be disabled: disabled buttons ignore the pointer, their wrapper does not. */
export function WithTooltip({ tip, children }: { tip?: string; children: ReactNode }) {
  if (!tip) return <>{children}</>;
  return (
    <span title={tip} className="inline-flex">
      {children}
    </span>
  );
}

/**
 * A document editor's header: the template switch, the paper switch once the document is there, the
 * editor's own action, Save, and Export PDF, which the fact check's blocking findings hold back with a
 * tooltip that says why.
 */
export function DocumentHeader({
  leading,
  draft,
  action,
  busy,
  saveDisabled,
  exportDisabled,
  blocked,
  onSave,
  onExport,
}: {
  leading: ReactNode;
  /** The editor's document (see useDocumentDraft); no paper switch before it has loaded. */
  draft: {
    doc: { paper: string } | null;
    template: Template;
    chooseTemplate: (template: Template) => void;
    choosePaper: (paper: string) => void;
  };
  action?: ReactNode;
  /** The action under way; Save and Export PDF show theirs as busy. */
  busy: string | null;
  saveDisabled: boolean;
  /** Whether export is off for the editor's own reasons; blocking findings turn it off as well. */
  exportDisabled: boolean;
  blocked: boolean;
  onSave: () => void;
  onExport: () => void;
}) {
  return (
    <EditorHeader leading={leading}>
      {/* Beside the actions where the header has room for one row of everything; else in a menu. */}
      <div className="hidden items-center gap-2 @min-[1200px]:flex" data-page-switches="">
        <Segmented label="Template" options={TEMPLATES} value={draft.template} onChange={draft.chooseTemplate} />
        {draft.doc && (
          <Segmented
            label="Paper"
            options={PAPERS}
            value={draft.doc.paper === "us-letter" ? "us-letter" : "a4"}
            onChange={draft.choosePaper}
          />
        )}
      </div>
      <PageMenu
        className="@min-[1200px]:hidden"
        template={draft.template}
        paper={draft.doc ? draft.doc.paper : null}
        onTemplate={draft.chooseTemplate}
        onPaper={draft.doc ? draft.choosePaper : null}
      />
      {action}
      <Button data-save="" variant="plain" busy={busy === "save"} disabled={saveDisabled} onClick={onSave}>
        Save
      </Button>
      <WithTooltip tip={blocked ? BLOCKED_TIP : undefined}>
        <Button
          data-export=""
          variant="primary"
          icon={<Download aria-hidden size={14} />}
          busy={busy === "export"}
          disabled={exportDisabled || blocked}
          onClick={onExport}
        >
          Export PDF
        </Button>
      </WithTooltip>
    </EditorHeader>
  );
}

/** When the document was last saved, shown only while nothing is changed since. */
export function SavedNote({ savedAt, dirty }: { savedAt: string | null; dirty: boolean }) {
  if (!savedAt || dirty) return null;
  return (
    <p className="text-caption text-ink-3" data-saved-at="">
      Saved {formatDateTime(savedAt)}
    </p>
  );
}

/** The live preview beside the form: the rendered pages, or the render's failure. */
/**
 * The preview of the document, or, in `waiting`'s place, what the document still lacks before there is
 * anything to lay out: said as a next step, not as a failure.
 */
export function PreviewColumn({
  preview,
  waiting,
}: {
  preview: PreviewState<{ pages: string[]; images?: string[] }>;
  waiting?: ReactNode;
}) {
  return (
    // A region of its own that takes the focus, so the keys scroll a preview longer than the window.
    <div role="region" aria-label="Preview" tabIndex={0} className="min-w-0 flex-1 overflow-y-auto bg-fill px-6 py-5" data-preview="">
      {waiting ?? <PreviewPane pages={preview.result?.pages ?? []} images={preview.result?.images} error={preview.error} />}
    </div>
  );
}

/** In the preview's place while the document lacks what it needs to be laid out: what to add, and where. */
export function PreviewWaiting({ text, action }: { text: string; action?: ReactNode }) {
  return (
    <div className="mx-auto flex max-w-[420px] flex-col items-center gap-1 py-16 text-center" data-preview-waiting="">
      <p className="text-body font-semibold text-ink">Nothing to preview yet</p>
      <p className="text-callout text-ink-2">{text}</p>
      {action && <div className="mt-3">{action}</div>}
    </div>
  );
}

/**
 * One item of an editable list: its text with move and remove buttons on hover or focus, then the
 * findings on it. `field` names the text area (its label and the data attribute the tests find it by).
 */
export function ListItem({
  items,
  index,
  onChange,
  removeLabel,
  issues,
  field,
}: {
  items: string[];
  index: number;
  onChange: (items: string[]) => void;
  removeLabel: string;
  issues: Issue[];
  field: { "aria-label": string } & Record<`data-${string}`, string>;
}) {
  return (
    <div className="flex flex-col gap-1">
      {/* The buttons stand beside the field, not over it, so its text wraps at the field's own right
          edge; their place is kept while they are hidden, so nothing moves when they appear. */}
      <div className="group flex items-start gap-1">
        <GrowingTextArea
          {...field}
          value={items[index]}
          onChange={(event) => onChange(items.map((each, j) => (j === index ? event.target.value : each)))}
          className="min-w-0 flex-1"
        />
        <div className="invisible flex shrink-0 gap-0.5 pt-0.5 group-focus-within:visible group-hover:visible">
          <IconButton label="Move up" disabled={index === 0} onClick={() => onChange(moveItem(items, index, index - 1))}>
            <ArrowUp aria-hidden size={14} />
          </IconButton>
          <IconButton
            label="Move down"
            disabled={index === items.length - 1}
            onClick={() => onChange(moveItem(items, index, index + 1))}
          >
            <ArrowDown aria-hidden size={14} />
          </IconButton>
          <IconButton label={removeLabel} onClick={() => onChange(items.filter((_, j) => j !== index))}>
            <Trash2 aria-hidden size={14} />
          </IconButton>
        </div>
      </div>
      <IssueList issues={issues} />
    </div>
  );
}

/** The button under a list that adds an empty item. */
export function AddItemButton({ label, onAdd }: { label: string; onAdd: () => void }) {
  return (
    <div>
      <Button size="sm" variant="plain" icon={<Plus aria-hidden size={13} />} onClick={onAdd}>
        {label}
      </Button>
    </div>
  );
}
