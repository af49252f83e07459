// What both editors keep and do: the document with its template, when it was saved and whether it has
// changed since; one action at a time, its button busy while it runs and its failure shown as a toast;
// and the PDF export through the save dialog.
import { useState } from "react";
import { toast } from "sonner";

import { reveal, saveDialog } from "../../api/transport";
import type { Template } from "../../api/types";
import { showError } from "../../shared/toasts";

export const PDF_FILTER = [{ name: "PDF", extensions: ["pdf"] }];

/** A stored version as the load and write commands answer it. */
export interface StoredDocument<Doc> {
  doc: Doc;
  template: Template;
  saved_at: string | null;
}

/**
 * The document being edited, null until it has loaded. `edit` and the template and paper switches mark
 * it changed (and call `onEdit`, where an editor drops what an edit makes stale); `loaded` and `saved`
 * mark it unchanged.
 */
export function useDocumentDraft<Doc extends { paper: string }>(onEdit?: () => void) {
  const [doc, setDoc] = useState<Doc | null>(null);
  const [template, setTemplate] = useState<Template>("clean");
  const [savedAt, setSavedAt] = useState<string | null>(null);
  const [dirty, setDirty] = useState(false);
  const edit = (next: Doc) => {
    setDoc(next);
    setDirty(true);
    onEdit?.();
  };
  return {
    doc,
    template,
    savedAt,
    dirty,
    setDirty,
    edit,
    chooseTemplate: (next: Template) => {
      setTemplate(next);
      setDirty(true);
    },
    choosePaper: (paper: string) => {
      if (doc) edit({ ...doc, paper });
    },
    loaded: (state: StoredDocument<Doc>) => {
      setDoc(state.doc);
      setTemplate(state.template);
      setSavedAt(state.saved_at);
      setDirty(false);
    },
    saved: () => {
      setSavedAt(new Date().toISOString());
      setDirty(false);
    },
  };
}

/** The action under way, and `run`, which marks it busy, shows its failure and clears it when done. */
export function useEditorActions<Kind extends string>() {
  const [busy, setBusy] = useState<Kind | null>(null);
  const run = async (kind: Kind, action: () => Promise<void>) => {
    setBusy(kind);
    try {
      await action();
    } catch (error) {
      showError(error);
    } finally {
      setBusy(null);
    }
  };
  return { busy, setBusy, run };
}

/**
 * Asks where to save the PDF, starting from `defaultPath`, and hands the chosen path to `exportTo`,
 * which answers the path it wrote; then offers to show the file. Nothing happens when the dialog is
 * cancelled. `what` names the document in the toast ("Resume exported").
 */
export async function exportPdf(
  what: string,
  defaultPath: string,
  exportTo: (path: string) => Promise<string>,
): Promise<void> {
  const path = await saveDialog({ defaultPath, filters: PDF_FILTER });
  if (!path) return;
  const written = await exportTo(path);
  toast.success(`${what} exported`, {
    action: { label: "Show file", onClick: () => void reveal(written || path).catch(() => {}) },
  });
}
