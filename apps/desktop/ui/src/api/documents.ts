// The records of the resume and cover-letter commands, with the back end's snake_case keys.
import type { Issue, Template } from "./types";

export interface ResumeRole {
  company: string;
  title: string;
  location: string;
  start: string;
  end: string;
  bullets: string[];
}

export interface ResumeEducation {
  institution: string;
  degree: string;
  start: string;
  end: string;
}

export interface ResumeDoc {
  name: string;
  headline: string;
  contact: string[];
  summary: string;
  experience: ResumeRole[];
  education: ResumeEducation[];
  skills: string[];
  languages: string[];
  paper: string;
}

/** What the profile alone decides at the top of a resume or a letter. */
export interface ProfileHeader {
  name: string;
  contact: string[];
}

export interface ResumeState {
  doc: ResumeDoc;
  template: Template;
  saved_at: string | null;
  exported_to: string | null;
  /** The header the profile gives now; none when the profile could not be read. */
  profile_header?: ProfileHeader | null;
  /** The header the profile gave when the stored version was saved; none when that is not known. */
  profile_header_at_save?: ProfileHeader | null;
}

export interface BulletChange {
  source_index: number;
  original: string;
  proposed: string;
  issues: Issue[];
}

export interface RoleChange {
  role_index: number;
  company: string;
  title: string;
  bullets: BulletChange[];
  /** The profile highlights the plan left out, as [index, text] pairs. */
  omitted: [number, string][];
}

export interface Proposal {
  summary_original: string;
  summary_proposed: string;
  summary_issues: Issue[];
  roles: RoleChange[];
  skills_proposed: string[];
  skill_issues: Issue[];
  rationale: string;
  doc: ResumeDoc;
}

export interface KeywordHit {
  keyword: string;
  found: boolean;
}

export interface AtsReport {
  pages: number;
  extracted_chars: number;
  name_found: boolean;
  missing_sections: string[];
  companies_in_order: boolean;
  keywords: KeywordHit[];
  coverage: number;
  problems: string[];
}

export interface ResumeExportResult {
  path: string;
  ats: AtsReport;
}

export interface LetterDoc {
  name: string;
  contact: string[];
  date: string;
  recipient: string[];
  subject: string;
  salutation: string;
  opening: string;
  highlights: string[];
  body: string[];
  closing: string;
  signature: string;
  paper: string;
  lang: string;
}

export interface Requirement {
  requirement: string;
  status: string;
  evidence: string;
}

export interface Finding {
  area: string;
  quote: string;
  problem: string;
  suggestion: string;
}

export interface Review {
  verdict: string;
  overall: string;
  findings: Finding[];
}

export interface LetterNotes {
  requirements: Requirement[];
  review: Review;
  changes: string[];
  declined: string[];
  written_at: string;
  model: string;
}

export interface LetterState {
  doc: LetterDoc;
  template: Template;
  notes: LetterNotes | null;
  saved_at: string | null;
  exported_to: string | null;
  fit_warning: string | null;
  /** The header the profile gives now; none when the profile could not be read. */
  profile_header?: ProfileHeader | null;
  /** The header the profile gave when the stored letter was saved; none when that is not known. */
  profile_header_at_save?: ProfileHeader | null;
}

export interface LetterRendered {
  pages: string[];
  issues: Issue[];
  words: number;
  /** The address of each page as a PNG image, below the window's origin, for the preview; empty when none could be made. */
  images?: string[];
}

/** The payload of "letter://progress". */
export interface LetterProgress {
  job_id: number;
  stage: string;
}
