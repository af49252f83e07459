import { describe, expect, it } from "vitest";

import type { Board, ProviderInfo } from "../../api/types";
import {
  ADZUNA_COUNTRIES,
  boardStatus,
  type BoardStatus,
  coverageLine,
  detectable,
  examplePlaceholders,
  filterSeeds,
  followedKeys,
  needsAdzunaKey,
  searchBoard,
  searchProviderIds,
  searchProviders,
  withoutAt,
} from "./companies";

function provider(id: string, kind: "board" | "search", extra: Partial<ProviderInfo> = {}): ProviderInfo {
  return { id, name: id, kind, example: "", coverage: "Everywhere", place: false, needs_key: null, ...extra };
}

const remotive = provider("remotive", "search", { name: "Remotive", example: "designer", coverage: "Remote jobs worldwide" });
const adzuna = provider("adzuna", "search", {
  name: "Adzuna",
  example: "gb:data engineer @ London",
  place: true,
  needs_key: "Adzuna",
});
const himalayas = provider("himalayas", "search", { name: "Himalayas", place: true, example: "rust @ Europe" });

describe("link detection", () => {
  it.each([
    ["https://boards.greenhouse.io/acme", true],
    ["http://boards.greenhouse.io/acme", false],
    ["boards.greenhouse.io/acme", false],
    ["https:/", false],
    ["HTTPS://boards.greenhouse.io/acme", false],
    ["", false],
  ])("%s is sent: %s", (link, sent) => {
    expect(detectable(link)).toBe(sent);
  });
});

describe("search form", () => {
  it("lists the search providers in the order returned", () => {
    const rows = [provider("greenhouse", "board"), remotive, provider("lever", "board"), adzuna, himalayas];
    expect(searchProviders(rows).map((row) => row.id)).toEqual(["remotive", "adzuna", "himalayas"]);
    expect(searchProviders(undefined)).toEqual([]);
  });

  it("offers the nineteen Adzuna countries, India among them", () => {
    expect(ADZUNA_COUNTRIES).toHaveLength(19);
    expect(ADZUNA_COUNTRIES[0]).toEqual({ code: "us", name: "United States" });
    expect(ADZUNA_COUNTRIES.find((country) => country.code === "in")?.name).toBe("India");
  });

  it("shows the key card only for Adzuna without a stored key", () => {
    expect(needsAdzunaKey(adzuna, false)).toBe(true);
    expect(needsAdzunaKey(adzuna, true)).toBe(false);
    expect(needsAdzunaKey(adzuna, undefined)).toBe(false);
    expect(needsAdzunaKey(remotive, false)).toBe(false);
  });

  it("adds the source note after the coverage line", () => {
    expect(coverageLine(remotive)).toBe("Remote jobs worldwide. Jobs link back to Remotive, as their terms require.");
    expect(coverageLine(himalayas)).toBe("Everywhere.");
  });

  it.each([
    ["data@ engineer", "data engineer"],
    ["a@b@c", "ab@c"],
    ["plain", "plain"],
  ])("removes the first @ of %s", (typed, kept) => {
    expect(withoutAt(typed)).toBe(kept);
  });

  it.each([
    ["gb:data engineer @ London", "data engineer", "London"],
    ["designer", "designer", ""],
    ["rust@ Europe ", "rust", "Europe"],
    ["GB:rust", "GB:rust", ""],
  ])("placeholders of %s", (example, keywords, place) => {
    expect(examplePlaceholders(example)).toEqual({ keywords, place });
  });

  it.each<[ProviderInfo, string, string, string, { value: string; label: string } | null]>([
    [remotive, "designer", "", "in", { value: "designer", label: "Remotive: designer" }],
    [remotive, " designer ", "Berlin", "in", { value: "designer", label: "Remotive: designer" }],
    [adzuna, " data engineer ", " Pune ", "in", { value: "in:data engineer @ Pune", label: "Adzuna: data engineer in Pune, India" }],
    [adzuna, "nurse", "", "gb", { value: "gb:nurse", label: "Adzuna: nurse in United Kingdom" }],
    [himalayas, "rust", "Europe", "in", { value: "rust @ Europe", label: "Himalayas: rust in Europe" }],
    [himalayas, "   ", "Europe", "in", null],
  ])("search value and label %#", (row, keywords, place, country, expected) => {
    expect(searchBoard(row, keywords, place, country)).toEqual(expected);
  });
});

