// The cover-letter editor: the three-pass writer's start panel and progress, then the letter form with
// the writer's notes, its findings and a live preview.
import { useMutation } from "@tanstack/react-query";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { toast } from "sonner";

import { api } from "../../api/commands";
import { queries } from "../../api/queries";
import { writes } from "../../api/writes";
import type { LetterDoc, LetterNotes, LetterProgress, LetterRendered } from "../../api/documents";
import { listen } from "../../api/transport";
import type { Issue, Template } from "../../api/types";
import { formatDateTime } from "../../kit/format";
import { AlertTriangle, Check, ChevronRight, CircleDashed, GitCompareArrows, Sparkles } from "../../kit/icons";
import { Button, cx, Field, GrowingTextArea, Tag, TextInput } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import { FactCheckBanner, IssueList } from "./DocumentWidgets";
import type { JobBrief } from "./types";
import { AddItemButton, DocumentHeader, DocumentJob, EditorHeader, ListItem, PreviewColumn, PreviewWaiting, SavedNote } from "./EditorParts";
import { emptyLetterText, hasBlocking, issuesAt, letterFileName, splitLines } from "./logic";
import { useHeaderCheck } from "./StaleHeader";
import { choosePdfPath, pendingAction, showExported, useDocumentDraft } from "./useEditor";
import { usePreview } from "./usePreview";
import { areaView, STAGES, stageStates, statusTone, verdictView } from "./vocab";
import { useStoppable } from "../../shared/stoppable";
import { StopWaiting } from "../../shared/StopWaiting";

export function LetterEditor({ jobId, job, leading }: { jobId: number | null; job: JobBrief | null; leading: ReactNode }) {
  if (jobId === null)
    return (
      <>
        <EditorHeader leading={leading} />
        <div className="flex flex-1 flex-col items-center justify-center gap-1 text-center" data-letter-no-job="">
          <p className="text-body font-semibold text-ink">Cover letters are written for one job</p>
          <p className="text-callout text-ink-3">Choose a job above, or open one in Discover and pick Cover letter.</p>
        </div>
      </>
    );
  return <JobLetterEditor jobId={jobId} job={job} leading={leading} />;
}

