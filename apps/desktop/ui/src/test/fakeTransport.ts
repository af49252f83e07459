// A transport that answers commands from a table of handlers and records every call. A handler fails
// the way the back end does: by throwing the error text, or {message, kind} for a failure with a kind;
// the call then rejects as the window's transport does, with a `CommandError`.
import { commandError } from "../api/errors";
import type { Transport } from "../api/transport";

export interface Call {
  command: string;
  args: Record<string, unknown>;
}

export function fakeTransport(handlers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Call[] = [];
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const transport: Transport = {
    async invoke(command, args) {
      calls.push({ command, args });
      const handler = handlers[command];
      try {
        if (!handler) throw `Command ${command} not found`;
        return await handler(args);
      } catch (error) {
        throw commandError(error);
      }
    },
    async listen(event, handler) {
      const set = listeners.get(event) ?? new Set();
      set.add(handler);
      listeners.set(event, set);
      return () => set.delete(handler);
    },
  };
  return {
    transport,
    calls,
    emit(event: string, payload: unknown) {
      for (const handler of listeners.get(event) ?? []) handler(payload);
    },
    listenerCount(event: string) {
      return listeners.get(event)?.size ?? 0;
    },
  };
}
