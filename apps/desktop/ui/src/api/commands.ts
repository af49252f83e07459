// The command map: one method per back-end command the page calls, with the arguments each sends.
// Top-level argument keys are lower camel case; objects nested inside keep the back end's keys.
import type {
  AtsReport,
  LetterDoc,
  LetterRendered,
  LetterState,
  Proposal,
  ResumeDoc,
  ResumeExportResult,
  ResumeState,
} from "./documents";
import { invoke } from "./transport";
import type {
  AiSettings,
  Board,
  DetectedBoard,
  EvaluationView,
  ExportRequest,
  Job,
  JobFilter,
  JobSummary,
  LlmConfig,
  ManualJob,
  PipelineCount,
  Profile,
  ProviderInfo,
  Rendered,
  ScanSummary,
  SeedBoard,
  Status,
  Template,
  TokenUsage,
} from "./types";

/** The back end refuses a filter without both switches, so every filter carries them. */
export function completeFilter(filter: JobFilter): JobFilter {
  return { ...filter, remote_only: filter.remote_only ?? false, starred_only: filter.starred_only ?? false };
}

export const api = {
  listJobs: (filter: JobFilter) => invoke<JobSummary[]>("list_jobs", { filter: completeFilter(filter) }),
  getJob: (id: number) => invoke<Job>("get_job", { id }),
  setStatus: (id: number, status: Status, note?: string) => invoke<null>("set_status", { id, status, note }),
  setStarred: (id: number, starred: boolean) => invoke<null>("set_starred", { id, starred }),
  setNotes: (id: number, notes: string) => invoke<null>("set_notes", { id, notes }),
  pipelineCounts: () => invoke<PipelineCount[]>("pipeline_counts"),
  addJobManual: (job: ManualJob) => invoke<number>("add_job_manual", { job }),
  providers: () => invoke<ProviderInfo[]>("providers"),
  seedBoards: () => invoke<SeedBoard[]>("seed_boards"),
  listBoards: () => invoke<Board[]>("list_boards"),
  detectBoard: (url: string) => invoke<DetectedBoard | null>("detect_board", { url }),
  addBoard: (provider: string, slug: string, company: string) =>
    invoke<number>("add_board", { provider, slug, company }),
  removeBoard: (id: number) => invoke<null>("remove_board", { id }),
  setBoardEnabled: (id: number, enabled: boolean) => invoke<null>("set_board_enabled", { id, enabled }),
  scanAll: () => invoke<ScanSummary>("scan_all"),
  sourceKeyStatus: () => invoke<{ adzuna: boolean }>("source_key_status"),
  saveAdzunaKey: (appId: string, appKey: string) => invoke<null>("save_adzuna_key", { appId, appKey }),
  deleteAdzunaKey: () => invoke<null>("delete_adzuna_key"),
  getProfile: () => invoke<Profile>("get_profile"),
  saveProfile: (profile: Profile) => invoke<number>("save_profile", { profile }),
  importResume: (source: { path: string } | { text: string }) => invoke<Profile>("import_resume", source),
  getAiSettings: () => invoke<AiSettings>("get_ai_settings"),
  saveAiSettings: (config: LlmConfig, apiKey?: string) =>
    invoke<null>("save_ai_settings", { config, apiKey: apiKey ? apiKey : undefined }),
  deleteApiKey: (provider: string) => invoke<null>("delete_api_key", { provider }),
  latestEvaluation: (jobId: number) => invoke<EvaluationView | null>("latest_evaluation", { jobId }),
  evaluateJob: (jobId: number) => invoke<EvaluationView>("evaluate_job", { jobId }),
  tokenUsage: () => invoke<TokenUsage[]>("token_usage"),
  resumeLoad: (jobId: number | null) => invoke<ResumeState>("resume_load", { jobId }),
  resumeRender: (doc: ResumeDoc, template: Template) => invoke<Rendered>("resume_render", { doc, template }),
  resumeTailor: (jobId: number) => invoke<Proposal>("resume_tailor", { jobId }),
  resumeSave: (jobId: number | null, doc: ResumeDoc, template: Template) =>
    invoke<number>("resume_save", { jobId, doc, template }),
  resumeExport: (req: ExportRequest<ResumeDoc>) => invoke<ResumeExportResult>("resume_export", { req }),
  resumeAts: (jobId: number | null, doc: ResumeDoc, template: Template) =>
    invoke<AtsReport>("resume_ats", { jobId, doc, template }),
  letterLoad: (jobId: number) => invoke<LetterState>("letter_load", { jobId }),
  letterWrite: (jobId: number) => invoke<LetterState>("letter_write", { jobId }),
  letterRender: (jobId: number, doc: LetterDoc, template: Template) =>
    invoke<LetterRendered>("letter_render", { jobId, doc, template }),
  letterSave: (jobId: number, doc: LetterDoc, template: Template) =>
    invoke<number>("letter_save", { jobId, doc, template }),
  letterExport: (req: ExportRequest<LetterDoc>) => invoke<string>("letter_export", { req }),
};

export type Api = typeof api;
