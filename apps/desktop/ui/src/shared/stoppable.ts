// Writes whose wait may have no end that the user sees: an AI call (its provider may take its whole
// time limit, minutes, to answer or never answer at all) and a keychain call (it waits on an unlock
// prompt the user may not see). The page lets the user stop waiting: the write then ends at once as
// `StoppedWaiting`, which is no failure to show, and its answer, when it comes, is dropped. The back end
// call itself runs on to its own end; what it stores, the next read shows.
import { useMutation, type UseMutationOptions, type UseMutationResult } from "@tanstack/react-query";
import { useCallback, useRef } from "react";

import { untilStopped } from "../api/errors";

export type StoppableResult<Data, Variables, Context> = UseMutationResult<Data, Error, Variables, Context> & {
  /** Ends the running wait; nothing when none runs. */
  stop: () => void;
};

/** `useMutation` of a write the user may stop waiting for. */
export function useStoppable<Data, Variables, Context>(
  options: UseMutationOptions<Data, Error, Variables, Context>,
): StoppableResult<Data, Variables, Context> {
  const running = useRef<AbortController | null>(null);
  const run = options.mutationFn;
  const mutation = useMutation<Data, Error, Variables, Context>({
    ...options,
    mutationFn: (variables, context) => {
      if (!run) throw new Error("a write without a command");
      const controller = new AbortController();
      running.current = controller;
      return untilStopped(run(variables, context), controller.signal);
    },
  });
  const stop = useCallback(() => running.current?.abort(), []);
  return { ...mutation, stop };
}
