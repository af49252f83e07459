import { readdirSync, readFileSync, statSync } from "node:fs";
import path from "node:path";

import { MutationObserver, type QueryKey } from "@tanstack/react-query";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { fakeTransport } from "../test/fakeTransport";
import { CommandError, StoppedWaiting } from "./errors";
import { createQueryClient, keys } from "./queries";
import { setTransport, type Transport } from "./transport";
import { followedBy, writes, type WriteContext } from "./writes";

let fake: ReturnType<typeof fakeTransport>;
let previous: Transport;

beforeEach(() => {
  fake = fakeTransport(new Proxy({}, { get: () => () => null }) as Record<string, (args: Record<string, unknown>) => unknown>);
  previous = setTransport(fake.transport);
});

afterEach(() => {
  setTransport(previous);
});

/** Every key a view reads, each holding data, so a write's refresh shows as the keys it made stale. */
const READS: QueryKey[] = [
  keys.pipelineCounts(),
  keys.paletteJobs("ac"),
  keys.jobs({ limit: 400 }),
  keys.pipelineJobs(),
  keys.documentPicker(),
  keys.job(7),
  keys.job(8),
  keys.evaluation(7),
  keys.evaluation(8),
  keys.boards(),
  keys.sourceKeys(),
  keys.profile(),
  keys.aiSettings(),
  keys.usage(),
];

async function run<Variables>(options: object, variables: Variables, onWriteFailed = vi.fn()) {
  const client = createQueryClient({ onWriteFailed });
  for (const key of READS) client.setQueryData(key, []);
  const observer = new MutationObserver(client, options as never);
  const result = await observer.mutate(variables as never).then(
    (value) => ({ value }),
    (error: unknown) => ({ error }),
  );
  const refreshed = READS.filter((key) => client.getQueryState(key)!.isInvalidated)
    .map((key) => JSON.stringify(key))
    .sort();
  return { result, refreshed, onWriteFailed };
}

