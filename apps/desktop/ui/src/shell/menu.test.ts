import { describe, expect, test } from "vitest";

import type { JobSummary } from "../api/types";
import { jobWhereAndWhen, matchesText, menuEntries } from "./menuEntries";

describe("the command menu's entries", () => {
  const job = (id: number) => ({ id }) as JobSummary;
  const shown = (text: string, jobs: JobSummary[] = []) => menuEntries(text, jobs).map((entry) => entry.value);

  test.each([
    ["", ["go Discover", "go Pipeline", "go Documents", "go Companies", "go Profile", "go Settings", "Check for new jobs", "Add a job"]],
    ["Compan", ["go Companies"]],
    ["set", ["go Settings"]],
    // The Documents view answers to its name and to what it holds.
    ["documents", ["go Documents"]],
    ["cover", ["go Documents"]],
    ["resume", ["go Documents"]],
    ["  ADD  ", ["Add a job"]],
    ["go pro", ["go Profile"]],
    // A job's name matches none of the fixed entries: only what the search found is shown.
    ["Gamma", []],
  ])("%j lists %j", (text, values) => {
    expect(shown(text)).toEqual(values);
  });

  test("the jobs found come first, so the first entry is the first job", () => {
    expect(shown("Gamma", [job(3), job(4)])).toEqual(["job-3", "job-4"]);
    expect(shown("pipe", [job(7)])).toEqual(["job-7", "go Pipeline"]);
  });

  test("every typed word has to begin a word of the entry", () => {
    expect(matchesText(["Check for new jobs"], "new jo")).toBe(true);
    expect(matchesText(["Check for new jobs"], "ew")).toBe(false);
  });
});

describe("a job's line in the menu", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  const job = { location: " Berlin ", remote: false, posted_at: "2026-03-07T09:00:00Z", first_seen_at: "2026-03-10T08:00:00Z" };
  test.each([
    ["a place and the day it was posted", job, { place: "Berlin", when: "posted 3 days ago" }],
    ["the day it was found without a posting date", { ...job, posted_at: null }, { place: "Berlin", when: "found today" }],
    ["a remote job without a place", { ...job, location: "", remote: true }, { place: "Remote", when: "posted 3 days ago" }],
    ["no place at all", { ...job, location: "  " }, { place: "Location not listed", when: "posted 3 days ago" }],
  ])("%s", (_, shown, expected) => {
    expect(jobWhereAndWhen(shown, now)).toEqual(expected);
  });
});
