// The records the back end sends and takes, with its own snake_case keys.

export type Status =
  | "new"
  | "saved"
  | "evaluated"
  | "applied"
  | "responded"
  | "assessment"
  | "interview"
  | "offer"
  | "hired"
  | "rejected"
  | "discarded"
  | "skip";

export interface Salary {
  min?: number | null;
  max?: number | null;
  currency?: string | null;
  period?: string | null;
}

export interface JobSummary {
  id: number;
  company: string;
  title: string;
  location: string;
  remote: boolean;
  source: string;
  url: string;
  salary?: Salary | null;
  posted_at?: string | null;
  first_seen_at: string;
  status: Status;
  starred: boolean;
  score?: number | null;
  band?: string | null;
}

export interface Job extends JobSummary {
  dedup_key: string;
  board?: string | null;
  employment_type?: string | null;
  department?: string | null;
  description: string;
  last_seen_at: string;
  liveness: string;
  status_at: string;
  notes: string;
}

export interface JobFilter {
  statuses?: Status[] | null;
  query?: string | null;
  remote_only?: boolean;
  starred_only?: boolean;
  min_score?: number;
  limit?: number;
}

export interface PipelineCount {
  status: Status;
  count: number;
}

export interface ManualJob {
  url: string;
  company: string;
  title: string;
  location: string;
  description: string;
}

export interface ProviderInfo {
  id: string;
  name: string;
  kind: "board" | "search";
  example: string;
  coverage: string;
  place: boolean;
  needs_key: string | null;
}

export interface Board {
  id: number;
  provider: string;
  slug: string;
  company: string;
  enabled: boolean;
  last_run_at?: string | null;
  last_error?: string | null;
  last_count?: number | null;
}

export interface SeedBoard {
  provider: string;
  slug: string;
  company: string;
}

export interface DetectedBoard {
  provider: string;
  slug: string;
}

export interface ScanSummary {
  boards: number;
  fetched: number;
  new_jobs: number;
  errors: number;
}

export interface ScanProgress {
  done: number;
  total: number;
  company?: string;
  found?: number;
  error?: string | null;
}

export interface Experience {
  company: string;
  title: string;
  location: string;
  start: string;
  end: string;
  highlights: string[];
}

export interface Education {
  institution: string;
  degree: string;
  start: string;
  end: string;
}

export interface Language {
  name: string;
  level: string;
}

export interface Profile {
  name: string;
  email: string;
  headline: string;
  location: string;
  summary: string;
  links: string[];
  skills: string[];
  experience: Experience[];
  education: Education[];
  languages: Language[];
  preferences?: unknown;
}

export interface LlmConfig {
  provider: string;
  model: string;
  base_url?: string | null;
  effort?: string | null;
}

/** What the last AI call said of the stored settings: the provider answered, refused the key, or could not be reached. */
export type AiCheck = "working" | "key_refused" | "unreachable";

export interface AiSettings {
  config: LlmConfig | null;
  keys: [string, boolean][];
  /** None before the first call made with the settings as saved. */
  check: AiCheck | null;
}

export type Verdict = "PASS" | "FLAG" | "FAIL";

export interface Gate {
  verdict: Verdict | string;
  note: string;
}

export interface Dimension {
  score: number;
  rationale: string;
}

export interface Evaluation {
  summary: string;
  gates: { eligibility: Gate; language: Gate; location: Gate };
  dimensions: { technical: Dimension; experience: Dimension; behavioral: Dimension; career: Dimension };
  strengths: string[];
  gaps: string[];
  red_flags: string[];
  legitimacy: { risk: "low" | "medium" | "high" | string; signals: string[] };
  keywords: string[];
}

export interface StoredEvaluation {
  id: number;
  job_id: number;
  score: number | null;
  band: string;
  payload: unknown;
  model: string;
  input_tokens: number;
  output_tokens: number;
  created_at: string;
}

export interface EvaluationView {
  stored: StoredEvaluation;
  evaluation?: Evaluation | null;
}

export interface TokenUsage {
  model: string;
  calls: number;
  input_tokens: number;
  output_tokens: number;
}

export interface Issue {
  path: string;
  severity: "block" | "warn" | string;
  message: string;
}

export type Template = "clean" | "modern";

/** A document as the editors hold it: the back end's JSON, passed through unchanged. */
export type DocJson = Record<string, unknown>;

export interface Rendered {
  pages: string[];
  issues: Issue[];
  /** The address of each page as a PNG image, below the window's origin, for the preview; empty when none could be made. */
  images?: string[];
}

export interface ExportRequest<D = DocJson> {
  job_id: number | null;
  doc: D;
  template: Template;
  path: string;
}
