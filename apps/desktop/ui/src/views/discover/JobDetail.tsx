import { useMutation, useQuery } from "@tanstack/react-query";
import { useEffect, useState } from "react";

import { queries } from "../../api/queries";
import { isWebLink, openPosting } from "../../api/transport";
import type { Job, Status } from "../../api/types";
import { writes } from "../../api/writes";
import { daysSince, formatSalary, humanize, placeTag, relativeDate } from "../../kit/format";
import { JobTitle, Revealed } from "../../kit/Outside";
import { AlertTriangle, Bookmark, Check, ExternalLink, Mail, Sparkles, Star, X } from "../../kit/icons";
import { sourceName } from "../../kit/vocab";
import { Button, IconButton, SectionHeading, Tag, TextArea } from "../../kit/widgets";
import { showError } from "../../shared/toasts";
import { Description } from "./Description";
import { EvaluationView } from "./EvaluationView";
import { ProgressStepper } from "./ProgressStepper";
import { ScoreRing } from "./ScoreRing";
import { OLD_POSTING_DAYS } from "./triage";
import { useStoppable } from "../../shared/stoppable";
import { StopWaiting } from "../../shared/StopWaiting";

export type OpenDocuments = (jobId: number, kind: "resume" | "letter") => void;

/** The caption under a job's title: when it was posted (or found) and where. */
export function postedCaption(job: Pick<Job, "posted_at" | "first_seen_at" | "source">, now = Date.now()): string {
  // A job the user added was not found anywhere: its caption says who added it, not where it was seen.
  if (job.source === "manual") {
    return job.posted_at
      ? `Posted ${relativeDate(job.posted_at, now).toLowerCase()}, added by you`
      : `Added by you ${relativeDate(job.first_seen_at, now).toLowerCase()}`;
  }
  const when = job.posted_at
    ? `Posted ${relativeDate(job.posted_at, now).toLowerCase()}`
    : `Found ${relativeDate(job.first_seen_at, now).toLowerCase()}`;
  return `${when} on ${sourceName(job.source)}`;
}