function JobLetterEditor({ jobId, job, leading }: { jobId: number; job: JobBrief | null; leading: ReactNode }) {
  const draft = useDocumentDraft(queries.letter(jobId));
  const { doc, template, savedAt, dirty, edit } = draft;
  const notes = draft.stored?.notes ?? null;
  const fitWarning = draft.stored?.fit_warning ?? null;
  // A letter stands once one is stored, or once the user chose to start from a blank one.
  const [startedBlank, setStartedBlank] = useState(false);
  const hasLetter = startedBlank || (draft.stored ? draft.stored.saved_at !== null : false);
  const [stage, setStage] = useState<string | null>(null);

  useEffect(() => {
    let stop: (() => void) | null = null;
    let cancelled = false;
    listen<LetterProgress>("letter://progress", (payload) => {
      if (payload && payload.job_id === jobId) setStage(payload.stage);
    }).then((unlisten) => {
      if (cancelled) unlisten();
      else stop = unlisten;
    });
    return () => {
      cancelled = true;
      stop?.();
    };
  }, [jobId]);

  // A letter with nothing written has nothing to lay out yet (the back end refuses it): the preview
  // says what to add instead of asking for a render that can only fail.
  const unwritten = doc ? emptyLetterText(doc) : null;
  const input = useMemo(() => (doc && !emptyLetterText(doc) ? { doc, template } : null), [doc, template]);
  const preview = usePreview<{ doc: LetterDoc; template: Template }, LetterRendered>(input, (value) =>
    api.letterRender(jobId, value.doc, value.template),
  );
  // What an earlier render found no longer stands while there is nothing to lay out.
  const issues = unwritten ? [] : (preview.result?.issues ?? []);
  const blocked = hasBlocking(issues);

  const writingRun = useStoppable(writes.letterWrite);
  // Writing keeps the user's unsaved edits as a version of their own first.
  const savingFirst = useMutation({
    ...writes.letterSave,
    onSuccess: (_, unsaved) => {
      draft.saved(unsaved);
      toast("Your edits were saved as a version first.");
    },
  });
  const saving = useMutation({
    ...writes.letterSave,
    onSuccess: (_, written) => {
      draft.saved(written);
      toast.success(`Saved cover letter for ${job?.company ?? "this job"}`);
    },
  });
  const exporting = useMutation({
    ...writes.letterExport,
    onSuccess: (written, req) => {
      draft.saved(req);
      showExported("Cover letter", written || req.path);
    },
  });
  const busy = pendingAction({
    write: { isPending: savingFirst.isPending || writingRun.isPending },
    save: saving,
    export: exporting,
  });
  const writing = busy === "write";

  // The editor is mounted once per job: an answer that arrives after it is gone is not shown.
  const write = () => {
    setStage("drafting");
    const run = () =>
      writingRun.mutate(jobId, {
        onSuccess: (state) => {
          draft.loaded(state);
          toast.success("Cover letter written and saved");
        },
        onSettled: () => setStage(null),
      });
    if (dirty && doc) savingFirst.mutate({ jobId, doc, template }, { onSuccess: run, onError: () => setStage(null) });
    else run();
  };
  const save = () => {
    if (doc) saving.mutate({ jobId, doc, template });
  };
  const exportDoc = async (target: LetterDoc) => {
    // Refused before the save dialog opens: there would be nothing to write.
    const empty = emptyLetterText(target);
    if (empty) return showError(new Error(empty));
    const path = await choosePdfPath(letterFileName(target.name, job?.company));
    if (path) exporting.mutate({ job_id: jobId, doc: target, template, path });
  };
  // A header that no longer matches the profile is shown as such, and its export asks first (not for a
  // letter with nothing written, which the export refuses anyway); the stored letter stays as saved.
  const header = useHeaderCheck("cover letter", draft, (target) => void exportDoc(target));
  const drift = header.drift;
  const exportFile = () => header.exportFile(doc !== null && !emptyLetterText(doc));

  const showStart = !hasLetter || writing;

  return (
    <>
      <DocumentHeader
        leading={leading}
        draft={draft}
        action={
          hasLetter && (
            <>
              <StopWaiting waiting={writingRun.isPending} onStop={writingRun.stop} />
              <Button
                data-write-again=""
                icon={<Sparkles aria-hidden size={14} />}
                busy={writing}
                disabled={busy !== null && !writing}
                onClick={write}
              >
                {writing ? "Writing…" : "Write again"}
              </Button>
            </>
          )
        }
        busy={busy}
        saveDisabled={!dirty || !hasLetter}
        exportDisabled={!hasLetter || writing}
        blocked={blocked}
        onSave={save}
        onExport={exportFile}
      />
      <div className="flex min-h-0 flex-1">
        <div className="flex w-[460px] shrink-0 flex-col overflow-y-auto border-r-[0.5px] border-hairline px-5 py-4">
          {doc &&
            (showStart ? (
              <StartPanel
                job={job}
                writing={writing}
                onStop={writingRun.stop}
                stage={stage}
                fitWarning={fitWarning}
                onWrite={write}
                onBlank={() => setStartedBlank(true)}
              />
            ) : (
              <div className="flex flex-col gap-4" data-letter-editor="">
                {/* The start panel names the job in its own words. */}
                <DocumentJob kind="Cover letter" job={job} />
                {header.notice}
                {/* While the header is the profile's no longer, "every claim traces back" would not hold. */}
                {(!drift || issues.length > 0) && (
                  <div data-fact-banner="">
                    <FactCheckBanner
                      issues={issues}
                      clean="Every claim traces back to your profile or the posting."
                      extra={unwritten ? "0 words" : preview.result ? `${preview.result.words} words` : undefined}
                    />
                  </div>
                )}
                {fitWarning && !notes && <FitWarning text={fitWarning} />}
                {notes && <ReviewCard notes={notes} />}
                {notes && notes.requirements.length > 0 && <RequirementsCard notes={notes} />}
                <IssueList issues={issuesAt(issues, "length")} />
                <LetterForm doc={doc} issues={issues} onEdit={edit} />
                <SavedNote savedAt={savedAt} dirty={dirty} />
              </div>
            ))}
        </div>
        <PreviewColumn
          preview={preview}
          waiting={
            unwritten && <PreviewWaiting text={showStart ? "The letter shows here once it is written." : unwritten} />
          }
        />
      </div>
      {header.question}
    </>
  );
}

