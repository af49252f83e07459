import { describe, expect, test } from "vitest";

import { factCheckSummary } from "./documents";
import { isBlocking, paperLabel, sourceName, statusLabel, STATUSES } from "./vocab";

describe("vocabularies", () => {
  test("statuses in pipeline order with their labels", () => {
    expect(STATUSES.map((status) => `${status}:${statusLabel(status)}`)).toEqual([
      "new:New",
      "saved:Saved",
      "evaluated:Evaluated",
      "applied:Applied",
      "responded:Responded",
      "assessment:Assessment",
      "interview:Interview",
      "offer:Offer",
      "hired:Hired",
      "rejected:Rejected",
      "discarded:Discarded",
      "skip:Skipped",
    ]);
  });

  test.each([
    ["lever_eu", "Lever"],
    ["remoteok", "Remote OK"],
    ["manual", "Added by you"],
    ["smartrecruiters", "SmartRecruiters"],
    ["somewhere_new", "somewhere_new"],
  ])("source %s is shown %j", (id, name) => {
    expect(sourceName(id)).toBe(name);
  });

  test.each([
    ["us-letter", "Letter"],
    ["a4", "A4"],
    ["", "A4"],
    ["US-Letter", "A4"],
    [null, "A4"],
  ])("paper %j is %s", (paper, label) => {
    expect(paperLabel(paper)).toBe(label);
  });

  test("only block blocks", () => {
    expect([isBlocking("block"), isBlocking("warn"), isBlocking("Block")]).toEqual([true, false, false]);
  });
});

describe("the fact-check banner", () => {
  const issue = (severity: string) => ({ path: "summary", severity, message: "m" });
  test.each([
    [[], "teal", "All clear"],
    [[issue("warn")], "amber", "Every fact checks out. 1 thing is worth a second look."],
    [[issue("warn"), issue("info")], "amber", "Every fact checks out. 2 things are worth a second look."],
    [[issue("block"), issue("warn")], "coral", "1 claim isn't backed by your profile. Fix it to export."],
    [[issue("block"), issue("block")], "coral", "2 claims aren't backed by your profile. Fix them to export."],
  ])("%j is %s: %j", (issues, tone, text) => {
    expect(factCheckSummary(issues, "All clear")).toEqual({ tone, text });
  });
});