export function JobDetail({
  jobId,
  onTriage,
  onOpenDocuments,
}: {
  jobId: number;
  onTriage?: (status: Status) => void;
  onOpenDocuments?: OpenDocuments;
}) {
  const job = useQuery(queries.job(jobId)).data;
  const evaluation = useQuery(queries.evaluation(jobId));
  // A quick action that fails leaves the view as it was, and says so in a toast.
  const starring = useMutation(writes.setStarred);
  const moving = useMutation(writes.setStatus);
  const scoring = useStoppable(writes.evaluateJob);

  if (!job) return <div className="flex-1" />;

  const place = placeTag(job.location, job.remote);
  const salary = formatSalary(job.salary);
  const employment = humanize(job.employment_type);
  const age = daysSince(job.posted_at);
  const stored = evaluation.data;

  const openDocuments = (kind: "resume" | "letter") => {
    if (!onOpenDocuments) return;
    const go = () => onOpenDocuments(job.id, kind);
    if (job.status !== "new") return go();
    // The documents open once the job is saved; a failed move keeps the user here, with its toast.
    moving.mutate({ id: job.id, status: "saved" }, { onSuccess: go });
  };

  return (
    <div className="flex flex-col gap-6 px-8 py-6" data-job-detail={job.id}>
      <header className="flex items-start gap-4">
        <div className="min-w-0 flex-1">
          <p className="text-callout font-medium text-ink-2">
            <Revealed text={job.company} />
          </p>
          <h2 className="selectable mt-0.5 text-title font-semibold text-ink">
            <JobTitle title={job.title} revealed />
          </h2>
          <div className="mt-3 flex flex-wrap items-center gap-1.5">
            {place && (
              <Tag>
                <Revealed text={place} />
              </Tag>
            )}
            {job.remote && <Tag tone="teal">Remote</Tag>}
            {employment && (
              <Tag>
                <Revealed text={employment} />
              </Tag>
            )}
            {salary && <Tag tone="indigo">{salary}</Tag>}
          </div>
          <p className="mt-2 text-caption text-ink-3">{postedCaption(job)}</p>
        </div>
        <div className="flex items-center gap-1">
          <IconButton
            label={job.starred ? "Remove star" : "Star"}
            onClick={() => starring.mutate({ id: job.id, starred: !job.starred })}
          >
            <Star
              aria-hidden
              size={16}
              className={job.starred ? "text-amber-ink" : undefined}
              fill={job.starred ? "currentColor" : "none"}
            />
          </IconButton>
          {isWebLink(job.url) && (
            <IconButton label="Open posting" onClick={() => openPosting(job.url, showError)}>
              <ExternalLink aria-hidden size={16} />
            </IconButton>
          )}
        </div>
      </header>

      <div className="flex flex-wrap items-center justify-between gap-3">
        <ProgressStepper status={job.status} onMove={(status) => moving.mutate({ id: job.id, status })} />
        {onTriage && job.status === "new" && (
          <div className="ml-auto flex gap-1.5">
            <Button size="sm" variant="plain" icon={<X aria-hidden size={13} />} onClick={() => onTriage("skip")}>
              Skip
            </Button>
            <Button size="sm" icon={<Bookmark aria-hidden size={13} />} onClick={() => onTriage("saved")}>
              Save
            </Button>
          </div>
        )}
      </div>

      {age !== undefined && age > OLD_POSTING_DAYS && (
        <div data-old-posting="" className="flex items-start gap-2 rounded-control bg-amber/10 px-3 py-2.5 text-callout text-amber-ink">
          <AlertTriangle aria-hidden size={15} className="mt-0.5 shrink-0" />
          <span>
            Posted {age} days ago. Long-open roles are often filled or paused, so confirm it's active before tailoring.
          </span>
        </div>
      )}

      <section className="rounded-panel border-[0.5px] border-hairline bg-surface p-5">
        {stored?.evaluation ? (
          // The actions stand under the score they follow from, at the panel's top: below a full
          // evaluation they were out of sight on a laptop's screen.
          <EvaluationView
            result={stored}
            actions={
              <>
                {onOpenDocuments && (
                  <>
                    <Button
                      size="sm"
                      variant="primary"
                      icon={<Sparkles aria-hidden size={13} />}
                      onClick={() => openDocuments("resume")}
                    >
                      Tailor resume
                    </Button>
                    <Button size="sm" icon={<Mail aria-hidden size={13} />} onClick={() => openDocuments("letter")}>
                      Cover letter
                    </Button>
                  </>
                )}
                <StopWaiting size="sm" waiting={scoring.isPending} onStop={scoring.stop} />
                <Button size="sm" variant="plain" busy={scoring.isPending} onClick={() => scoring.mutate(jobId)}>
                  Score again
                </Button>
              </>
            }
          />
        ) : (
          <div className="flex items-center gap-5" data-unscored="">
            <ScoreRing size={88} />
            <div className="flex-1">
              <h3 className="text-headline font-semibold text-ink">How well do you fit?</h3>
              <p className="mt-1 max-w-[60ch] text-callout text-ink-2">
                Kestrune checks eligibility, language and location first, then scores skills, experience, culture and
                career fit using only facts from your profile.
              </p>
              <div className="mt-3 flex flex-wrap items-center gap-2">
                <Button
                  variant="primary"
                  icon={<Sparkles aria-hidden size={15} />}
                  busy={scoring.isPending}
                  onClick={() => scoring.mutate(jobId)}
                >
                  {scoring.isPending ? "Scoring…" : "Score this job"}
                </Button>
                <StopWaiting waiting={scoring.isPending} onStop={scoring.stop} />
              </div>
            </div>
          </div>
        )}
      </section>

      <Notes job={job} />

      <section className="flex flex-col gap-2">
        <SectionHeading>Job description</SectionHeading>
        {job.description ? (
          <Description text={job.description} />
        ) : (
          <p className="text-callout text-ink-3">This source didn't include a description. Open the posting to read it.</p>
        )}
      </section>
    </div>
  );
}

function Notes({ job }: { job: Job }) {
  const saving = useMutation(writes.setNotes);
  const [text, setText] = useState(job.notes);
  useEffect(() => setText(job.notes), [job.notes]);
  const saved = text === job.notes;
  return (
    <section className="flex flex-col gap-2">
      <SectionHeading
        right={
          saved ? (
            job.notes !== "" && <Check aria-label="Saved" size={14} className="text-teal-ink" />
          ) : (
            <span className="text-caption text-ink-3">Saves when you click away</span>
          )
        }
      >
        Notes
      </SectionHeading>
      <TextArea
        className="selectable"
        value={text}
        placeholder="Contacts, referral, what you liked, questions to ask"
        onChange={(event) => setText(event.target.value)}
        onBlur={() => {
          if (text !== job.notes) saving.mutate({ id: job.id, notes: text });
        }}
      />
    </section>
  );
}
