import { describe, expect, test } from "vitest";

import { CommandError, ERROR_KINDS, type ErrorKind } from "../api/errors";
import { KIND_INFO, shownFailure } from "./failures";
import { errorToast } from "./toasts";

describe("how a failure is shown", () => {
  test.each<[string, unknown, ReturnType<typeof shownFailure>]>([
    // The Parts' texts stay exactly as they came, under the page's sentence.
    [
      "a key the provider refused",
      new CommandError("the API key was rejected (invalid x-api-key)", "ai_key_rejected"),
      {
        title: "Your AI provider didn't accept the API key. Paste a working key in Settings.",
        detail: "the API key was rejected (invalid x-api-key)",
        place: "settings",
      },
    ],
    [
      "a server that is down",
      new CommandError(
        "could not reach the provider: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
        "ai_unreachable",
      ),
      {
        title: "Kestrune couldn't reach your AI provider. Check your internet connection, or the server address in Settings.",
        detail: "could not reach the provider: Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server",
        place: "settings",
      },
    ],
    [
      "a model answer of the wrong shape",
      new CommandError('Unexpected profile shape: invalid type: string "English (fluent)", expected struct Language', "ai_answer"),
      {
        title: "The AI's answer wasn't in the form Kestrune asked for. Try again, or choose another model in Settings.",
        detail: 'Unexpected profile shape: invalid type: string "English (fluent)", expected struct Language',
        place: "settings",
      },
    ],
    [
      "a full disk",
      new CommandError("database or disk is full", "store_full"),
      { title: "Kestrune couldn't save this: the disk is full. Free some space, then try again.", detail: "database or disk is full" },
    ],
    [
      "a store another program holds",
      new CommandError("database is locked", "store_locked"),
      {
        title: "Kestrune couldn't save this: another Kestrune is using your data. Close the other Kestrune, then try again.",
        detail: "database is locked",
      },
    ],
    [
      "a read-only store",
      new CommandError("attempt to write a readonly database", "store_read_only"),
      {
        title: "Kestrune couldn't save this: its data folder is read-only. Make the folder writable, then restart Kestrune.",
        detail: "attempt to write a readonly database",
      },
    ],
    [
      "an export folder that refuses the file",
      new CommandError("Couldn't write /media/usb/Jane Doe resume.pdf: Operation not permitted", "export_folder"),
      {
        title: "Kestrune couldn't save the PDF in that folder. Choose another folder, such as Documents, and export again.",
        detail: "Couldn't write /media/usb/Jane Doe resume.pdf: Operation not permitted",
      },
    ],
    // A text that already says what to do is the whole toast; its kind still leads to the place.
    ["no AI settings", new CommandError("Choose an AI provider in Settings first.", "ai_settings"), {
      title: "Choose an AI provider in Settings first.",
      place: "settings",
    }],
    [
      "an empty profile",
      new CommandError("Add your profile first: Kestrune only scores jobs against facts you've given it.", "profile_needed"),
      { title: "Add your profile first: Kestrune only scores jobs against facts you've given it.", place: "profile" },
    ],
    // Without a kind the words lead nowhere, whatever they name.
    ["a text without a kind", new CommandError("Choose an AI provider in Settings first."), {
      title: "Choose an AI provider in Settings first.",
    }],
    ["a text thrown by the page", new Error("Your resume needs your name."), { title: "Your resume needs your name." }],
    ["anything else", 42, { title: "Something went wrong." }],
  ])("%s", (_, error, shown) => {
    expect(shownFailure(error)).toEqual(shown);
  });

  test("every kind the back end names is shown, and every sentence says what to do", () => {
    for (const kind of ERROR_KINDS) {
      const info = KIND_INFO[kind as ErrorKind];
      expect(info, kind).toBeDefined();
      // A kind without a sentence must lead somewhere: its text alone names the place.
      if (!info.sentence) expect(info.place, kind).toBeDefined();
      else expect(info.sentence, kind).toMatch(/\. [A-Z].*\.$/);
    }
  });

  test("the toast has the sentence, the text under it, and a button to the place", () => {
    const { title, options } = errorToast(new CommandError("the API key was rejected (bad key)", "ai_key_rejected"), 7);
    expect(title).toBe("Your AI provider didn't accept the API key. Paste a working key in Settings.");
    expect(options.description).toBe("the API key was rejected (bad key)");
    expect(options.action).toMatchObject({ label: "Settings" });
    expect(options.id).toBe(7);
    expect(errorToast(new CommandError("HTTP 500")).options).toEqual({ id: undefined, description: undefined, action: undefined });
  });
});
