// @vitest-environment happy-dom
// The editors' draft over the stored document, run in a small page: what it shows, when it counts as
// changed, and what happens to the user's changes when the stored version moves under them.
import { QueryClient, QueryClientProvider, queryOptions } from "@tanstack/react-query";
import { act } from "preact/test-utils";
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { Template } from "../../api/types";
import { useDocumentDraft, type StoredDocument } from "./useEditor";

const toasts = vi.hoisted(() => ({ error: vi.fn(), success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Doc {
  paper: string;
  text: string;
}
type State = StoredDocument<Doc>;

const stored = (text: string, template: Template = "clean"): State => ({
  doc: { paper: "a4", text },
  template,
  saved_at: "2026-01-02T03:04:05Z",
});

let client: QueryClient;
let root: Root;
let draft: ReturnType<typeof useDocumentDraft<State, readonly ["doc", number]>>;
let answers: Map<number, () => Promise<State>>;

function Probe({ id }: { id: number }) {
  draft = useDocumentDraft(
    queryOptions({ queryKey: ["doc", id] as const, queryFn: () => answers.get(id)!(), staleTime: 0, gcTime: 0 }),
  );
  return null;
}

/** Lets timers and renders run for 10 ms. */
const tick = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 10)));

/**
 * Lets timers and renders run until no load is under way but those that wait to be told, at most two
 * seconds (a busy machine answers late), and for one tick more, in which the page shows the answer.
 */
async function settle() {
  for (let waited = 0; client.isFetching() > waiting.size && waited < 2000; waited += 10) await tick();
  await tick();
}

/** Shows the document `id` and lets its load answer (unless the answer waits to be told). */
async function show(id: number) {
  await act(async () => root.render(createElement(QueryClientProvider, { client }, createElement(Probe, { id }))));
  await settle();
}

/** Answers that arrive only when told to. */
const waiting = new Set<() => void>();

/** An answer that arrives only when `arrive` is called. */
function later(state: State) {
  let arrive = () => {};
  const answer = () =>
    new Promise<State>((resolve) => {
      arrive = () => resolve(state);
      waiting.add(arrive);
    });
  return {
    answer,
    arrive: async () => {
      waiting.delete(arrive);
      await act(async () => arrive());
      await settle();
    },
  };
}

beforeEach(() => {
  client = new QueryClient({ defaultOptions: { queries: { retry: false } } });
  root = createRoot(document.createElement("div"));
  answers = new Map([[1, async () => stored("first")]]);
  toasts.error.mockClear();
  waiting.clear();
});

afterEach(() => {
  act(() => root.unmount());
});

describe("the document draft", () => {
  test("shows the stored version, counts edits as changes, and a save of the draft as unchanged", async () => {
    await show(1);
    expect(draft.doc).toEqual({ paper: "a4", text: "first" });
    expect([draft.template, draft.savedAt, draft.dirty]).toEqual(["clean", "2026-01-02T03:04:05Z", false]);

    await act(async () => draft.edit({ paper: "a4", text: "edited" }));
    await act(async () => draft.chooseTemplate("modern"));
    expect([draft.doc?.text, draft.template, draft.dirty]).toEqual(["edited", "modern", true]);

    await act(async () => draft.saved({ doc: draft.doc!, template: draft.template }));
    expect([draft.doc?.text, draft.template, draft.dirty]).toEqual(["edited", "modern", false]);
    expect(draft.savedAt).not.toBe("2026-01-02T03:04:05Z");
    expect(client.getQueryData(["doc", 1])).toMatchObject({ doc: { text: "edited" }, template: "modern" });
  });

  test("an edit made while a save ran stays a change", async () => {
    await show(1);
    await act(async () => draft.edit({ paper: "a4", text: "sent" }));
    const written = { doc: draft.doc!, template: draft.template };
    await act(async () => draft.edit({ paper: "a4", text: "typed after" }));
    await act(async () => draft.saved(written));
    expect([draft.doc?.text, draft.dirty]).toEqual(["typed after", true]);
    expect(client.getQueryData(["doc", 1])).toMatchObject({ doc: { text: "sent" } });
  });

  test("a refresh that finds the same stored version keeps the user's changes", async () => {
    await show(1);
    await act(async () => draft.edit({ paper: "us-letter", text: "mine" }));
    await act(async () => client.invalidateQueries());
    expect([draft.doc, draft.dirty]).toEqual([{ paper: "us-letter", text: "mine" }, true]);
  });

  test("another document starts from its own stored version; edits on the stand-in are dropped", async () => {
    await show(1);
    await act(async () => draft.edit({ paper: "a4", text: "first, edited" }));
    const second = later(stored("second", "modern"));
    answers.set(2, second.answer);
    await show(2);
    // The first document's stored version stands in while the second loads, without the changes.
    expect([draft.doc?.text, draft.dirty]).toEqual(["first", false]);
    await act(async () => draft.edit({ paper: "a4", text: "typed on the stand-in" }));
    expect(draft.dirty).toBe(true);
    await second.arrive();
    expect([draft.doc?.text, draft.template, draft.dirty]).toEqual(["second", "modern", false]);
  });

  test("a written version replaces the draft; a failed load shows no document and an error toast", async () => {
    await show(1);
    await act(async () => draft.edit({ paper: "a4", text: "old edit" }));
    await act(async () => draft.loaded(stored("written by the model")));
    expect([draft.doc?.text, draft.dirty]).toEqual(["written by the model", false]);

    answers.set(3, async () => Promise.reject(new Error("the store is locked")));
    await show(3);
    expect(draft.doc).toBeNull();
    // The toast library loads with the first toast, so the toast follows the failed load a moment later.
    await vi.waitFor(() => expect(toasts.error).toHaveBeenCalledWith("the store is locked", expect.anything()));
  });
});
