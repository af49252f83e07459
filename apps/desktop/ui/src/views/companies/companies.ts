// The pure rules of the Companies view: link detection, the search form and the board status lines.
import type { Board, ProviderInfo, SeedBoard } from "../../api/types";
import { relativeDate } from "../../kit/format";

/** Only https links are sent for detection. */
export function detectable(link: string): boolean {
  return link.startsWith("https://");
}

export const ADZUNA_COUNTRIES: { code: string; name: string }[] = [
  { code: "us", name: "United States" },
  { code: "gb", name: "United Kingdom" },
  { code: "in", name: "India" },
  { code: "de", name: "Germany" },
  { code: "nl", name: "Netherlands" },
  { code: "fr", name: "France" },
  { code: "at", name: "Austria" },
  { code: "be", name: "Belgium" },
  { code: "ch", name: "Switzerland" },
  { code: "es", name: "Spain" },
  { code: "it", name: "Italy" },
  { code: "pl", name: "Poland" },
  { code: "ca", name: "Canada" },
  { code: "au", name: "Australia" },
  { code: "nz", name: "New Zealand" },
  { code: "sg", name: "Singapore" },
  { code: "za", name: "South Africa" },
  { code: "br", name: "Brazil" },
  { code: "mx", name: "Mexico" },
];

export const DEFAULT_COUNTRY = "in";
export const DEFAULT_SEARCH_PROVIDER = "remotive";

export const SOURCE_NOTES: Record<string, string> = {
  remotive: "Jobs link back to Remotive, as their terms require.",
  remoteok: "Jobs link back to Remote OK, as their terms require.",
};

export const ADZUNA_SIGNUP = "https://developer.adzuna.com/signup";

/** The search providers, in the order the back end lists them. */
export function searchProviders(rows: ProviderInfo[] | undefined): ProviderInfo[] {
  return (rows ?? []).filter((row) => row.kind === "search");
}

/** Whether the provider's fields give way to the Adzuna key card. */
export function needsAdzunaKey(provider: ProviderInfo, adzunaStored: boolean | undefined): boolean {
  return provider.needs_key === "Adzuna" && adzunaStored === false;
}

/** The coverage line under the provider pills, with the source's note where it has one. */
export function coverageLine(provider: ProviderInfo): string {
  const note = SOURCE_NOTES[provider.id];
  return note ? `${provider.coverage}. ${note}` : `${provider.coverage}.`;
}

/** The keywords and place fields never hold the first "@" typed or pasted into them. */
export function withoutAt(text: string): string {
  const at = text.indexOf("@");
  return at < 0 ? text : text.slice(0, at) + text.slice(at + 1);
}

/** The placeholders taken from a provider's example value ("in:data engineer @ Pune"). */
export function examplePlaceholders(example: string): { keywords: string; place: string } {
  const at = example.indexOf("@");
  const before = at < 0 ? example : example.slice(0, at);
  const place = at < 0 ? "" : example.slice(at + 1).trim();
  return { keywords: before.replace(/^[a-z]{2}:/, "").trim(), place };
}

export function countryName(code: string): string | undefined {
  return ADZUNA_COUNTRIES.find((country) => country.code === code)?.name;
}

/** The board value and the label of a search, or none when there are no keywords. */
export function searchBoard(
  provider: ProviderInfo,
  keywords: string,
  place: string,
  country: string,
): { value: string; label: string } | null {
  const k = keywords.trim();
  if (!k) return null;
  const p = provider.place ? place.trim() : "";
  const adzuna = provider.id === "adzuna";
  let value = adzuna ? `${country}:${k}` : k;
  if (p) value += ` @ ${p}`;
  const parts = [p, adzuna ? countryName(country) ?? "" : ""].filter((part) => part !== "");
  const label = `${provider.name}: ${k}${parts.length > 0 ? ` in ${parts.join(", ")}` : ""}`;
  return { value, label };
}

export type BoardTone = "error" | "warn" | "idle" | "ok";

export interface BoardStatus {
  text: string;
  tone: BoardTone;
  /** The source's own words for a failed check, shown under the text. */
  detail?: string;
}

/**
 * The line under a followed board: its last check's outcome, first match wins. A saved search
 * (`search`) is no company's board: it cannot have moved, and no results means the keywords matched
 * nothing. A failed check reads as a sentence first, with the source's words under it.
 */
export function boardStatus(board: Board, now: number = Date.now(), search = false): BoardStatus {
  if (board.last_error) {
    const detail = board.last_error;
    if (!search && detail.includes("404"))
      return { text: "Board not found. The company may have moved to another hiring system.", tone: "error", detail };
    return {
      text: search
        ? "Couldn't reach it at the last check. Kestrune tries again at the next one."
        : "Couldn't reach it at the last check. Kestrune tries again at the next one; if this lasts, check the link.",
      tone: "error",
      detail,
    };
  }
  if (!board.last_run_at) return { text: "Not checked yet", tone: "idle" };
  if (board.last_count === 0)
    return search
      ? { text: "No matching jobs right now. If this lasts, try broader keywords.", tone: "warn" }
      : { text: "No open roles. If this lasts, the company may have moved its job board.", tone: "warn" };
  const count = board.last_count ?? 0;
  return {
    text: `${count} open ${count === 1 ? "role" : "roles"}, checked ${relativeDate(board.last_run_at, now).toLowerCase()}`,
    tone: "ok",
  };
}

/** The ids of the search providers, whose boards are saved searches. */
export function searchProviderIds(rows: ProviderInfo[] | undefined): Set<string> {
  return new Set(searchProviders(rows).map((row) => row.id));
}

/** The suggestions whose company contains the filter text, ignoring case. */
export function filterSeeds(seeds: SeedBoard[] | undefined, filter: string): SeedBoard[] {
  const needle = filter.toLowerCase();
  return (seeds ?? []).filter((seed) => seed.company.toLowerCase().includes(needle));
}

/** The "{provider}:{slug}" keys of the followed boards, to mark followed suggestions. */
export function followedKeys(boards: Board[] | undefined): Set<string> {
  return new Set((boards ?? []).map((board) => `${board.provider}:${board.slug}`));
}
