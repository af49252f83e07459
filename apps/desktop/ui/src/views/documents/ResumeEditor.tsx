// The resume editor: the base resume or one job's resume in a form beside its live preview, the
// tailoring review, the tracking-system check, save and export.
import { useMutation } from "@tanstack/react-query";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import { toast } from "sonner";

import { api } from "../../api/commands";
import { CommandError } from "../../api/errors";
import { queries } from "../../api/queries";
import { followedBy, writes } from "../../api/writes";
import type { AtsReport, Proposal, ResumeDoc, RoleChange } from "../../api/documents";
import type { Issue, Rendered, Template } from "../../api/types";
import { Check, ScanLine, Sparkles, Undo2 } from "../../kit/icons";
import { Button, cx, Field, GrowingTextArea, Tag, TextArea, TextInput } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import { FactCheckBanner, IssueList } from "./DocumentWidgets";
import type { JobBrief } from "./types";
import { AddItemButton, DocumentHeader, DocumentJob, ListItem, PreviewColumn, PreviewWaiting, SavedNote } from "./EditorParts";
import {
  anyBlocking,
  bulletKey,
  emptyResumeText,
  freshChoices,
  hasBlocking,
  issuesAt,
  mergeProposal,
  resumeFileName,
  rewordedCount,
  roleIssues,
  showsSummaryRow,
  skillIssues,
  splitCommas,
  toggleRejected,
  toggleRestored,
  type ReviewChoices,
} from "./logic";
import { useHeaderCheck } from "./StaleHeader";
import { choosePdfPath, pendingAction, showExported, useDocumentDraft } from "./useEditor";
import { usePreview } from "./usePreview";
import { useStoppable } from "../../shared/stoppable";
import { StopWaiting } from "../../shared/StopWaiting";

/** A value with the job it was made for. */
interface ForJob<Value> {
  jobId: number | null;
  value: Value;
}