function FitWarning({ text }: { text: string }) {
  return (
    <div className="flex items-start gap-2 rounded-control bg-amber/10 p-3 text-callout text-amber-ink" data-fit-warning="">
      <AlertTriangle aria-hidden size={15} className="mt-px shrink-0" />
      <span className="select-text">{text}</span>
    </div>
  );
}

function StartPanel({
  job,
  writing,
  onStop,
  stage,
  fitWarning,
  onWrite,
  onBlank,
}: {
  job: JobBrief | null;
  writing: boolean;
  onStop: () => void;
  stage: string | null;
  fitWarning: string | null;
  onWrite: () => void;
  onBlank: () => void;
}) {
  const states = stageStates(writing ? stage : null);
  return (
    <div className="flex flex-col gap-4 py-2" data-letter-start="">
      <h2 className="text-headline font-semibold text-ink">{writing ? "Writing your cover letter" : "Cover letter"}</h2>
      <p className="text-callout text-ink-2">
        {job ? `For ${job.title} at ${job.company}. ` : ""}Written in three passes, using only facts from your profile.
      </p>
      {fitWarning && <FitWarning text={fitWarning} />}
      <ol className="flex flex-col" data-stages="">
        {STAGES.map((each, index) => {
          const state = states[index];
          const last = index === STAGES.length - 1;
          return (
            <li key={each.stage} className="flex gap-3" data-stage={each.stage} data-stage-state={state}>
              <div className="flex w-4 shrink-0 flex-col items-center">
                <span
                  className={cx(
                    "mt-1 shrink-0 rounded-full",
                    state === "done" && "size-2 bg-teal",
                    state === "running" && "size-2.5 animate-pulse bg-teal ring-4 ring-teal/25",
                    state === "pending" && "size-2 bg-fill-strong",
                  )}
                />
                {!last && (
                  <span
                    className={cx("my-1 w-0 flex-1 border-l-2 border-dotted", state === "done" ? "border-teal" : "border-fill-strong")}
                  />
                )}
              </div>
              <div className={cx("flex flex-col gap-0.5", !last && "pb-4")}>
                <span className="flex items-center gap-1.5 text-callout font-semibold text-ink">
                  {each.title}
                  {state === "done" && <Check aria-hidden size={13} className="text-teal-ink" />}
                  {state === "running" && <span className="font-normal text-teal-ink">{each.running}…</span>}
                </span>
                <span className="text-caption text-ink-3">{each.detail}</span>
              </div>
            </li>
          );
        })}
      </ol>
      {writing ? (
        <div className="flex flex-wrap items-center gap-2">
          <p className="text-callout text-ink-3">This takes a minute or two. You can keep using the app.</p>
          <StopWaiting size="sm" waiting onStop={onStop} />
        </div>
      ) : (
        <div className="flex flex-wrap gap-2">
          <Button data-write="" variant="primary" icon={<Sparkles aria-hidden size={14} />} onClick={onWrite}>
            Write cover letter
          </Button>
          <Button data-blank="" variant="plain" onClick={onBlank}>
            Start from a blank letter
          </Button>
        </div>
      )}
    </div>
  );
}

