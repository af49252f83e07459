import { describe, expect, test } from "vitest";

import { postedCaption } from "./JobDetail";
import { trackPosition } from "./ProgressStepper";
import { ringGeometry } from "./ScoreRing";
import {
  atLimit,
  followSelection,
  listFilter,
  moveSelection,
  noMatchTitle,
  selectionAfterTriage,
  shownIds,
  unlistedJob,
} from "./triage";
import { barPercent, riskTitle, showsLegitimacy, verdictTag } from "./vocab";

describe("the list's filter", () => {
  test.each([
    ["inbox", "", false, { statuses: ["new"], query: null, remote_only: false, limit: 400 }],
    ["shortlist", "rust", true, { statuses: ["saved", "evaluated"], query: "rust", remote_only: true, limit: 400 }],
    ["all", " ", false, { statuses: null, query: " ", remote_only: false, limit: 400 }],
  ] as const)("%s with %j, remote %s", (tab, text, remote, filter) => {
    expect(listFilter(tab, text, remote)).toEqual(filter);
  });
});

describe("moving the selection", () => {
  const ids = [10, 20, 30];
  test.each([
    [10, 1, 20],
    [20, -1, 10],
    [30, 1, 30],
    [10, -1, 10],
    // A selection outside the list moves from the first place.
    [99, 1, 20],
    [null, 1, 20],
    [null, -1, 10],
  ])("from %s by %i selects %s", (from, step, to) => {
    expect(moveSelection(ids, from, step)).toBe(to);
  });

  test("an empty list selects nothing", () => {
    expect(moveSelection([], 10, 1)).toBeNull();
  });
});

describe("the selection after triage", () => {
  test.each([
    [[10, 20, 30], 10, 20],
    [[10, 20, 30], 20, 30],
    // The last job hands the selection to the one before it; the only job leaves nothing selected.
    [[10, 20, 30], 30, 20],
    [[10], 10, null],
    [[10, 20], 99, null],
  ])("in %j triaging %i selects %s", (ids, triaged, next) => {
    expect(selectionAfterTriage(ids, triaged)).toBe(next);
  });
});

describe("the selection follows the list shown", () => {
  test.each<[string, number[], number | null, number | null, boolean, number | null, boolean?]>([
    ["kept while the list shows it", [1, 2, 3], 2, null, false, 2],
    ["a job the filter hides gives way to the first shown", [5, 6], 2, null, false, 5],
    ["a filter that matches nothing leaves nothing selected", [], 2, null, false, null],
    ["nothing selected picks the first job", [4, 5], null, null, false, 4],
    ["a triage that emptied the selection waits for the next list", [4], null, null, true, null],
    ["the job opened from elsewhere stays, listed or not", [7, 8], 2, 2, false, 2],
    ["another hidden job does not", [7, 8], 3, 2, false, 7],
    // Scoring a new job moves it out of New; the detail keeps showing it until the filter changes.
    ["a job that left the list under the same filter stays", [7, 8], 3, null, false, 3, false],
    ["under the same filter nothing selected still picks the first", [7, 8], null, null, false, 7, false],
  ])("%s", (_, ids, selected, pinned, held, expected, filterChanged) => {
    expect(followSelection(ids, selected, pinned, held, filterChanged)).toBe(expected);
  });

  test.each<[string, number[], number | null, number | null, number[]]>([
    ["a listed job is shown in its place", [1, 2], 2, null, [1, 2]],
    ["a job the list does not hold is shown above it", [1, 2], 9, 9, [9, 1, 2]],
    ["also above an empty list", [], 9, 9, [9]],
    ["nothing selected adds nothing", [1], null, null, [1]],
  ])("%s", (_, ids, selected, unlisted, shown) => {
    expect(unlistedJob(ids, selected)).toBe(unlisted);
    expect(shownIds(ids, selected)).toEqual(shown);
  });

  // The keys act on the job the detail shows, wherever it was opened from.
  test("from a job shown above the list, J goes to the list's first row and a triage selects it", () => {
    const shown = shownIds([1, 2, 3], 9);
    expect(moveSelection(shown, 9, 1)).toBe(1);
    expect(moveSelection(shown, 9, -1)).toBe(9);
    expect(selectionAfterTriage(shown, 9)).toBe(1);
    expect(selectionAfterTriage(shownIds([], 9), 9)).toBeNull();
  });

  test.each([
    ["rust", false, "No jobs match “rust”"],
    ["  rust  ", true, "No jobs match “rust” among remote jobs"],
    ["", true, "No remote jobs here"],
  ])("an empty filtered list for %j (remote only %s) says %j", (text, remote, title) => {
    expect(noMatchTitle(text, remote)).toBe(title);
  });

  test("a list as long as its limit may stop short", () => {
    expect(atLimit(399)).toBe(false);
    expect(atLimit(400)).toBe(true);
  });
});

