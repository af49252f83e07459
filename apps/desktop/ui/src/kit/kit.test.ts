import { createElement } from "react";
import { renderToString } from "react-dom/server";
import { describe, expect, test } from "vitest";

import { gridMove } from "./gridFocus";
import { Search, Star } from "./icons";
import { isBlocking, paperLabel, sourceName, statusLabel, STATUSES } from "./vocab";
import { scrollToShow, visibleRows } from "./windowing";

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

describe("windowing a list of fixed-height rows", () => {
  test.each([
    // scrollTop, height, count, overscan, rows drawn
    [0, 300, 400, 0, { start: 0, end: 5 }],
    [0, 300, 400, 6, { start: 0, end: 11 }],
    [740, 300, 400, 2, { start: 8, end: 17 }],
    [29_000, 800, 400, 6, { start: 385, end: 400 }],
    [-40, 300, 400, 0, { start: 0, end: 5 }],
    [0, 300, 2, 6, { start: 0, end: 2 }],
    [0, 300, 0, 6, { start: 0, end: 0 }],
    [50_000, 300, 10, 6, { start: 10, end: 10 }],
  ])("at %i in %i px of %i rows with %i around", (scrollTop, height, count, overscan, drawn) => {
    expect(visibleRows(scrollTop, height, 74, count, overscan)).toEqual(drawn);
  });

  test.each([
    // index, scrollTop, the new scrollTop
    [0, 0, 0],
    [2, 0, 0],
    [3, 0, 8 + 4 * 74 - 300],
    [2, 400, 8 + 2 * 74],
    [5, 300, 300],
    [0, 50, 8],
  ])("row %i seen from %i scrolls to %i", (index, scrollTop, expected) => {
    expect(scrollToShow(index, scrollTop, 300, 74, 8)).toBe(expected);
  });
});

describe("moving the focus inside a grid", () => {
  // Seven cells in three columns: 0 1 2 / 3 4 5 / 6.
  test.each([
    ["ArrowRight", 0, 1],
    ["ArrowRight", 6, 6],
    ["ArrowLeft", 3, 2],
    ["ArrowLeft", 0, 0],
    ["ArrowDown", 1, 4],
    ["ArrowDown", 4, 4],
    ["ArrowDown", 3, 6],
    ["ArrowUp", 6, 3],
    ["ArrowUp", 2, 2],
    ["Home", 5, 0],
    ["End", 1, 6],
    ["Enter", 1, undefined],
    ["Tab", 1, undefined],
  ] as const)("%s from cell %i goes to %s", (key, at, to) => {
    expect(gridMove(key, at, 7, 3)).toBe(to);
  });

  test("an empty grid has nowhere to go", () => {
    expect(gridMove("ArrowRight", 0, 0, 3)).toBeUndefined();
  });
});

describe("icons", () => {
  test("an icon draws the set's drawing at its size, hidden from assistive technology", () => {
    expect(renderToString(createElement(Search, { size: 16, className: "text-ink-3" }))).toBe(
      '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 24 24" fill="none" ' +
        'stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" ' +
        'aria-hidden="true" class="text-ink-3"><path d="m21 21-4.34-4.34"></path><circle cx="11" cy="11" r="8"></circle></svg>',
    );
  });

  test("an icon given a label is named, and its own attributes win", () => {
    const markup = renderToString(createElement(Star, { "aria-label": "Starred", fill: "currentColor", strokeWidth: 1.75 }));
    expect(markup).toContain('aria-label="Starred"');
    expect(markup).not.toContain("aria-hidden");
    expect(markup).toContain('fill="currentColor"');
    expect(markup).not.toContain('fill="none"');
    expect(markup).toContain('stroke-width="1.75"');
  });
});