function ReviewCard({ notes }: { notes: LetterNotes }) {
  const [open, setOpen] = useState(false);
  const verdict = verdictView(notes.review.verdict);
  const findings = notes.review.findings;
  return (
    <div className="flex flex-col gap-2.5 rounded-panel border-[0.5px] border-hairline bg-surface p-3.5" data-review-card="">
      <div className="flex items-center gap-2">
        <GitCompareArrows aria-hidden size={15} className="text-ink-2" />
        <span className="flex-1 text-callout font-semibold text-ink">What the reviewer said</span>
        <span className="text-caption text-ink-3">First draft</span>
        <Tag tone={verdict.tone} data-verdict="">
          {verdict.label}
        </Tag>
      </div>
      {notes.review.overall !== "" && <p className="text-callout text-ink-2 select-text">{notes.review.overall}</p>}
      {notes.changes.length > 0 && (
        <div className="flex flex-col gap-1">
          <span className="text-caption font-medium text-ink-2">Changed in the revision</span>
          {notes.changes.map((change, index) => (
            <p key={index} className="flex items-start gap-1.5 text-callout text-ink select-text">
              <Check aria-hidden size={13} className="mt-0.5 shrink-0 text-teal-ink" />
              {change}
            </p>
          ))}
        </div>
      )}
      {notes.declined.length > 0 && (
        <div className="flex flex-col gap-1">
          <span className="text-caption font-medium text-ink-2">Not applied</span>
          {notes.declined.map((item, index) => (
            <p key={index} className="flex items-start gap-1.5 text-callout text-ink select-text">
              <CircleDashed aria-hidden size={13} className="mt-0.5 shrink-0 text-ink-3" />
              {item}
            </p>
          ))}
        </div>
      )}
      {findings.length > 0 && (
        <div className="flex flex-col gap-2">
          <button
            type="button"
            data-findings-toggle=""
            onClick={() => setOpen(!open)}
            className="flex items-center gap-1 self-start text-caption font-medium text-accent-ink"
          >
            <ChevronRight aria-hidden size={13} className={cx("transition-transform duration-150", open && "rotate-90")} />
            {open ? "Hide" : "Show"} all {findings.length} review notes
          </button>
          {open &&
            findings.map((finding, index) => {
              const area = areaView(finding.area);
              return (
                <div key={index} className="flex flex-col gap-1 rounded-control bg-fill p-2.5" data-finding="">
                  <div>
                    <Tag tone={area.tone}>{area.label}</Tag>
                  </div>
                  {finding.quote !== "" && (
                    <p className="text-callout text-ink-2 italic select-text">“{finding.quote}”</p>
                  )}
                  <p className="text-callout text-ink select-text">{finding.problem}</p>
                  {finding.suggestion !== "" && (
                    <p className="text-caption text-ink-3 select-text">{finding.suggestion}</p>
                  )}
                </div>
              );
            })}
        </div>
      )}
      <p className="text-caption text-ink-3">
        Written {formatDateTime(notes.written_at)} with {notes.model}
      </p>
    </div>
  );
}

function RequirementsCard({ notes }: { notes: LetterNotes }) {
  const counts = (["matched", "bridged", "gap"] as const)
    .map((status) => ({ status, count: notes.requirements.filter((each) => each.status === status).length }))
    .filter((each) => each.count > 0);
  return (
    <div className="flex flex-col gap-2.5 rounded-panel border-[0.5px] border-hairline bg-surface p-3.5" data-requirements-card="">
      <span className="text-callout font-semibold text-ink">What the posting asks for</span>
      <div className="flex flex-wrap gap-1.5">
        {counts.map((each) => (
          <Tag key={each.status} tone={statusTone(each.status) ?? "neutral"}>
            {each.count} {each.status}
          </Tag>
        ))}
      </div>
      <ul className="flex flex-col gap-1.5">
        {notes.requirements.map((each, index) => {
          const tone = statusTone(each.status);
          return (
            <li key={index} className="flex items-start gap-2">
              <span
                title={each.status}
                className={cx(
                  "mt-1.5 size-2 shrink-0 rounded-full",
                  tone === "teal" ? "bg-teal" : tone === "amber" ? "bg-amber" : tone === "coral" ? "bg-coral" : "bg-fill-strong",
                )}
              />
              <div className="flex flex-col select-text">
                <span className="text-callout text-ink">{each.requirement}</span>
                {each.evidence !== "" && <span className="text-caption text-ink-3">{each.evidence}</span>}
              </div>
            </li>
          );
        })}
      </ul>
      <p className="text-caption text-ink-3">
        Bridged means the letter names the gap and connects it to something you have done. Gaps are left honest rather
        than hidden.
      </p>
    </div>
  );
}

