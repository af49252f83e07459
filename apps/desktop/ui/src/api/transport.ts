// The one module that touches the window's bridge. Everything else reaches the back end through the
// command map in commands.ts, so tests swap this transport for a fake and the rest of the page runs
// unchanged.

import { commandError } from "./errors";

export type Unlisten = () => void;

export interface Transport {
  /** Calls a command with one JSON object of arguments; rejects with the failure (api/errors). */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a pushed event; the handler receives the event's payload. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

interface Bridge {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (message: { payload: unknown }) => void): Promise<() => Promise<void>>;
}

declare global {
  interface Window {
    __KESTRUNE_BRIDGE__?: Bridge;
  }
}

function bridge(): Bridge {
  const found = typeof window === "undefined" ? undefined : window.__KESTRUNE_BRIDGE__;
  if (!found) throw "The window's command channel is missing.";
  return found;
}

/**
 * The transport of the real window: the bridge the shell injects before the page's script runs. A call
 * that fails rejects with a `CommandError`: the back end's text, and its kind where it names one.
 */
export const windowTransport: Transport = {
  async invoke(command, args) {
    try {
      return await bridge().invoke(command, args);
    } catch (error) {
      throw commandError(error);
    }
  },
  async listen(event, handler) {
    // The shell delivers {event, id, payload}; the page's handlers only see the payload.
    const unlisten = await bridge().listen(event, (message) => handler(message?.payload));
    return () => {
      unlisten().catch(() => {});
    };
  },
};

let current: Transport = windowTransport;

export function transport(): Transport {
  return current;
}

/** Replaces the transport (tests); answers the one it replaced. */
export function setTransport(next: Transport): Transport {
  const previous = current;
  current = next;
  return previous;
}

/** Drops the members whose value is undefined, so they are left out of the JSON. */
export function definedOnly(args: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(args)) if (value !== undefined) out[key] = value;
  return out;
}

export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  return current.invoke(command, definedOnly(args)) as Promise<T>;
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return current.listen(event, handler as (payload: unknown) => void);
}


// Window services of the shell.

export function openUrl(url: string): Promise<void> {
  return invoke("plugin:opener|open_url", { url });
}

export function reveal(path: string): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
}

export interface DialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
  multiple?: boolean;
  directory?: boolean;
}

export function openDialog(options: DialogOptions): Promise<string | null> {
  return invoke("plugin:dialog|open", { options });
}

export function saveDialog(options: DialogOptions): Promise<string | null> {
  return invoke("plugin:dialog|save", { options });
}

/** Whether a link may go to the browser: only http and https links do. */
export function isWebLink(url: string | null | undefined): url is string {
  if (!url) return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:";
  } catch {
    return false;
  }
}

/**
 * Opens a posting's link in the browser through the shell's opener, handing a failure to `onFailure`.
 * A link of any other scheme (a job added by hand has a "manual://" one) is never handed on; the answer
 * says whether it was.
 */
export function openPosting(url: string | null | undefined, onFailure: (error: unknown) => void): boolean {
  if (!isWebLink(url)) return false;
  openUrl(url).catch(onFailure);
  return true;
}
