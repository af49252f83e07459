// The profile draft: the editable copy of the stored profile and the text forms of its list fields.
import type { Experience, Language, Profile } from "../../api/types";

export interface Preferences {
  target_roles: string[];
  locations: string[];
  remote_ok: boolean;
  relocation_ok: boolean;
  salary_floor: number | null;
  salary_currency: string;
  work_authorization: string;
  needs_sponsorship: boolean;
  career_goals: string[];
  energizing: string[];
  draining: string[];
  deal_breakers: string[];
}

export interface ProfileDraft extends Profile {
  preferences: Preferences;
}

export const EMPTY_PREFERENCES: Preferences = {
  target_roles: [],
  locations: [],
  remote_ok: false,
  relocation_ok: false,
  salary_floor: null,
  salary_currency: "",
  work_authorization: "",
  needs_sponsorship: false,
  career_goals: [],
  energizing: [],
  draining: [],
  deal_breakers: [],
};

/**
 * The draft made from a profile as it arrived. The back end always sends every field; the defaults
 * only stand in for members a profile lacks, and members the form does not know pass through.
 */
export function toDraft(profile: Profile): ProfileDraft {
  const preferences = (profile.preferences ?? {}) as Partial<Preferences>;
  return {
    ...profile,
    preferences: { ...EMPTY_PREFERENCES, ...preferences },
  };
}

/** Whether the draft differs from the stored profile, compared as JSON text. */
export function isDirty(draft: ProfileDraft, stored: Profile | undefined): boolean {
  if (!stored) return false;
  return JSON.stringify(draft) !== JSON.stringify(toDraft(stored));
}

export type ListMode = "comma" | "lines";

/** A list field's text: items joined by ", " or one per line. */
export function joinList(items: string[], mode: ListMode): string {
  return items.join(mode === "comma" ? ", " : "\n");
}

/** A list field's items: split at commas or line breaks, each trimmed, empty parts dropped. */
export function splitList(text: string, mode: ListMode): string[] {
  return text
    .split(mode === "comma" ? "," : /\r?\n/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

/** One line per language: "name, level", or the name alone without a level. */
export function languagesText(languages: Language[]): string {
  return languages.map((language) => (language.level ? `${language.name}, ${language.level}` : language.name)).join("\n");
}

/** Each non-empty line is a language: the name before the first comma, the level after it. */
export function parseLanguages(text: string): Language[] {
  const out: Language[] = [];
  for (const raw of text.split(/\r?\n/)) {
    const line = raw.trim();
    if (!line) continue;
    const comma = line.indexOf(",");
    if (comma < 0) out.push({ name: line, level: "" });
    else out.push({ name: line.slice(0, comma).trim(), level: line.slice(comma + 1).trim() });
  }
  return out;
}

/** The minimum salary as typed: empty gives null, anything else its number. */
export function parseSalary(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

export function emptyRole(): Experience {
  return { company: "", title: "", location: "", start: "", end: "", highlights: [] };
}

/** The paste area's text is long enough to read once it has 200 characters after trimming. */
export const MIN_PASTE = 200;

export function canReadPaste(text: string): boolean {
  return text.trim().length >= MIN_PASTE;
}

export const RESUME_FILTERS = [{ name: "Resume", extensions: ["pdf", "txt", "md"] }];
