import { QueryClient } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, test } from "vitest";

import { fakeTransport } from "../test/fakeTransport";
import { api, completeFilter } from "./commands";
import type { ResumeDoc } from "./documents";
import { CommandError, errorText } from "./errors";
import { COUNTS_REFRESH_MS, createQueryClient, FRESH_MS, keys, queries } from "./queries";
import { isWebLink, openPosting, setTransport, type Transport } from "./transport";

let fake: ReturnType<typeof fakeTransport>;
let previous: Transport;

beforeEach(() => {
  fake = fakeTransport({
    list_jobs: () => [],
    get_job: ({ id }) => ({ id }),
    latest_evaluation: () => null,
    pipeline_counts: () => [],
    detect_board: () => null,
    resume_load: () => ({}),
    letter_load: () => ({}),
    "plugin:opener|open_url": () => null,
  });
  previous = setTransport(fake.transport);
});

afterEach(() => {
  setTransport(previous);
});

describe("the query cache", () => {
  test("results stay fresh 15 s, with no refetch on focus and no retry", () => {
    const defaults = createQueryClient().getDefaultOptions().queries!;
    expect(defaults.staleTime).toBe(15_000);
    expect(FRESH_MS).toBe(15_000);
    expect(defaults.refetchOnWindowFocus).toBe(false);
    expect(defaults.retry).toBe(false);
  });

  test("each query has its key and calls its command with its arguments", async () => {
    const filter = { statuses: ["new" as const], query: "rust", remote_only: true, limit: 400 };
    const cases = [
      { options: queries.pipelineCounts(), key: ["pipeline-counts"], command: "pipeline_counts", args: {} },
      {
        options: queries.paletteJobs("ac", true),
        key: ["palette-jobs", "ac"],
        command: "list_jobs",
        args: { filter: { query: "ac", limit: 8, remote_only: false, starred_only: false } },
      },
      {
        options: queries.jobs(filter),
        key: ["jobs", filter],
        command: "list_jobs",
        args: { filter: { ...filter, starred_only: false } },
      },
      {
        options: queries.anyJobs(),
        key: ["jobs", "any"],
        command: "list_jobs",
        args: { filter: { limit: 1, remote_only: false, starred_only: false } },
      },
      { options: queries.job(7), key: ["job", 7], command: "get_job", args: { id: 7 } },
      { options: queries.evaluation(7), key: ["evaluation", 7], command: "latest_evaluation", args: { jobId: 7 } },
      {
        options: queries.pipelineJobs(),
        key: ["jobs", "pipeline"],
        command: "list_jobs",
        args: {
          filter: {
            statuses: ["saved", "evaluated", "applied", "responded", "assessment", "interview", "offer", "hired", "rejected", "discarded", "skip"],
            limit: 2000,
            remote_only: false,
            starred_only: false,
          },
        },
      },
      {
        options: queries.documentPicker(),
        key: ["jobs", "document-picker"],
        command: "list_jobs",
        args: {
          filter: {
            statuses: ["saved", "evaluated", "applied", "responded", "assessment", "interview", "offer"],
            limit: 300,
            remote_only: false,
            starred_only: false,
          },
        },
      },
      {
        options: queries.detect("https://boards.example.com/acme"),
        key: ["detect", "https://boards.example.com/acme"],
        command: "detect_board",
        args: { url: "https://boards.example.com/acme" },
      },
      { options: queries.resume(null), key: ["resume", null], command: "resume_load", args: { jobId: null } },
      { options: queries.resume(7), key: ["resume", 7], command: "resume_load", args: { jobId: 7 } },
      { options: queries.letter(7), key: ["letter", 7], command: "letter_load", args: { jobId: 7 } },
    ];
    for (const c of cases) {
      expect(c.options.queryKey).toEqual(c.key);
      fake.calls.length = 0;
      await new QueryClient().fetchQuery(c.options as never);
      expect(fake.calls).toEqual([{ command: c.command, args: c.args }]);
    }
    const simple: [readonly unknown[], string][] = [
      [queries.boards().queryKey, "boards"],
      [queries.seeds().queryKey, "seeds"],
      [queries.providers().queryKey, "providers"],
      [queries.sourceKeys().queryKey, "source-keys"],
      [queries.profile().queryKey, "profile"],
      [queries.aiSettings().queryKey, "ai-settings"],
      [queries.usage().queryKey, "usage"],
    ];
    for (const [key, name] of simple) expect(key).toEqual([name]);
  });

  test("an editor's document is loaded anew each time the editor is shown", () => {
    for (const options of [queries.resume(null), queries.resume(7), queries.letter(7)]) {
      expect(options.staleTime).toBe(0);
      expect(options.gcTime).toBe(0);
    }
  });

  test("the counts refresh every 30 s", () => {
    expect(queries.pipelineCounts().refetchInterval).toBe(30_000);
    expect(COUNTS_REFRESH_MS).toBe(30_000);
  });

  test.each([
    ["", true, false],
    ["a", true, false],
    [" a ", true, false],
    ["ab", true, true],
    [" ab", true, true],
    ["ab", false, false],
  ])("the menu's job search for %j with the menu open %s runs: %s", (text, open, enabled) => {
    expect(queries.paletteJobs(text, open).enabled).toBe(enabled);
  });

  test.each([
    ["https://boards.example.com/acme", true],
    ["https://", true],
    ["http://boards.example.com/acme", false],
    ["boards.example.com", false],
    ["", false],
  ])("board detection for %j runs: %s", (link, enabled) => {
    expect(queries.detect(link).enabled).toBe(enabled);
  });

  test("refreshing a key reaches every query under it and no other", async () => {
    const client = createQueryClient();
    const seed = (key: readonly unknown[]) => client.setQueryData(key, []);
    const all = [keys.jobs({ limit: 400 }), keys.anyJobs(), keys.pipelineJobs(), keys.job(1), keys.pipelineCounts()];
    all.forEach(seed);
    await client.invalidateQueries({ queryKey: keys.jobLists() });
    const stale = () => all.map((key) => client.getQueryState(key)!.isInvalidated);
    expect(stale()).toEqual([true, true, true, false, false]);
  });
});