export function ResumeEditor({
  jobId,
  job,
  leading,
  onOpenProfile,
}: {
  jobId: number | null;
  job: JobBrief | null;
  leading: ReactNode;
  /** Opens the Profile, where what a resume is built from is added. */
  onOpenProfile: () => void;
}) {
  // A proposal and a tracking-system report belong to the job they were made for: answers for a job no
  // longer shown are not shown.
  const [tailoring, setTailoring] = useState<ForJob<Proposal> | null>(null);
  const [choices, setChoices] = useState<ReviewChoices>(freshChoices);
  const [atsReport, setAtsReport] = useState<ForJob<AtsReport> | null>(null);
  const proposal = tailoring?.jobId === jobId ? tailoring.value : null;
  const ats = atsReport?.jobId === jobId ? atsReport.value : null;
  const setAts = (value: AtsReport | null) => setAtsReport(value && { jobId, value });
  const setProposal = (value: Proposal | null) => setTailoring(value && { jobId, value });
  // An edit makes the last tracking-system check stale.
  const draft = useDocumentDraft(queries.resume(jobId), () => setAts(null));
  const { doc, template, savedAt, dirty, edit } = draft;

  const effective = useMemo(
    () => (proposal ? mergeProposal(proposal, choices) : doc),
    [proposal, choices, doc],
  );
  // A resume without a name has nothing to lay out yet (the back end refuses it): the preview says what
  // to add instead of asking for a render that can only fail.
  const nameless = effective ? emptyResumeText(effective) : null;
  const input = useMemo(
    () => (effective && !emptyResumeText(effective) ? { doc: effective, template } : null),
    [effective, template],
  );
  const preview = usePreview<{ doc: ResumeDoc; template: Template }, Rendered>(input, (value) =>
    api.resumeRender(value.doc, value.template),
  );
  // What an earlier render found no longer stands while there is nothing to lay out.
  const issues = nameless ? [] : (preview.result?.issues ?? []);
  const blocked = hasBlocking(issues);
  const company = job?.company;

  const tailoringRun = useStoppable({
    ...writes.resumeTailor,
    onSuccess: (value, forJob) => {
      setTailoring({ jobId: forJob, value });
      setChoices(freshChoices());
    },
  });
  // What a write does once it is done is part of the write (`followedBy`), which keeps the job it was
  // started for: another job may be shown by the time it answers.
  const saving = useMutation(
    followedBy(writes.resumeSave, (_, written) => {
      draft.saved(written);
      toast.success(jobId === null ? "Saved your base resume" : `Saved resume for ${company ?? "this job"}`);
    }),
  );
  const checking = useMutation(followedBy(writes.resumeAts, (report) => setAts(report)));
  const exporting = useMutation(
    followedBy(writes.resumeExport, (answer, written) => {
      setAts(answer.ats);
      draft.saved(written);
      showExported("Resume", answer.path || written.path);
    }),
  );
  const busy = pendingAction({ tailor: tailoringRun, save: saving, ats: checking, export: exporting });

  const tailor = () => {
    if (jobId !== null) tailoringRun.mutate(jobId);
  };
  const save = () => {
    if (doc) saving.mutate({ jobId, doc, template });
  };
  const checkAts = () => {
    if (effective) checking.mutate({ jobId, doc: effective, template });
  };
  const exportDoc = async (target: ResumeDoc) => {
    // Refused before the save dialog opens: there would be nothing to write.
    const empty = emptyResumeText(target);
    if (empty) return showError(new CommandError(empty, "profile_needed"));
    const path = await choosePdfPath(resumeFileName(target.name, jobId === null ? null : company));
    if (path) exporting.mutate({ job_id: jobId, doc: target, template, path });
  };
  // A header the profile has changed since the version was saved is shown as such, and its export asks
  // first; the version itself stays as it was saved.
  const header = useHeaderCheck("resume", draft, (target) => void exportDoc(target));
  const drift = header.drift;

  const apply = () => {
    if (!proposal) return;
    edit(mergeProposal(proposal, choices));
    setProposal(null);
    toast.success("Changes applied. Save or export when you're ready.");
  };

  const emptyResume = doc !== null && doc.experience.length === 0 && doc.summary === "";

  return (
    <>
      <DocumentHeader
        leading={leading}
        draft={draft}
        action={
          jobId !== null &&
          !proposal && (
            <>
              <StopWaiting waiting={busy === "tailor"} onStop={tailoringRun.stop} />
              <Button
                data-tailor=""
                icon={<Sparkles aria-hidden size={14} />}
                busy={busy === "tailor"}
                disabled={!doc || busy !== null}
                onClick={tailor}
              >
                {busy === "tailor" ? "Tailoring…" : "Tailor for this job"}
              </Button>
            </>
          )
        }
        busy={busy}
        saveDisabled={!dirty || proposal !== null}
        exportDisabled={!doc || proposal !== null}
        blocked={blocked}
        onSave={save}
        onExport={() => header.exportFile()}
      />
      <div className="flex min-h-0 flex-1">
        <div className="flex w-[460px] shrink-0 flex-col border-r-[0.5px] border-hairline">
          {doc && (
            <div className="flex min-h-0 flex-1 flex-col overflow-y-auto px-5 py-4" data-resume-pane="">
              <DocumentJob kind="Resume" job={jobId === null ? null : job} className="mb-4" />
              {emptyResume ? (
                <div className="flex flex-col items-center gap-1 py-10 text-center" data-empty-resume="">
                  <p className="text-body font-semibold text-ink">Your resume starts from your profile</p>
                  <p className="text-callout text-ink-3">
                    Add your experience in Profile, then come back to tailor it for each job.
                  </p>
                  <Button variant="primary" className="mt-3" onClick={onOpenProfile} data-open-profile="">
                    Open Profile
                  </Button>
                </div>
              ) : (
                <div className="flex flex-1 flex-col gap-4">
                  {header.notice}
                  {/* While the header is the profile's no longer, "every fact traces back" would not hold. */}
                  {(!drift || issues.length > 0) && (
                    <div data-fact-banner="">
                      <FactCheckBanner issues={issues} clean="Every fact traces back to your profile." />
                    </div>
                  )}
                  {proposal ? (
                    <TailorReview
                      proposal={proposal}
                      choices={choices}
                      onChoices={setChoices}
                      onDiscard={() => setProposal(null)}
                      onApply={apply}
                    />
                  ) : (
                    <>
                      <ResumeForm doc={doc} issues={issues} onEdit={edit} />
                      {ats && <AtsCard report={ats} />}
                      <div>
                        <Button
                          data-ats=""
                          icon={<ScanLine aria-hidden size={14} />}
                          busy={busy === "ats"}
                          disabled={busy !== null && busy !== "ats"}
                          onClick={checkAts}
                        >
                          {ats ? "Check again" : "Check how tracking systems read it"}
                        </Button>
                      </div>
                      <SavedNote savedAt={savedAt} dirty={dirty} />
                    </>
                  )}
                </div>
              )}
            </div>
          )}
        </div>
        <PreviewColumn
          preview={preview}
          waiting={
            nameless && (
              <PreviewWaiting
                text={nameless}
                // The left pane offers the same way when it is empty too; one button is enough.
                action={!emptyResume && <Button onClick={onOpenProfile}>Open Profile</Button>}
              />
            )
          }
        />
      </div>
      {header.question}
    </>
  );
}

