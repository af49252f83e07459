import { afterEach, describe, expect, test } from "vitest";

import { CommandError, errorKind } from "./errors";
import { definedOnly, windowTransport } from "./transport";

const globals = globalThis as unknown as { window?: unknown };

afterEach(() => {
  delete globals.window;
});

describe("the window's transport", () => {
  test("hands events' payloads to the handler and unsubscribes through the bridge", async () => {
    const calls: string[] = [];
    let deliver: (message: { payload: unknown }) => void = () => {};
    globals.window = {
      __KESTRUNE_BRIDGE__: {
        invoke: async (command: string) => {
          calls.push(command);
          return null;
        },
        listen: async (event: string, handler: typeof deliver) => {
          calls.push(`listen ${event}`);
          deliver = handler;
          return async () => {
            calls.push(`unlisten ${event}`);
          };
        },
      },
    };
    const seen: unknown[] = [];
    const unlisten = await windowTransport.listen("scan://progress", (payload) => seen.push(payload));
    deliver({ payload: { done: 1, total: 3 } });
    expect(seen).toEqual([{ done: 1, total: 3 }]);
    unlisten();
    await Promise.resolve();
    expect(calls).toEqual(["listen scan://progress", "unlisten scan://progress"]);
  });

  test("without the bridge a call rejects with a text", async () => {
    await expect(windowTransport.invoke("list_jobs", {})).rejects.toEqual(
      new CommandError("The window's command channel is missing."),
    );
  });

  test.each<[string, unknown, CommandError | Error]>([
    ["a text", "job 9 not found", new CommandError("job 9 not found")],
    ["a text with its kind", { message: "database is locked", kind: "store_locked" }, new CommandError("database is locked", "store_locked")],
    // A kind this page does not know is dropped: the text is shown as it came, and mends nothing.
    ["a kind the page does not know", { message: "disk on fire", kind: "store_burning" }, new CommandError("disk on fire")],
  ])("a failure the bridge answers with %s rejects as a CommandError", async (_, reason, expected) => {
    globals.window = { __KESTRUNE_BRIDGE__: { invoke: async () => Promise.reject(reason), listen: async () => async () => {} } };
    const failure = await windowTransport.invoke("set_starred", {}).catch((error: unknown) => error);
    expect(failure).toEqual(expected);
    expect(errorKind(failure)).toBe((expected as CommandError).kind);
  });

  test("undefined arguments are left out", () => {
    expect(definedOnly({ a: 1, b: undefined, c: null, d: "" })).toEqual({ a: 1, c: null, d: "" });
  });
});