describe("the command map", () => {
  test("fills in the two switches the back end requires, keeping those the caller set", () => {
    expect(completeFilter({})).toEqual({ remote_only: false, starred_only: false });
    expect(completeFilter({ remote_only: true, starred_only: true, limit: 3 })).toEqual({
      remote_only: true,
      starred_only: true,
      limit: 3,
    });
  });

  test("sends camel-case top-level keys and leaves undefined arguments out", async () => {
    const handlers = fakeTransport(
      new Proxy({}, { get: () => () => null }) as Record<string, (args: Record<string, unknown>) => unknown>,
    );
    setTransport(handlers.transport);
    await api.setStatus(3, "saved");
    await api.saveAiSettings({ provider: "anthropic", model: "m" }, "");
    await api.saveAiSettings({ provider: "anthropic", model: "m" }, "sk-1");
    await api.saveAdzunaKey("id", "key");
    await api.latestEvaluation(4);
    await api.addJobManual({ url: "", company: "Acme", title: "Engineer", location: "", description: "" });
    await api.importResume({ text: "pasted" });
    await api.resumeExport({ job_id: null, doc: {} as ResumeDoc, template: "clean", path: "/tmp/a.pdf" });
    expect(handlers.calls).toEqual([
      { command: "set_status", args: { id: 3, status: "saved" } },
      { command: "save_ai_settings", args: { config: { provider: "anthropic", model: "m" } } },
      { command: "save_ai_settings", args: { config: { provider: "anthropic", model: "m" }, apiKey: "sk-1" } },
      { command: "save_adzuna_key", args: { appId: "id", appKey: "key" } },
      { command: "latest_evaluation", args: { jobId: 4 } },
      {
        command: "add_job_manual",
        args: { job: { url: "", company: "Acme", title: "Engineer", location: "", description: "" } },
      },
      { command: "import_resume", args: { text: "pasted" } },
      { command: "resume_export", args: { req: { job_id: null, doc: {}, template: "clean", path: "/tmp/a.pdf" } } },
    ]);
  });

  test("a failure rejects with the back end's text", async () => {
    await expect(api.scanAll()).rejects.toEqual(new CommandError("Command scan_all not found"));
  });

  test.each([
    ["job 9 not found", "job 9 not found"],
    [new Error("could not reach the provider: timeout"), "could not reach the provider: timeout"],
    [{ message: "plain object" }, "plain object"],
    [42, "Something went wrong."],
    [null, "Something went wrong."],
    [undefined, "Something went wrong."],
  ])("errorText(%j) is %j", (error, text) => {
    expect(errorText(error)).toBe(text);
  });
});

describe("opening a posting", () => {
  test.each([
    ["https://boards.example.com/jobs/1", true],
    ["http://example.com/job", true],
    ["manual://1767225600000", false],
    ["file:///etc/passwd", false],
    ["javascript:alert(1)", false],
    ["mailto:jobs@example.com", false],
    ["", false],
    [null, false],
    ["not a link", false],
  ])("%j is opened: %s", async (url, opened) => {
    expect(isWebLink(url)).toBe(opened);
    expect(openPosting(url, () => {})).toBe(opened);
    await Promise.resolve();
    expect(fake.calls).toEqual(opened ? [{ command: "plugin:opener|open_url", args: { url } }] : []);
  });
});