function LetterForm({ doc, issues, onEdit }: { doc: LetterDoc; issues: Issue[]; onEdit: (doc: LetterDoc) => void }) {
  const text = (key: "subject" | "salutation" | "opening" | "date" | "closing" | "signature") => ({
    "data-field": key,
    value: doc[key],
    onChange: (event: { target: { value: string } }) => onEdit({ ...doc, [key]: event.target.value }),
  });
  return (
    <div className="flex flex-col gap-4" data-letter-form="">
      <div className="flex gap-3">
        <Field label="To" hint="One line each" className="flex-1">
          <GrowingTextArea
            data-field="recipient"
            value={doc.recipient.join("\n")}
            onChange={(event) => onEdit({ ...doc, recipient: splitLines(event.target.value) })}
          />
        </Field>
        <Field label="Date" className="w-[150px] shrink-0">
          <TextInput {...text("date")} />
        </Field>
      </div>
      <div className="flex flex-col gap-1.5">
        <Field label="Subject" hint="Specific to you and this role, not “Application for…”">
          <TextInput {...text("subject")} />
        </Field>
        <IssueList issues={issuesAt(issues, "subject")} />
      </div>
      <div className="flex flex-col gap-1.5">
        <Field label="Greeting">
          <TextInput {...text("salutation")} />
        </Field>
        <IssueList issues={issuesAt(issues, "salutation")} />
      </div>
      <div className="flex flex-col gap-1.5">
        <Field label="Opening">
          <GrowingTextArea {...text("opening")} />
        </Field>
        <IssueList issues={issuesAt(issues, "opening")} />
      </div>
      <ListEditor
        heading="Highlights"
        items={doc.highlights}
        path="highlights"
        addLabel="Add highlight"
        issues={issues}
        onChange={(highlights) => onEdit({ ...doc, highlights })}
      />
      <ListEditor
        heading="Paragraphs"
        items={doc.body}
        path="body"
        addLabel="Add paragraph"
        issues={issues}
        onChange={(body) => onEdit({ ...doc, body })}
      />
      <div className="grid grid-cols-2 gap-3">
        <Field label="Sign-off">
          <TextInput {...text("closing")} />
        </Field>
        <Field label="Name">
          <TextInput {...text("signature")} />
        </Field>
      </div>
      <p className="text-caption text-ink-3">Your name and contact line come from your resume, so the two documents match.</p>
    </div>
  );
}

function ListEditor({
  heading,
  items,
  path,
  addLabel,
  issues,
  onChange,
}: {
  heading: string;
  items: string[];
  path: string;
  addLabel: string;
  issues: Issue[];
  onChange: (items: string[]) => void;
}) {
  return (
    <div className="flex flex-col gap-2" data-list={path}>
      <h2 className="text-caption font-semibold tracking-wide text-ink-3 uppercase">{heading}</h2>
      {items.map((_, index) => (
        <ListItem
          key={index}
          items={items}
          index={index}
          onChange={onChange}
          removeLabel="Remove"
          issues={issuesAt(issues, `${path}.${index}`)}
          field={{ "data-item": `${path}.${index}`, "aria-label": `${heading} ${index + 1}` }}
        />
      ))}
      <AddItemButton label={addLabel} onAdd={() => onChange([...items, ""])} />
    </div>
  );
}