describe("the progress track", () => {
  test.each([
    ["new", null],
    ["saved", 0],
    ["evaluated", 1],
    ["applied", 2],
    ["responded", 3],
    ["assessment", 3],
    ["interview", 4],
    ["offer", 5],
    ["hired", 6],
    ["rejected", null],
    ["discarded", null],
    ["skip", null],
  ])("%s lights up to %s", (status, position) => {
    expect(trackPosition(status)).toBe(position);
  });
});

describe("the evaluation's vocabulary", () => {
  test.each([
    ["PASS", { label: "Clear", tone: "teal" }],
    ["FLAG", { label: "Check", tone: "amber" }],
    ["FAIL", { label: "Blocker", tone: "coral" }],
    ["pass", { label: "Blocker", tone: "coral" }],
    ["", { label: "Blocker", tone: "coral" }],
  ])("verdict %j is %j", (verdict, tag) => {
    expect(verdictTag(verdict)).toEqual(tag);
  });

  test.each([
    ["high", [], "This may be a ghost job", true],
    ["medium", [], "Some signs this posting may not be active", true],
    ["low", [], "Worth checking before you apply", false],
    ["low", ["Salary missing"], "Worth checking before you apply", true],
    ["unknown", [], "Worth checking before you apply", true],
  ])("risk %j with flags %j: %j, shown %s", (risk, flags, title, shown) => {
    expect(riskTitle(risk)).toBe(title);
    expect(showsLegitimacy(risk, flags)).toBe(shown);
  });

  test.each([
    [-5, 0],
    [42.4, 42.4],
    [130, 100],
    [null, 0],
  ])("a score of %s draws a bar of %s %", (score, width) => {
    expect(barPercent(score)).toBe(width);
  });
});

describe("the score ring", () => {
  test("covers three quarters of the circle, filled by the clamped score", () => {
    const full = ringGeometry(104, 100);
    expect(full.radius).toBe(47.5);
    expect(full.arc).toBeCloseTo(0.75 * 2 * Math.PI * 47.5);
    expect(full.value).toBeCloseTo(full.arc);
    expect(ringGeometry(104, 50).value).toBeCloseTo(full.arc / 2);
    expect(ringGeometry(104, 150).value).toBeCloseTo(full.arc);
    expect(ringGeometry(104, null).value).toBe(0);
    expect(ringGeometry(88, -3).value).toBe(0);
  });
});

describe("the posting caption", () => {
  const now = Date.parse("2026-03-10T12:00:00Z");
  test.each([
    [{ posted_at: "2026-03-10T08:00:00Z", first_seen_at: "2026-03-01T00:00:00Z", source: "greenhouse" }, "Posted today on Greenhouse"],
    [{ posted_at: null, first_seen_at: "2026-03-07T12:00:00Z", source: "remoteok" }, "Found 3 days ago on Remote OK"],
    // A job the user added was found nowhere: the caption says who added it.
    [{ posted_at: null, first_seen_at: "2026-03-09T12:00:00Z", source: "manual" }, "Added by you yesterday"],
    [{ posted_at: "2026-03-10T08:00:00Z", first_seen_at: "2026-03-10T09:00:00Z", source: "manual" }, "Posted today, added by you"],
    [{ posted_at: "2026-02-01T12:00:00Z", first_seen_at: "2026-03-01T00:00:00Z", source: "newboard" }, "Posted 1 mo ago on newboard"],
  ])("%j reads %j", (job, caption) => {
    expect(postedCaption(job, now)).toBe(caption);
  });
});
