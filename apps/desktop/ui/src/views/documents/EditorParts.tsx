// What the resume and the cover-letter editors share: the header with the template and paper switches,
// Save and Export PDF; the saved-at note; the preview column; and one editable item of a list.
import { ArrowDown, ArrowUp, Download, Plus, Trash2 } from "lucide-react";
import type { ReactNode } from "react";

import type { Issue, Template } from "../../api/types";
import { IssueList, PreviewPane } from "../../kit/documents";
import { formatDateTime } from "../../kit/format";
import { TEMPLATE_LABELS } from "../../kit/vocab";
import { Button, GrowingTextArea, IconButton, Segmented } from "../../kit/widgets";
import { moveItem } from "./logic";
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

/** The editors' header: the leading controls, a drag region, then the editor's own controls. */
export function EditorHeader({ leading, children }: { leading: ReactNode; children?: ReactNode }) {
  return (
    <header
      data-kestrune-drag-region=""
      className="flex h-[52px] shrink-0 items-center gap-3 border-b-[0.5px] border-hairline px-5"
    >
      {leading}
      <div data-kestrune-drag-region="" className="h-full min-w-4 flex-1" />
      {children}
    </header>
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
      <Segmented label="Template" options={TEMPLATES} value={draft.template} onChange={draft.chooseTemplate} />
      {draft.doc && (
        <Segmented
          label="Paper"
          options={PAPERS}
          value={draft.doc.paper === "us-letter" ? "us-letter" : "a4"}
          onChange={draft.choosePaper}
        />
      )}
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
export function PreviewColumn({ preview }: { preview: PreviewState<{ pages: string[] }> }) {
  return (
    <div className="min-w-0 flex-1 overflow-y-auto bg-fill px-6 py-5" data-preview="">
      <PreviewPane pages={preview.result?.pages ?? []} error={preview.error} />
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
      <div className="group relative">
        <GrowingTextArea
          {...field}
          value={items[index]}
          onChange={(event) => onChange(items.map((each, j) => (j === index ? event.target.value : each)))}
          className="pr-[92px]"
        />
        <div className="absolute top-0.5 right-0.5 hidden gap-0.5 group-focus-within:flex group-hover:flex">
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
