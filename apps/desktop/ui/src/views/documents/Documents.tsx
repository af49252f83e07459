// The Documents view: the kind switch and the job picker, then the resume or the cover-letter editor.
import { useQuery } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";

import { queries } from "../../api/queries";
import { isolatedText, titleText } from "../../kit/bidi";
import { isClosed } from "../../kit/vocab";
import { cx, Segmented } from "../../kit/widgets";
import type { ViewKey } from "../../shared/views";
import { LetterEditor } from "./LetterEditor";
import { ResumeEditor } from "./ResumeEditor";
import type { JobBrief } from "./types";

export type DocumentKind = "resume" | "letter";

export interface DocumentTarget {
  jobId: number | null;
  kind: DocumentKind;
}

const KINDS: { value: DocumentKind; label: string }[] = [
  { value: "resume", label: "Resume" },
  { value: "letter", label: "Cover letter" },
];

export function Documents({ target, onNavigate }: { target: DocumentTarget; onNavigate: (view: ViewKey) => void }) {
  const [jobId, setJobId] = useState<number | null>(target.jobId);
  const [kind, setKind] = useState<DocumentKind>(target.kind);
  useEffect(() => {
    setJobId(target.jobId);
    setKind(target.kind);
  }, [target]);

  const picker = useQuery(queries.documentPicker());
  const jobs = (picker.data ?? []).filter((job) => !isClosed(job.status));
  const found = (picker.data ?? []).find((job) => job.id === jobId);
  const brief: JobBrief | null = found ? { title: found.title, company: found.company } : null;

  const noJobLabel = kind === "resume" ? "Base resume" : "Choose a job…";
  const showNoJob = kind === "resume" || jobId === null;
  const jobLabel = (job: { title: string; company: string }) => `${isolatedText(titleText(job.title))} at ${isolatedText(job.company)}`;
  // The picker is at most 280 px wide and cuts a long title short: its tooltip holds the whole choice.
  const chosenLabel = jobId === null ? noJobLabel : found ? jobLabel(found) : "This job";
  const leading: ReactNode = (
    <>
      <Segmented label="Document kind" options={KINDS} value={kind} onChange={setKind} className="shrink-0 [&>button]:whitespace-nowrap" />
      <label className="flex min-w-0 items-center gap-2 text-callout text-ink-2">
        <span className="shrink-0">Document for</span>
        <select
          data-document-picker=""
          aria-label="Document for"
          title={chosenLabel}
          value={jobId === null ? "" : String(jobId)}
          onChange={(event) => setJobId(event.target.value === "" ? null : Number(event.target.value))}
          className={cx(
            "h-8 w-[280px] max-w-[280px] min-w-[150px] shrink truncate rounded-control border-[0.5px] border-hairline bg-surface px-2 text-callout text-ink",
            "focus:border-accent",
          )}
        >
          {showNoJob && <option value="">{noJobLabel}</option>}
          {jobId !== null && !jobs.some((job) => job.id === jobId) && (
            <option value={String(jobId)}>{chosenLabel}</option>
          )}
          {jobs.map((job) => (
            <option key={job.id} value={String(job.id)}>
              {jobLabel(job)}
            </option>
          ))}
        </select>
      </label>
    </>
  );

  return (
    <div className="flex h-full flex-col" data-documents={kind}>
      {kind === "resume" ? (
        <ResumeEditor jobId={jobId} job={brief} leading={leading} onOpenProfile={() => onNavigate("profile")} />
      ) : (
        <LetterEditor key={jobId ?? "none"} jobId={jobId} job={brief} leading={leading} />
      )}
    </div>
  );
}
