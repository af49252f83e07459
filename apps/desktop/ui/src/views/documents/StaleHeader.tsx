// A stored document's header that no longer matches the profile: the notice where the user edits, with
// the one step that takes the profile's, and the question an export of such a header asks first.
import { useRef, useState, type ReactNode } from "react";

import type { ProfileHeader } from "../../api/documents";
import { Isolated } from "../../kit/Outside";
import { AlertTriangle } from "../../kit/icons";
import { useModalLayer } from "../../kit/modal";
import { Button } from "../../kit/widgets";
import { headerDrift, withProfileHeader, type HeaderDrift } from "./logic";

/**
 * An editor's check of its document's header against the profile's, from the stored state's two
 * headers: the notice to show over the form, the export that asks first while the header is stale, and
 * the question it asks. `what` names the document ("resume", "cover letter"); `draft` is the editor's
 * (useDocumentDraft); `exportDoc` exports the document it is given. The stored version is left as it
 * was saved until the user saves or exports.
 */
export function useHeaderCheck<Doc extends { name: string; contact: string[]; signature?: string }>(
  what: string,
  draft: {
    stored?: { profile_header?: ProfileHeader | null; profile_header_at_save?: ProfileHeader | null };
    doc: Doc | null;
    edit: (doc: Doc) => void;
  },
  exportDoc: (doc: Doc) => void,
): { drift: HeaderDrift | null; notice: ReactNode; exportFile: (askFirst?: boolean) => void; question: ReactNode } {
  const { stored, doc, edit } = draft;
  const profileHeader = stored?.profile_header ?? null;
  const drift = doc ? headerDrift(doc, profileHeader, stored?.profile_header_at_save) : null;
  const [asking, setAsking] = useState(false);
  const takeProfileHeader = (from: Doc) => {
    if (!profileHeader) return from;
    const next = withProfileHeader(from, profileHeader);
    edit(next);
    return next;
  };
  const answer = (next: Doc | null) => {
    setAsking(false);
    if (next) exportDoc(next);
  };
  return {
    drift,
    notice: doc && drift && (
      <StaleHeaderNotice what={what} drift={drift} docName={doc.name} onUse={() => takeProfileHeader(doc)} />
    ),
    exportFile: (askFirst = true) => {
      if (!doc) return;
      if (drift && askFirst) setAsking(true);
      else exportDoc(doc);
    },
    question: asking && doc && drift && (
      <StaleHeaderExport
        what={what}
        drift={drift}
        docName={doc.name}
        onUseAndExport={() => answer(takeProfileHeader(doc))}
        onExportAsIs={() => answer(doc)}
        onCancel={() => answer(null)}
      />
    ),
  };
}

/** What differs, one line each: the profile's name, the items it no longer gives, those it gives now. */
function DriftLines({ drift, docName }: { drift: HeaderDrift; docName: string }) {
  const list = (items: string[]) =>
    items.map((item, index) => (
      <span key={index}>
        {index > 0 && ", "}
        <Isolated text={item} />
      </span>
    ));
  return (
    <ul className="mt-1 flex flex-col gap-0.5">
      {drift.name !== null && (
        <li>
          Name in your profile: <Isolated text={drift.name} /> (here: <Isolated text={docName} />)
        </li>
      )}
      {drift.outdated.length > 0 && <li>No longer in your profile: {list(drift.outdated)}</li>}
      {drift.added.length > 0 && <li>New in your profile: {list(drift.added)}</li>}
    </ul>
  );
}

/**
 * The notice over the editor's form. `what` names the document ("resume", "cover letter"); the stored
 * version itself is left as it was saved until the user takes the profile's header and saves.
 */
export function StaleHeaderNotice({
  what,
  drift,
  docName,
  onUse,
}: {
  what: string;
  drift: HeaderDrift;
  docName: string;
  onUse: () => void;
}) {
  return (
    <div data-stale-header="" className="flex items-start gap-2 rounded-control bg-amber/10 px-3 py-2.5 text-callout text-amber-ink">
      <AlertTriangle aria-hidden size={15} className="mt-0.5 shrink-0" />
      <div className="min-w-0 flex-1 break-words">
        <p className="font-semibold">This {what}'s name and contact line no longer match your profile.</p>
        <DriftLines drift={drift} docName={docName} />
        <Button size="sm" className="mt-2" onClick={onUse} data-use-profile-header="">
          Use your profile's name and contact
        </Button>
      </div>
    </div>
  );
}

/**
 * Asked when Export is pressed while the header no longer matches the profile: take the profile's and
 * export, export the document as it is, or neither.
 */
export function StaleHeaderExport({
  what,
  drift,
  docName,
  onUseAndExport,
  onExportAsIs,
  onCancel,
}: {
  what: string;
  drift: HeaderDrift;
  docName: string;
  onUseAndExport: () => void;
  onExportAsIs: () => void;
  onCancel: () => void;
}) {
  const dialog = useRef<HTMLDivElement>(null);
  useModalLayer(dialog, onCancel, true);
  return (
    <div className="fixed inset-0 z-40">
      <div className="absolute inset-0 bg-black/25" onClick={onCancel} />
      <div
        ref={dialog}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="stale-export-title"
        aria-describedby="stale-export-text"
        data-modal-layer=""
        data-stale-export=""
        className="absolute top-24 left-1/2 w-[480px] max-w-[calc(100%-2rem)] -translate-x-1/2 rounded-panel border-[0.5px] border-hairline bg-surface p-6 shadow-2xl"
      >
        <h2 id="stale-export-title" className="text-headline font-semibold text-ink">
          Export with the old name and contact?
        </h2>
        <div id="stale-export-text" className="mt-1 text-callout break-words text-ink-2">
          <p>This {what}'s header no longer matches your profile.</p>
          <DriftLines drift={drift} docName={docName} />
        </div>
        <div className="mt-5 flex flex-wrap justify-end gap-2">
          <Button variant="plain" onClick={onCancel}>
            Cancel
          </Button>
          <Button onClick={onExportAsIs} data-export-as-is="">
            Export as it is
          </Button>
          <Button variant="primary" onClick={onUseAndExport} data-export-profile-header="">
            Use your profile's and export
          </Button>
        </div>
      </div>
    </div>
  );
}