/** A list shown joined by ", " and written back, split at commas, only when the field loses focus. */
export function CommaInput({
  values,
  onCommit,
  multiline = false,
  ...rest
}: {
  values: string[];
  onCommit: (values: string[]) => void;
  multiline?: boolean | "wrap";
  "aria-label"?: string;
  "data-field"?: string;
}) {
  const joined = values.join(", ");
  const [text, setText] = useState(joined);
  useEffect(() => setText(joined), [joined]);
  const commit = () => {
    const next = splitCommas(text);
    if (next.join("\u0000") !== values.join("\u0000")) onCommit(next);
    else setText(joined);
  };
  // A one-line list that may be longer than its field wraps inside it instead of running out of
  // sight; it stays one line of text, so Enter does not break it.
  if (multiline === "wrap")
    return (
      <GrowingTextArea
        {...rest}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") event.preventDefault();
        }}
        onBlur={commit}
      />
    );
  if (multiline)
    return (
      <TextArea
        {...rest}
        value={text}
        onChange={(event) => setText(event.target.value)}
        onBlur={commit}
        className="min-h-16"
      />
    );
  return <TextInput {...rest} value={text} onChange={(event) => setText(event.target.value)} onBlur={commit} />;
}

function ResumeForm({ doc, issues, onEdit }: { doc: ResumeDoc; issues: Issue[]; onEdit: (doc: ResumeDoc) => void }) {
  const setBullets = (role: number, bullets: string[]) =>
    onEdit({ ...doc, experience: doc.experience.map((each, r) => (r === role ? { ...each, bullets } : each)) });
  return (
    <div className="flex flex-col gap-4" data-resume-form="">
      <div className="grid grid-cols-2 gap-3">
        <Field label="Headline">
          <TextInput data-field="headline" value={doc.headline} onChange={(event) => onEdit({ ...doc, headline: event.target.value })} />
        </Field>
        <Field label="Contact line" hint="Separate with commas">
          <CommaInput data-field="contact" multiline="wrap" values={doc.contact} onCommit={(contact) => onEdit({ ...doc, contact })} />
        </Field>
      </div>
      <div className="flex flex-col gap-1.5">
        <Field label="Summary">
          <TextArea data-field="summary" value={doc.summary} onChange={(event) => onEdit({ ...doc, summary: event.target.value })} />
        </Field>
        <IssueList issues={issuesAt(issues, "summary")} />
      </div>
      {doc.experience.map((role, r) => (
        <div key={r} className="flex flex-col gap-2" data-role={r}>
          <div className="flex items-baseline gap-2">
            <h2 className="text-callout font-semibold text-ink">
              {role.title}, {role.company}
            </h2>
            <span className="text-caption text-ink-3">
              {role.start} – {role.end}
            </span>
          </div>
          <IssueList issues={roleIssues(issues, r)} />
          {role.bullets.map((_, k) => (
            <ListItem
              key={k}
              items={role.bullets}
              index={k}
              onChange={(bullets) => setBullets(r, bullets)}
              removeLabel="Remove bullet"
              issues={issuesAt(issues, `experience.${r}.bullets.${k}`)}
              field={{ "data-bullet": `${r}-${k}`, "aria-label": `Bullet ${k + 1} of ${role.title}` }}
            />
          ))}
          <AddItemButton label="Add bullet" onAdd={() => setBullets(r, [...role.bullets, ""])} />
        </div>
      ))}
      <div className="flex flex-col gap-1.5">
        <Field label="Skills" hint="Separate with commas. Only skills in your profile pass the fact check.">
          <CommaInput data-field="skills" multiline values={doc.skills} onCommit={(skills) => onEdit({ ...doc, skills })} />
        </Field>
        <IssueList issues={skillIssues(issues)} />
      </div>
      <p className="text-caption text-ink-3">
        To change a company, title or dates, edit your Profile. The resume always uses those exactly.
      </p>
    </div>
  );
}

