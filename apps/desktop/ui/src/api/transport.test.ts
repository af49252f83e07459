import { afterEach, describe, expect, test } from "vitest";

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
    await expect(windowTransport.invoke("list_jobs", {})).rejects.toBe("The window's command channel is missing.");
  });

  test("undefined arguments are left out", () => {
    expect(definedOnly({ a: 1, b: undefined, c: null, d: "" })).toEqual({ a: 1, c: null, d: "" });
  });
});