describe("board status line", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const base: Board = { id: 1, provider: "greenhouse", slug: "acme", company: "Acme", enabled: true };
  const unreachable = "Couldn't reach it at the last check. Kestrune tries again at the next one; if this lasts, check the link.";

  it.each<[Partial<Board>, BoardStatus]>([
    // A failed check is a sentence first; the source's words stay, under it.
    [
      { last_error: "HTTP 404 Not Found", last_run_at: "2026-03-10T10:00:00Z", last_count: 3 },
      { text: "Board not found. The company may have moved to another hiring system.", tone: "error", detail: "HTTP 404 Not Found" },
    ],
    [{ last_error: "timed out" }, { text: unreachable, tone: "error", detail: "timed out" }],
    [
      { last_error: "error sending request for url (https://boards-api.greenhouse.io/v1/boards/acme/jobs): connection refused" },
      {
        text: unreachable,
        tone: "error",
        detail: "error sending request for url (https://boards-api.greenhouse.io/v1/boards/acme/jobs): connection refused",
      },
    ],
    [{}, { text: "Not checked yet", tone: "idle" }],
    [{ last_run_at: "2026-03-10T10:00:00Z", last_count: 0 }, { text: "No open roles. If this lasts, the company may have moved its job board.", tone: "warn" }],
    [{ last_run_at: "2026-03-10T10:00:00Z", last_count: 1 }, { text: "1 open role, checked today", tone: "ok" }],
    [{ last_run_at: "2026-03-08T10:00:00Z", last_count: 12 }, { text: "12 open roles, checked 2 days ago", tone: "ok" }],
  ])("%j", (fields, status) => {
    expect(boardStatus({ ...base, ...fields }, now)).toEqual(status);
  });

  // A saved search has no company behind it: its empty answer and its failures say so.
  const search: Board = { id: 2, provider: "remotive", slug: "designer", company: "Remotive: designer", enabled: true };
  it.each<[Partial<Board>, BoardStatus]>([
    [{ last_run_at: "2026-03-10T10:00:00Z", last_count: 0 }, { text: "No matching jobs right now. If this lasts, try broader keywords.", tone: "warn" }],
    [
      { last_error: "HTTP 404 Not Found" },
      { text: "Couldn't reach it at the last check. Kestrune tries again at the next one.", tone: "error", detail: "HTTP 404 Not Found" },
    ],
    [{ last_run_at: "2026-03-08T10:00:00Z", last_count: 12 }, { text: "12 open roles, checked 2 days ago", tone: "ok" }],
  ])("search %j", (fields, status) => {
    expect(boardStatus({ ...search, ...fields }, now, true)).toEqual(status);
  });

  it("knows the searches by their provider's kind", () => {
    expect([...searchProviderIds([remotive, provider("greenhouse", "board"), adzuna])]).toEqual(["remotive", "adzuna"]);
  });
});

describe("suggestions", () => {
  const seeds = [
    { provider: "greenhouse", slug: "acme", company: "Acme" },
    { provider: "lever", slug: "globex", company: "Globex" },
  ];

  it("match the filter ignoring case", () => {
    expect(filterSeeds(seeds, "ACME").map((seed) => seed.slug)).toEqual(["acme"]);
    expect(filterSeeds(seeds, "")).toHaveLength(2);
  });

  it("are marked followed by provider and slug", () => {
    const followed = followedKeys([{ id: 1, provider: "lever", slug: "globex", company: "G", enabled: false }]);
    expect(followed.has("lever:globex")).toBe(true);
    expect(followed.has("greenhouse:globex")).toBe(false);
  });
});