describe("the page's writes", () => {
  const jobMoved = ['["jobs",{"limit":400}]', '["jobs","pipeline"]', '["jobs","document-picker"]', '["job",7]', '["pipeline-counts"]', '["palette-jobs","ac"]'];
  test.each<[string, object, unknown, string, Record<string, unknown>, string[]]>([
    ["a status change", writes.setStatus, { id: 7, status: "applied" }, "set_status", { id: 7, status: "applied" }, jobMoved],
    ["a star", writes.setStarred, { id: 7, starred: true }, "set_starred", { id: 7, starred: true }, [
      '["jobs",{"limit":400}]',
      '["jobs","pipeline"]',
      '["jobs","document-picker"]',
      '["job",7]',
    ]],
    ["notes", writes.setNotes, { id: 7, notes: "Call Ana" }, "set_notes", { id: 7, notes: "Call Ana" }, ['["job",7]']],
    ["scoring", writes.evaluateJob, 7, "evaluate_job", { jobId: 7 }, ['["evaluation",7]', ...jobMoved, '["usage"]']],
    ["a scan", writes.scanAll, undefined, "scan_all", {}, [
      '["jobs",{"limit":400}]',
      '["jobs","pipeline"]',
      '["jobs","document-picker"]',
      '["pipeline-counts"]',
      '["palette-jobs","ac"]',
      '["boards"]',
    ]],
    ["a board followed", writes.addBoard, { provider: "greenhouse", slug: "acme", company: "" }, "add_board", {
      provider: "greenhouse",
      slug: "acme",
      company: "",
    }, ['["boards"]']],
    ["a board paused", writes.setBoardEnabled, { id: 3, enabled: false }, "set_board_enabled", { id: 3, enabled: false }, ['["boards"]']],
    ["a board removed", writes.removeBoard, 3, "remove_board", { id: 3 }, ['["boards"]']],
    ["the Adzuna key removed", writes.deleteAdzunaKey, undefined, "delete_adzuna_key", {}, ['["source-keys"]']],
    ["the profile", writes.saveProfile, { name: "Jane" }, "save_profile", { profile: { name: "Jane" } }, ['["profile"]']],
    ["a resume read", writes.importResume, { text: "pasted" }, "import_resume", { text: "pasted" }, ['["usage"]']],
    ["the AI settings", writes.saveAiSettings, { config: { provider: "ollama", model: "m" }, apiKey: "" }, "save_ai_settings", {
      config: { provider: "ollama", model: "m" },
    }, ['["ai-settings"]']],
    ["a key removed", writes.deleteApiKey, "openai", "delete_api_key", { provider: "openai" }, ['["ai-settings"]']],
    // The editors put what they stored into their own document's cache.
    ["a resume saved", writes.resumeSave, { jobId: 7, doc: {}, template: "clean" }, "resume_save", {
      jobId: 7,
      doc: {},
      template: "clean",
    }, []],
  ])("%s calls its command and refreshes only what it changed", async (_, options, variables, command, args, refreshed) => {
    const done = await run(options, variables);
    expect(done.result).toEqual({ value: null });
    expect(fake.calls).toEqual([{ command, args }]);
    expect(done.refreshed).toEqual([...refreshed].sort());
  });

  test("a failed write refreshes nothing and goes to the page's error path, with the toast it replaces", async () => {
    fake = fakeTransport({
      set_starred: () => {
        throw { message: "database is locked", kind: "store_locked" };
      },
    });
    setTransport(fake.transport);
    const withToast = { ...writes.setStarred, onMutate: (): WriteContext => ({ toastId: 3 }) };
    const done = await run(withToast, { id: 7, starred: true });
    expect(done.refreshed).toEqual([]);
    expect(done.onWriteFailed).toHaveBeenCalledTimes(1);
    expect(done.onWriteFailed).toHaveBeenCalledWith(new CommandError("database is locked", "store_locked"), { toastId: 3 });
  });

  test("a wait the user stopped, and a write whose view shows its own failure, raise no toast", async () => {
    const stopped = { ...writes.scanAll, mutationFn: () => Promise.reject(new StoppedWaiting()) };
    expect((await run(stopped, undefined)).onWriteFailed).not.toHaveBeenCalled();
    const quiet = { ...writes.scanAll, mutationFn: () => Promise.reject(new CommandError("x")), meta: { quiet: true } };
    expect((await run(quiet, undefined)).onWriteFailed).not.toHaveBeenCalled();
  });

  test("what a view adds to a write runs as part of it, and its refresh stays the write's", async () => {
    const after = vi.fn((answer: unknown, variables: number) => `scored ${variables}: ${JSON.stringify(answer)}`);
    const done = await run(followedBy(writes.evaluateJob, after), 8);
    expect(done.result).toEqual({ value: "scored 8: null" });
    expect(done.refreshed).toContain('["evaluation",8]');
  });
});

/** Every source file of the page outside api/ and the tests. */
function pageSources(dir = path.join(__dirname, "..")): string[] {
  return readdirSync(dir).flatMap((name) => {
    const file = path.join(dir, name);
    if (statSync(file).isDirectory()) return name === "api" || name === "test" ? [] : pageSources(file);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) ? [file] : [];
  });
}

describe("writes go one way", () => {
  // The commands that change something: a view reaches them only through `writes`.
  const WRITE_METHODS =
    /\bapi\.(setStatus|setStarred|setNotes|addJobManual|addBoard|removeBoard|setBoardEnabled|scanAll|saveAdzunaKey|deleteAdzunaKey|saveProfile|importResume|saveAiSettings|deleteApiKey|evaluateJob|resumeTailor|resumeSave|resumeExport|resumeAts|letterWrite|letterSave|letterExport)\b/;
  test.each(pageSources().map((file) => [path.relative(path.join(__dirname, ".."), file), file]))("%s", (_, file) => {
    const text = readFileSync(file, "utf8");
    expect(text, "calls a write command outside api/writes").not.toMatch(WRITE_METHODS);
    expect(text, "drops a failure").not.toMatch(/\.catch\(\(\) => \{\}\)|catch \{\s*\/\//);
    expect(text, "refetches everything").not.toMatch(/invalidateQueries\(\s*\)/);
  });
});
