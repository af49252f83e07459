// The shared query cache: its defaults, the key of every cached command result and each query's
// options. A key is an array; refreshing a key invalidates every query whose key begins with it. The
// writes, and the keys each refreshes, are in writes.ts.
import { MutationCache, QueryClient, queryOptions } from "@tanstack/react-query";

import { api } from "./commands";
import { StoppedWaiting } from "./errors";
import type { WriteContext } from "./writes";
import type { JobFilter, Status } from "./types";

/** A result is fresh this long; views shown again after it refetch. */
export const FRESH_MS = 15_000;
/** The sidebar's counts are refetched this often. */
export const COUNTS_REFRESH_MS = 30_000;
/** The command menu fetches at most this many jobs, once this many characters are typed. */
export const PALETTE_LIMIT = 8;
export const PALETTE_MIN_CHARS = 2;
export const DISCOVER_LIMIT = 400;
export const PIPELINE_LIMIT = 2000;
export const DOCUMENT_PICKER_LIMIT = 300;

/** Every status but "new": the columns of the pipeline board. */
export const PIPELINE_STATUSES: Status[] = [
  "saved",
  "evaluated",
  "applied",
  "responded",
  "assessment",
  "interview",
  "offer",
  "hired",
  "rejected",
  "discarded",
  "skip",
];
export const DOCUMENT_STATUSES: Status[] = [
  "saved",
  "evaluated",
  "applied",
  "responded",
  "assessment",
  "interview",
  "offer",
];

/** What the cache does about a write that failed: the page shows it (shared/toasts). */
export interface WriteFailures {
  onWriteFailed?: (error: unknown, context: WriteContext | undefined) => void;
}

/**
 * The shared cache. Every write goes through its mutation cache: a write that succeeded refreshes the
 * reads it names (api/writes), and one that failed is handed to `onWriteFailed`, the page's one path
 * for failures, unless the user stopped waiting for it.
 */
export function createQueryClient({ onWriteFailed }: WriteFailures = {}): QueryClient {
  return new QueryClient({
    mutationCache: new MutationCache({
      onSuccess: (_data, variables, _context, mutation, { client }) =>
        Promise.all(
          (mutation.meta?.refreshes?.(variables) ?? []).map((queryKey) => client.invalidateQueries({ queryKey })),
        ),
      onError: (error, _variables, context, mutation) => {
        if (error instanceof StoppedWaiting || mutation.meta?.quiet) return;
        onWriteFailed?.(error, context as WriteContext | undefined);
      },
    }),
    defaultOptions: {
      queries: { staleTime: FRESH_MS, refetchOnWindowFocus: false, retry: false },
      mutations: { retry: false },
    },
  });
}

export const keys = {
  pipelineCounts: () => ["pipeline-counts"] as const,
  /** Every search of the command menu. */
  paletteSearches: () => ["palette-jobs"] as const,
  paletteJobs: (text: string) => ["palette-jobs", text] as const,
  /** Every list of jobs: Discover's, the pipeline's, the document picker's. */
  jobLists: () => ["jobs"] as const,
  jobs: (filter: JobFilter) => ["jobs", filter] as const,
  anyJobs: () => ["jobs", "any"] as const,
  job: (id: number) => ["job", id] as const,
  evaluation: (id: number) => ["evaluation", id] as const,
  pipelineJobs: () => ["jobs", "pipeline"] as const,
  boards: () => ["boards"] as const,
  seeds: () => ["seeds"] as const,
  providers: () => ["providers"] as const,
  sourceKeys: () => ["source-keys"] as const,
  detect: (link: string) => ["detect", link] as const,
  documentPicker: () => ["jobs", "document-picker"] as const,
  profile: () => ["profile"] as const,
  aiSettings: () => ["ai-settings"] as const,
  usage: () => ["usage"] as const,
  resume: (jobId: number | null) => ["resume", jobId] as const,
  letter: (jobId: number) => ["letter", jobId] as const,
};

export const queries = {
  pipelineCounts: () =>
    queryOptions({
      queryKey: keys.pipelineCounts(),
      queryFn: api.pipelineCounts,
      refetchInterval: COUNTS_REFRESH_MS,
    }),
  /** Jobs for the command menu: only while it is open and more than one character is typed. */
  paletteJobs: (text: string, menuOpen: boolean) =>
    queryOptions({
      queryKey: keys.paletteJobs(text),
      queryFn: () => api.listJobs({ query: text, limit: PALETTE_LIMIT }),
      enabled: menuOpen && text.trim().length >= PALETTE_MIN_CHARS,
    }),
  jobs: (filter: JobFilter) => queryOptions({ queryKey: keys.jobs(filter), queryFn: () => api.listJobs(filter) }),
  anyJobs: () => queryOptions({ queryKey: keys.anyJobs(), queryFn: () => api.listJobs({ limit: 1 }) }),
  job: (id: number) => queryOptions({ queryKey: keys.job(id), queryFn: () => api.getJob(id) }),
  evaluation: (id: number) =>
    queryOptions({ queryKey: keys.evaluation(id), queryFn: () => api.latestEvaluation(id) }),
  pipelineJobs: () =>
    queryOptions({
      queryKey: keys.pipelineJobs(),
      queryFn: () => api.listJobs({ statuses: PIPELINE_STATUSES, limit: PIPELINE_LIMIT }),
    }),
  boards: () => queryOptions({ queryKey: keys.boards(), queryFn: api.listBoards }),
  seeds: () => queryOptions({ queryKey: keys.seeds(), queryFn: api.seedBoards }),
  providers: () => queryOptions({ queryKey: keys.providers(), queryFn: api.providers }),
  sourceKeys: () => queryOptions({ queryKey: keys.sourceKeys(), queryFn: api.sourceKeyStatus }),
  /** Board detection for a pasted link: only while the link is an https one. */
  detect: (link: string) =>
    queryOptions({
      queryKey: keys.detect(link),
      queryFn: () => api.detectBoard(link),
      enabled: link.startsWith("https://"),
    }),
  documentPicker: () =>
    queryOptions({
      queryKey: keys.documentPicker(),
      queryFn: () => api.listJobs({ statuses: DOCUMENT_STATUSES, limit: DOCUMENT_PICKER_LIMIT }),
    }),
  profile: () => queryOptions({ queryKey: keys.profile(), queryFn: api.getProfile }),
  aiSettings: () => queryOptions({ queryKey: keys.aiSettings(), queryFn: api.getAiSettings }),
  usage: () => queryOptions({ queryKey: keys.usage(), queryFn: api.tokenUsage }),
  /**
   * A stored document for an editor: the base resume (`null`) or a job's. An editor shown again loads it
   * anew rather than from the cache, since its last showing may have saved a newer version.
   */
  resume: (jobId: number | null) =>
    queryOptions({ queryKey: keys.resume(jobId), queryFn: () => api.resumeLoad(jobId), staleTime: 0, gcTime: 0 }),
  letter: (jobId: number) =>
    queryOptions({ queryKey: keys.letter(jobId), queryFn: () => api.letterLoad(jobId), staleTime: 0, gcTime: 0 }),
};
