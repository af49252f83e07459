// A failed command as the page holds it: the back end's error text, unchanged, and the kind of failure
// the back end says it is. The kind, never the words, decides what the page makes of a failure (the
// sentence above the text, the view that mends it), so a text can be reworded without the page sending
// the user anywhere else.

/** The kinds of failure the back end names; the words are the back end's (commands/display_error.hpp). */
export const ERROR_KINDS = [
  "ai_settings",
  "ai_key_missing",
  "ai_key_rejected",
  "ai_unreachable",
  "ai_rate_limited",
  "ai_refused",
  "ai_truncated",
  "ai_provider",
  "ai_answer",
  "profile_needed",
  "store_full",
  "store_locked",
  "store_read_only",
  "keychain",
  "export_folder",
] as const;

export type ErrorKind = (typeof ERROR_KINDS)[number];

function isErrorKind(word: unknown): word is ErrorKind {
  return typeof word === "string" && (ERROR_KINDS as readonly string[]).includes(word);
}

/** A command's failure: its message is the back end's text exactly as it came. */
export class CommandError extends Error {
  readonly kind: ErrorKind | undefined;

  constructor(text: string, kind?: ErrorKind) {
    super(text);
    this.name = "CommandError";
    this.kind = kind;
  }
}

/**
 * The failure a call rejected with, as a `CommandError`: the bridge rejects with the error text, or with
 * {message, kind} for a failure whose kind the back end names. A kind this page does not know is
 * dropped, so the text is shown as it came. Anything else is handed on as it is.
 */
export function commandError(reason: unknown): unknown {
  if (typeof reason === "string") return new CommandError(reason);
  if (reason && typeof reason === "object" && !(reason instanceof Error)) {
    const { message, kind } = reason as { message?: unknown; kind?: unknown };
    if (typeof message === "string") return new CommandError(message, isErrorKind(kind) ? kind : undefined);
  }
  return reason;
}

/** The kind of a failure, when the back end named one. */
export function errorKind(error: unknown): ErrorKind | undefined {
  return error instanceof CommandError ? error.kind : undefined;
}

/** The text shown for a failure: the back end's text as it came, an error's message, else a fallback. */
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  return "Something went wrong.";
}

/**
 * The failure of a wait the user stopped: the page no longer waits for the answer, and whatever comes
 * later is dropped. It is no failure to show.
 */
export class StoppedWaiting extends Error {
  constructor() {
    super("Stopped waiting");
    this.name = "StoppedWaiting";
  }
}

/**
 * `answer`, or a `StoppedWaiting` failure as soon as `signal` aborts: the wait ends at once, and an
 * answer that comes after it is dropped.
 */
export function untilStopped<T>(answer: Promise<T>, signal: AbortSignal): Promise<T> {
  if (signal.aborted) return Promise.reject(new StoppedWaiting());
  return new Promise<T>((resolve, reject) => {
    const stop = () => reject(new StoppedWaiting());
    signal.addEventListener("abort", stop, { once: true });
    answer.then(
      (value) => {
        signal.removeEventListener("abort", stop);
        resolve(value);
      },
      (error: unknown) => {
        signal.removeEventListener("abort", stop);
        reject(error);
      },
    );
  });
}