function TailorReview({
  proposal,
  choices,
  onChoices,
  onDiscard,
  onApply,
}: {
  proposal: Proposal;
  choices: ReviewChoices;
  onChoices: (choices: ReviewChoices) => void;
  onDiscard: () => void;
  onApply: () => void;
}) {
  const n = rewordedCount(proposal);
  return (
    <div className="flex flex-1 flex-col gap-4" data-tailor-review="">
      <div className="flex flex-col gap-1.5 rounded-panel bg-indigo/10 p-3">
        <p className="flex items-center gap-1.5 text-callout font-semibold text-ink">
          <Sparkles aria-hidden size={14} className="text-indigo-ink" />
          {n} {n === 1 ? "bullet" : "bullets"} reworded, reordered for this job
        </p>
        {proposal.rationale !== "" && <p className="text-callout text-ink-2 select-text">{proposal.rationale}</p>}
        <p className="text-caption text-ink-3">
          Companies, titles and dates always come from your profile. Anything that adds a fact is held back.
        </p>
      </div>
      {showsSummaryRow(proposal) && (
        <div className="flex flex-col gap-2">
          <h2 className="text-callout font-semibold text-ink">Summary</h2>
          <SuggestionRow
            id="summary"
            original={proposal.summary_original === "" ? "No summary" : proposal.summary_original}
            proposed={proposal.summary_proposed}
            accepted={choices.useSummary}
            issues={proposal.summary_issues}
            onToggle={() => onChoices({ ...choices, useSummary: !choices.useSummary })}
          />
        </div>
      )}
      {proposal.roles.map((role, r) => (
        <RoleReview key={r} role={role} r={r} choices={choices} onChoices={onChoices} />
      ))}
      {proposal.skill_issues.length > 0 && (
        <div className="flex flex-col gap-2">
          <h2 className="text-callout font-semibold text-ink">Skills</h2>
          <IssueList issues={proposal.skill_issues} />
        </div>
      )}
      <div className="sticky bottom-0 mt-auto flex justify-end gap-2 border-t-[0.5px] border-hairline bg-window py-3">
        <Button data-discard="" variant="plain" onClick={onDiscard}>
          Discard suggestions
        </Button>
        <Button data-apply="" variant="primary" icon={<Check aria-hidden size={14} />} onClick={onApply}>
          Use these changes
        </Button>
      </div>
    </div>
  );
}

function RoleReview({
  role,
  r,
  choices,
  onChoices,
}: {
  role: RoleChange;
  r: number;
  choices: ReviewChoices;
  onChoices: (choices: ReviewChoices) => void;
}) {
  const restored = choices.restored.get(r) ?? [];
  return (
    <div className="flex flex-col gap-2" data-review-role={r}>
      <h2 className="text-callout font-semibold text-ink">
        {role.title}, {role.company}
      </h2>
      {role.bullets.map((bullet, k) => (
        <SuggestionRow
          key={k}
          id={bulletKey(r, k)}
          original={bullet.original}
          proposed={bullet.proposed}
          accepted={!choices.rejected.has(bulletKey(r, k))}
          issues={bullet.issues}
          onToggle={() => onChoices(toggleRejected(choices, bulletKey(r, k)))}
        />
      ))}
      {role.omitted.map(([index, text]) => {
        const back = restored.includes(index);
        return (
          <div
            key={index}
            data-omitted={`${r}-${index}`}
            className="flex items-start gap-2 rounded-control border border-dashed border-hairline p-2.5"
          >
            <p className={cx("flex-1 text-callout select-text", back ? "text-ink" : "text-ink-3 line-through")}>{text}</p>
            <Button size="sm" variant="plain" onClick={() => onChoices(toggleRestored(choices, r, index))}>
              {back ? "Leave out" : "Add back"}
            </Button>
          </div>
        );
      })}
    </div>
  );
}

