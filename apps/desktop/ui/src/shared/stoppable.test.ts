// @vitest-environment happy-dom
// A write the user stops waiting for: it ends at once without a toast, and its late answer is dropped.
import { QueryClientProvider } from "@tanstack/react-query";
import { act } from "preact/test-utils";
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { afterEach, expect, test, vi } from "vitest";

import { StoppedWaiting, untilStopped } from "../api/errors";
import { createQueryClient } from "../api/queries";
import { useStoppable, type StoppableResult } from "./stoppable";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0)) cleanup();
});

/** Lets the query client's notifications (sent on a timer) reach the view. */
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 5)));

/** A promise and the functions that settle it. */
function pending<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

test("a wait ends as soon as it is stopped, whatever the answer does later", async () => {
  const answer = pending<string>();
  const controller = new AbortController();
  const waited = untilStopped(answer.promise, controller.signal);
  controller.abort();
  await expect(waited).rejects.toBeInstanceOf(StoppedWaiting);
  answer.resolve("late");
  // An answer that comes in time passes, and so does a failure.
  await expect(untilStopped(Promise.resolve(1), new AbortController().signal)).resolves.toBe(1);
  await expect(untilStopped(Promise.reject(new Error("refused")), new AbortController().signal)).rejects.toThrow("refused");
  const stopped = new AbortController();
  stopped.abort();
  await expect(untilStopped(Promise.resolve(1), stopped.signal)).rejects.toBeInstanceOf(StoppedWaiting);
});

test("a stopped write is no longer pending, shows no failure and drops its late answer", async () => {
  const failed = vi.fn();
  const client = createQueryClient({ onWriteFailed: failed });
  const answers = [pending<string>(), pending<string>()];
  let call = 0;
  const succeeded = vi.fn();
  let write!: StoppableResult<string, number, unknown>;
  function View() {
    write = useStoppable({ mutationFn: () => answers[call++].promise, onSuccess: succeeded });
    return null;
  }
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  cleanups.push(() => {
    root.unmount();
    host.remove();
  });
  await act(async () => root.render(createElement(QueryClientProvider, { client }, createElement(View))));

  await act(async () => write.mutate(1));
  await settle();
  expect(write.isPending).toBe(true);
  await act(async () => write.stop());
  await settle();
  expect(write.isPending).toBe(false);
  expect(write.error).toBeInstanceOf(StoppedWaiting);
  await act(async () => answers[0].resolve("late"));
  await settle();
  expect(succeeded).not.toHaveBeenCalled();
  expect(failed).not.toHaveBeenCalled();

  // The next run waits afresh and takes its answer.
  await act(async () => write.mutate(2));
  await settle();
  expect(write.isPending).toBe(true);
  await act(async () => answers[1].resolve("in time"));
  await settle();
  expect(write.data).toBe("in time");
  expect(succeeded).toHaveBeenCalledTimes(1);
  // Stopping with nothing running does nothing.
  await act(async () => write.stop());
  await settle();
  expect(write.data).toBe("in time");
});
