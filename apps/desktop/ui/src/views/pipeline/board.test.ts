import { QueryClient } from "@tanstack/react-query";
import { describe, expect, it, test } from "vitest";

import { keys } from "../../api/queries";
import type { JobSummary, Status } from "../../api/types";
import {
  boardCaption,
  COLUMNS,
  dropTarget,
  groupByStatus,
  MOVE_ANNOUNCEMENTS,
  moveToast,
  neighbourColumn,
  patchStatus,
  stagesCaption,
  stagesInSight,
  visibleCards,
} from "./board";

function job(id: number, status: Status, company = `Company ${id}`): JobSummary {
  return {
    id,
    company,
    title: "Engineer",
    location: "",
    remote: false,
    source: "greenhouse",
    url: `https://example.test/${id}`,
    first_seen_at: "2026-01-01T00:00:00+00:00",
    status,
    starred: false,
  };
}

describe("board columns", () => {
  it("are every status after new, the closed ones last", () => {
    expect(COLUMNS.map((column) => column.status)).toEqual([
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
    ]);
    expect(COLUMNS.filter((column) => !column.track).map((column) => column.status)).toEqual([
      "assessment",
      "rejected",
      "discarded",
      "skip",
    ]);
    expect(COLUMNS.find((column) => column.status === "skip")?.label).toBe("Skipped");
  });

  it("group jobs in the order the list came in and drop statuses that have no column", () => {
    const groups = groupByStatus([job(3, "applied"), job(1, "saved"), job(2, "applied"), job(4, "new")]);
    expect(groups.get("applied")?.map((row) => row.id)).toEqual([3, 2]);
    expect(groups.get("saved")?.map((row) => row.id)).toEqual([1]);
    expect(groups.get("offer")).toEqual([]);
    expect([...groups.values()].flat()).toHaveLength(3);
  });

  it("keeps the arrays of the columns a patch left alone", () => {
    const jobs = [job(1, "saved"), job(2, "applied"), job(3, "offer"), job(4, "saved")];
    const before = groupByStatus(jobs);
    const after = groupByStatus(patchStatus(jobs, 1, "applied")!, before);
    expect(after.get("offer")).toBe(before.get("offer"));
    expect(after.get("hired")).toBe(before.get("hired"));
    expect(after.get("saved")).not.toBe(before.get("saved"));
    expect(after.get("saved")?.map((row) => row.id)).toEqual([4]);
    expect(after.get("applied")?.map((row) => row.id)).toEqual([1, 2]);
    // A column holding a job drawn anew (a refresh's new object) is drawn again too.
    const refreshed = groupByStatus([...jobs.slice(0, 2), { ...jobs[2] }, jobs[3]], before);
    expect(refreshed.get("offer")).not.toBe(before.get("offer"));
    expect(refreshed.get("saved")).toBe(before.get("saved"));
  });

  it.each([
    [[job(1, "saved"), job(2, "applied")], "2 active"],
    [[job(1, "saved"), job(2, "rejected"), job(3, "skip")], "1 active, 2 closed"],
    [[], "0 active"],
  ])("caption %#", (jobs, caption) => {
    expect(boardCaption(jobs)).toBe(caption);
  });
});

describe("a drop", () => {
  const jobs = [job(1, "saved"), job(2, "applied")];

  it.each<[string, number, string | null, Status | null]>([
    ["onto another column moves the job", 1, "interview", "interview"],
    ["onto its own column does nothing", 2, "applied", null],
    ["outside every column does nothing", 1, null, null],
    ["onto something that is not a column does nothing", 1, "new", null],
    ["of a job no longer listed does nothing", 9, "offer", null],
  ])("%s", (_, id, over, expected) => {
    expect(dropTarget(jobs, id, over)).toBe(expected);
  });

  it("patches the cached pipeline list so only the dropped job changes", () => {
    const client = new QueryClient();
    const before = [job(1, "saved"), job(2, "applied"), job(3, "offer")];
    client.setQueryData(keys.pipelineJobs(), before);
    client.setQueryData<JobSummary[]>(keys.pipelineJobs(), (old) => patchStatus(old, 2, "interview"));
    const after = client.getQueryData<JobSummary[]>(keys.pipelineJobs());
    expect(after?.map((row) => [row.id, row.status])).toEqual([
      [1, "saved"],
      [2, "interview"],
      [3, "offer"],
    ]);
    // The rows not moved are the same objects, so their cards need not draw again.
    expect(after?.[0]).toBe(before[0]);
    expect(before[1].status).toBe("applied");
    expect(patchStatus(undefined, 2, "offer")).toBeUndefined();
  });

  it("toasts only a move to applied", () => {
    expect(moveToast("applied", "Acme")).toBe("Moved to Applied: Acme");
    expect(moveToast("offer", "Acme")).toBeNull();
  });
});

describe("a long column", () => {
  const jobs = Array.from({ length: 10 }, (_, index) => job(index + 1, "saved"));

  it("draws its first cards, and a card dropped further down as well", () => {
    expect(visibleCards(jobs, 4, null).map((row) => row.id)).toEqual([1, 2, 3, 4]);
    expect(visibleCards(jobs, 4, 9).map((row) => row.id)).toEqual([1, 2, 3, 4, 9]);
    expect(visibleCards(jobs, 4, 2).map((row) => row.id)).toEqual([1, 2, 3, 4]);
    expect(visibleCards(jobs, 4, 42).map((row) => row.id)).toEqual([1, 2, 3, 4]);
    expect(visibleCards(jobs, 20, 9)).toBe(jobs);
  });
});

describe("moving a card from the keyboard", () => {
  test.each<[string, 1 | -1, Status | null]>([
    ["saved", 1, "evaluated"],
    ["evaluated", -1, "saved"],
    ["saved", -1, null],
    ["hired", 1, "rejected"],
    ["skip", 1, null],
    ["new", 1, null],
  ])("from %s by %i lands in %s", (from, step, to) => {
    expect(neighbourColumn(from, step)).toBe(to);
  });

  test("the announcements name the job and the stages", () => {
    expect(MOVE_ANNOUNCEMENTS.end("Platform Engineer at Northwind", "Saved", "Applied")).toBe(
      "Platform Engineer at Northwind was moved to Applied.",
    );
    expect(MOVE_ANNOUNCEMENTS.end("Platform Engineer at Northwind", "Saved", "Saved")).toBe(
      "Platform Engineer at Northwind was put back in Saved.",
    );
  });
});

test("the stages wholly in sight of the board, and the pager's caption", () => {
  // Columns of 248 px, 12 px apart, after the board's padding of 20.
  const columns = [0, 1, 2, 3].map((index) => ({ left: 20 + index * 260, right: 20 + index * 260 + 248 }));
  expect(stagesInSight({ left: 0, right: 800 }, columns)).toEqual({ first: 0, last: 2 });
  expect(stagesInSight({ left: 300, right: 1100 }, columns)).toEqual({ first: 2, last: 3 });
  // Half a pixel over the edge is the rounding of a fractional position, not a column cut short.
  expect(stagesInSight({ left: 19.5, right: 788.5 - 1 }, columns)).toEqual({ first: 0, last: 2 });
  expect(stagesInSight({ left: 300, right: 400 }, columns)).toBeNull();
  expect(stagesCaption({ first: 0, last: 3 })).toBe("Stages 1–4 of 11");
  expect(stagesCaption({ first: 7, last: 10 })).toBe("Stages 8–11 of 11");
});
