// Every write the page makes, beside the reads of queries.ts: the command it calls and the cached reads
// it makes stale. A view runs a write with `useMutation(writes.x)`, adding what it does itself once the
// write is done; the query client's mutation cache (queries.ts) refreshes the keys the write names when it
// succeeds, and hands a failure to the page's one error path, so no view catches a write's failure.
import { mutationOptions, type QueryKey } from "@tanstack/react-query";

import { api } from "./commands";
import type { LetterDoc, ResumeDoc } from "./documents";
import { keys } from "./queries";
import type { ExportRequest, LlmConfig, ManualJob, Profile, Status, Template } from "./types";

// A type, not an interface: the cache takes only a meta that is a record.
export type WriteMeta = {
  /** The cached reads the write makes stale, refreshed by key prefix once it has succeeded. */
  refreshes?: (variables: unknown) => readonly QueryKey[];
  /** The view shows the failure itself, where it happened, instead of a toast. */
  quiet?: boolean;
};

/** What a view's `onMutate` may hand the error path: the toast that the failure's toast replaces. */
export interface WriteContext {
  toastId?: string | number;
}

declare module "@tanstack/react-query" {
  interface Register {
    mutationMeta: WriteMeta;
  }
}

/** A write: its command, under a key of its name, and the reads it refreshes. */
function write<Variables, Data>(
  name: string,
  run: (variables: Variables) => Promise<Data>,
  refreshes?: (variables: Variables) => readonly QueryKey[],
) {
  return mutationOptions<Data, Error, Variables, WriteContext>({
    mutationKey: ["write", name],
    mutationFn: (variables) => run(variables),
    // The mutation cache calls it with the variables of this same write.
    meta: refreshes && { refreshes: (variables) => refreshes(variables as Variables) },
  });
}

/** What a change of a job's status makes stale: the lists, the job, the counts, the menu's searches. */
const jobMoved = (id: number) => [keys.jobLists(), keys.job(id), keys.pipelineCounts(), keys.paletteSearches()];

interface Written<Doc> {
  jobId: number | null;
  doc: Doc;
  template: Template;
}

export const writes = {
  setStatus: write("set_status", ({ id, status }: { id: number; status: Status }) => api.setStatus(id, status), ({ id }) =>
    jobMoved(id),
  ),
  setStarred: write(
    "set_starred",
    ({ id, starred }: { id: number; starred: boolean }) => api.setStarred(id, starred),
    ({ id }) => [keys.jobLists(), keys.job(id)],
  ),
  setNotes: write("set_notes", ({ id, notes }: { id: number; notes: string }) => api.setNotes(id, notes), ({ id }) => [
    keys.job(id),
  ]),
  addJobManual: write("add_job_manual", (job: ManualJob) => api.addJobManual(job), () => [
    keys.jobLists(),
    keys.pipelineCounts(),
    keys.paletteSearches(),
  ]),
  addBoard: write(
    "add_board",
    (board: { provider: string; slug: string; company: string }) => api.addBoard(board.provider, board.slug, board.company),
    () => [keys.boards()],
  ),
  removeBoard: write("remove_board", (id: number) => api.removeBoard(id), () => [keys.boards()]),
  setBoardEnabled: write(
    "set_board_enabled",
    ({ id, enabled }: { id: number; enabled: boolean }) => api.setBoardEnabled(id, enabled),
    () => [keys.boards()],
  ),
  /** A scan stores new jobs and each board's last check. */
  scanAll: write("scan_all", () => api.scanAll(), () => [
    keys.jobLists(),
    keys.pipelineCounts(),
    keys.paletteSearches(),
    keys.boards(),
  ]),
  saveAdzunaKey: write(
    "save_adzuna_key",
    ({ appId, appKey }: { appId: string; appKey: string }) => api.saveAdzunaKey(appId, appKey),
    () => [keys.sourceKeys()],
  ),
  deleteAdzunaKey: write("delete_adzuna_key", () => api.deleteAdzunaKey(), () => [keys.sourceKeys()]),
  saveProfile: write("save_profile", (profile: Profile) => api.saveProfile(profile), () => [keys.profile()]),
  /** Reading a resume stores nothing but the AI call's usage. */
  importResume: write("import_resume", (source: { path: string } | { text: string }) => api.importResume(source), () => [
    keys.usage(),
  ]),
  saveAiSettings: write(
    "save_ai_settings",
    ({ config, apiKey }: { config: LlmConfig; apiKey: string }) => api.saveAiSettings(config, apiKey),
    () => [keys.aiSettings()],
  ),
  deleteApiKey: write("delete_api_key", (provider: string) => api.deleteApiKey(provider), () => [keys.aiSettings()]),
  /** Scoring stores the evaluation and its usage, and moves a new or saved job to evaluated. */
  evaluateJob: write("evaluate_job", (jobId: number) => api.evaluateJob(jobId), (jobId) => [
    keys.evaluation(jobId),
    ...jobMoved(jobId),
    keys.usage(),
  ]),
  /** A proposal is stored nowhere; the AI call's usage is. */
  resumeTailor: write("resume_tailor", (jobId: number) => api.resumeTailor(jobId), () => [keys.usage()]),
  // The editors put what they stored into their document's cache themselves (documents/useEditor).
  resumeSave: write("resume_save", ({ jobId, doc, template }: Written<ResumeDoc>) => api.resumeSave(jobId, doc, template)),
  resumeAts: write("resume_ats", ({ jobId, doc, template }: Written<ResumeDoc>) => api.resumeAts(jobId, doc, template)),
  resumeExport: write("resume_export", (req: ExportRequest<ResumeDoc>) => api.resumeExport(req)),
  letterWrite: write("letter_write", (jobId: number) => api.letterWrite(jobId), () => [keys.usage()]),
  letterSave: write("letter_save", ({ jobId, doc, template }: Written<LetterDoc> & { jobId: number }) =>
    api.letterSave(jobId, doc, template),
  ),
  letterExport: write("letter_export", (req: ExportRequest<LetterDoc>) => api.letterExport(req)),
};

/**
 * The write with `after` run once it has succeeded, as part of it: `after` is the one of the render in
 * which the write was started, so what it does belongs to what was shown then (another job's document
 * may be shown by the time the answer comes).
 */
export function followedBy<Data, Variables, Result>(
  options: ReturnType<typeof write<Variables, Data>>,
  after: (data: Data, variables: Variables) => Result | Promise<Result>,
) {
  const run = options.mutationFn!;
  return mutationOptions<Result, Error, Variables, WriteContext>({
    mutationKey: options.mutationKey,
    mutationFn: async (variables, context) => after(await run(variables, context), variables),
    meta: options.meta,
  });
}