function SuggestionRow({
  id,
  original,
  proposed,
  accepted,
  issues,
  onToggle,
}: {
  id: string;
  original: string;
  proposed: string;
  accepted: boolean;
  issues: Issue[];
  onToggle: () => void;
}) {
  const blocked = anyBlocking(issues);
  const same = original.trim() === proposed.trim();
  const shown = blocked || !accepted ? original : proposed;
  return (
    <div
      data-suggestion={id}
      data-accepted={accepted && !blocked ? "true" : "false"}
      className={cx("flex flex-col gap-1.5 rounded-control p-2.5", blocked ? "bg-coral/10" : "bg-surface ring-[0.5px] ring-hairline")}
    >
      <div className="flex items-start gap-2">
        <p className="flex-1 text-callout text-ink select-text">{shown}</p>
        {!same && !blocked && (
          <Button
            size="sm"
            variant="plain"
            icon={accepted ? <Undo2 aria-hidden size={13} /> : <Check aria-hidden size={13} />}
            onClick={onToggle}
          >
            {accepted ? "Use original" : "Use suggestion"}
          </Button>
        )}
      </div>
      {!same && (
        <p className="text-caption text-ink-3 select-text">
          {blocked ? (
            <>
              Held back: <span className="line-through">{proposed}</span>
            </>
          ) : accepted ? (
            <>Was: {original}</>
          ) : (
            <>Suggested: {proposed}</>
          )}
        </p>
      )}
      <IssueList issues={issues} />
    </div>
  );
}

function AtsCard({ report }: { report: AtsReport }) {
  const percent = Math.round(report.coverage * 100);
  const missing = report.keywords.some((hit) => !hit.found);
  return (
    <div className="flex flex-col gap-2.5 rounded-panel border-[0.5px] border-hairline bg-surface p-3.5" data-ats-card="">
      <div className="flex items-center gap-2">
        <ScanLine aria-hidden size={15} className="text-ink-2" />
        <span className="flex-1 text-callout font-semibold text-ink">How a tracking system reads it</span>
        <span className="tabular text-caption text-ink-3">
          {report.pages} {report.pages === 1 ? "page" : "pages"}
        </span>
      </div>
      {report.problems.length === 0 ? (
        <p className="text-callout text-teal-ink">Name, sections and roles all read back cleanly.</p>
      ) : (
        report.problems.map((problem, index) => (
          <p key={index} className="text-callout text-amber-ink">
            {problem}
          </p>
        ))
      )}
      {report.keywords.length > 0 && (
        <div className="flex flex-col gap-2">
          <div className="flex items-center justify-between text-caption">
            <span className="font-medium text-ink-2">Posting keywords found</span>
            <span className="tabular text-ink-2" data-ats-coverage="">
              {percent}%
            </span>
          </div>
          <div className="h-1.5 overflow-hidden rounded-full bg-fill-strong">
            <div className="h-full rounded-full bg-teal" style={{ width: `${percent}%` }} />
          </div>
          <div className="flex flex-wrap gap-1.5">
            {report.keywords.map((hit, index) => (
              <Tag key={index} tone={hit.found ? "teal" : "neutral"}>
                {hit.keyword}
              </Tag>
            ))}
          </div>
          {missing && (
            <p className="text-caption text-ink-3">
              Add a missing keyword only where your experience genuinely covers it, ideally in your Profile so every
              resume benefits.
            </p>
          )}
        </div>
      )}
    </div>
  );
}
