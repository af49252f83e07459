// What both editors keep and do: the document with its template, when it was saved and whether it has
// changed since; one write at a time, its button busy while its mutation is pending; and the save
// dialog and the toast of a PDF export.
import { hashKey, keepPreviousData, useQuery, useQueryClient, type QueryKey, type UseQueryOptions } from "@tanstack/react-query";
import { useEffect, useState } from "react";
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
 * The document being edited: the stored version that `options` loads, with the user's changes over it,
 * null until it has loaded. `edit` and the template and paper switches record a change (and call
 * `onEdit`, where an editor drops what an edit makes stale); `loaded` and `saved` put the version just
 * written into the cache, so the draft is unchanged again. Changes belong to the document they were made
 * on: choosing another job's document starts from that one's stored version, and what was typed while
 * the previous document still stood in for it is dropped when it arrives. A failed load is a toast.
 */
export function useDocumentDraft<State extends StoredDocument<{ paper: string }>, Key extends QueryKey>(
  options: UseQueryOptions<State, Error, State, Key> & { queryKey: Key },
  onEdit?: () => void,
) {
  type Doc = State["doc"];
  const client = useQueryClient();
  const stored = useQuery({ ...options, placeholderData: keepPreviousData });
  useEffect(() => {
    if (stored.error) showError(stored.error);
  }, [stored.error]);

  const key = hashKey(options.queryKey);
  const placeholder = stored.isPlaceholderData;
  const [changes, setChanges] = useState<Changes<Doc> | null>(null);
  const mine = changes && changes.key === key && changes.placeholder === placeholder ? changes : null;
  const doc: Doc | null = mine?.doc ?? stored.data?.doc ?? null;
  const template: Template = mine?.template ?? stored.data?.template ?? "clean";
  const change = (next: Partial<Pick<Changes<Doc>, "doc" | "template">>) =>
    setChanges({ doc: doc ?? undefined, template, ...next, key, placeholder });
  const edit = (next: Doc) => {
    change({ doc: next });
    onEdit?.();
  };
  const loaded = (state: State) => {
    client.setQueryData<State>(options.queryKey, state);
    setChanges(null);
  };
  return {
    /** The stored version as last loaded or written, with what the editor shows beside the document. */
    stored: stored.data,
    doc,
    template,
    savedAt: stored.data?.saved_at ?? null,
    dirty: mine !== null,
    edit,
    chooseTemplate: (next: Template) => change({ template: next }),
    choosePaper: (paper: string) => {
      if (doc) edit({ ...doc, paper });
    },
    loaded,
    /**
     * `written` was stored just now: it becomes the stored version, and the draft is unchanged again
     * unless it was edited while the write ran.
     */
    saved: (written: { doc: Doc; template: Template }) => {
      const now = new Date().toISOString();
      client.setQueryData<State>(options.queryKey, (old) => old && { ...old, ...written, saved_at: now });
      setChanges((current) =>
        current && (current.doc ?? written.doc) === written.doc && (current.template ?? written.template) === written.template
          ? null
          : current,
      );
    },
  };
}

interface Changes<Doc> {
  doc?: Doc;
  template?: Template;
  /** The document they were made on, by its query key, and whether it was still a stand-in. */
  key: string;
  placeholder: boolean;
}

/** Which of an editor's writes is under way, if any: its button shows it busy and the others wait. */
export function pendingAction<Kind extends string>(actions: Record<Kind, { isPending: boolean }>): Kind | null {
  return (Object.keys(actions) as Kind[]).find((kind) => actions[kind].isPending) ?? null;
}

/**
 * Asks where to save the PDF, starting from `defaultPath`: the chosen path, or null when the dialog was
 * cancelled or could not open (which its toast says).
 */
export async function choosePdfPath(defaultPath: string): Promise<string | null> {
  try {
    return await saveDialog({ defaultPath, filters: PDF_FILTER });
  } catch (error) {
    showError(error);
    return null;
  }
}

/** Says the PDF was written, offering to show the file. `what` names the document ("Resume exported"). */
export function showExported(what: string, path: string) {
  toast.success(`${what} exported`, {
    action: { label: "Show file", onClick: () => void reveal(path).catch(showError) },
  });
}
