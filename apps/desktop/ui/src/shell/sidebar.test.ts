import { describe, expect, test } from "vitest";

import type { PipelineCount } from "../api/types";
import { sidebarCounts } from "./Sidebar";

describe("the sidebar's counts", () => {
  test.each<[PipelineCount[] | undefined, { discover: number; pipeline: number }]>([
    [undefined, { discover: 0, pipeline: 0 }],
    [[], { discover: 0, pipeline: 0 }],
    [
      [
        { status: "new", count: 5 },
        { status: "saved", count: 2 },
        { status: "assessment", count: 1 },
        { status: "hired", count: 1 },
        { status: "rejected", count: 9 },
        { status: "discarded", count: 3 },
        { status: "skip", count: 4 },
      ],
      { discover: 5, pipeline: 4 },
    ],
  ])("%j counts %j", (rows, counts) => {
    expect(sidebarCounts(rows)).toEqual(counts);
  });
});
