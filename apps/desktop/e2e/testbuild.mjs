// What the test build lets a test answer in the user's place: the file dialogs and the follow-up
// clock, each through a file the running program reads when it needs it; and the desktop
// notifications of the session, as the session's notification server recorded them (run.sh).
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import path from "node:path";

import { press } from "./page.mjs";
import { waitForToast } from "./store.mjs";

const lines = (file) =>
  existsSync(file)
    ? readFileSync(file, "utf8")
        .split("\n")
        .filter((line) => line !== "")
        .map((line) => JSON.parse(line))
    : [];

/** The seams of one program run, kept in `dir`; `env` goes to startProgram({ testBuild: true, env }). */
export function testBuildSeams(dir) {
  const dialogs = path.join(dir, "dialog-answers.json");
  const clock = path.join(dir, "clock-ahead");
  return {
    env: { KESTRUNE_DIALOG_ANSWERS: dialogs, KESTRUNE_CLOCK_FILE: clock },
    /** How the next dialogs are answered: { open: path | [paths] | null, save: path | null }. */
    answerDialogs(answers) {
      // Written aside and renamed, so a dialog asked for meanwhile reads the old answers or the new.
      writeFileSync(`${dialogs}.new`, JSON.stringify(answers));
      renameSync(`${dialogs}.new`, dialogs);
    },
    /** The dialogs asked for so far, in order: { kind: "open" | "save", options }. */
    askedDialogs() {
      return lines(`${dialogs}.asked`);
    },
    /**
     * Presses the editor's Export PDF with the save dialog answered by `file`, and waits for the toast
     * that offers to show the file; answers the save dialog it asked, { kind, options }. When no toast
     * comes, the failure says what the button and the dialogs did.
     */
    async exportThroughDialog(driver, file, toastText) {
      this.answerDialogs({ save: file });
      await press(driver, "[data-export]");
      try {
        await waitForToast(driver, toastText, 30000);
      } catch (error) {
        const button = await driver.executeScript(
          `const button = document.querySelector("[data-export]");
           return button && { disabled: button.disabled, busy: button.getAttribute("aria-busy"), text: button.innerText };`,
        );
        throw new Error(`${error.message}; the export button: ${JSON.stringify(button)}; dialogs asked: ${JSON.stringify(this.askedDialogs())}`);
      }
      const offered = await driver.executeScript(
        `return [...document.querySelectorAll("[data-sonner-toast]")]
           .filter((toast) => toast.textContent.includes(arguments[0]))
           .some((toast) => [...toast.querySelectorAll("button")].some((button) => button.innerText === "Show file"))`,
        toastText,
      );
      if (!offered) throw new Error(`the toast "${toastText}" does not offer Show file`);
      const save = this.askedDialogs().at(-1);
      if (save?.kind !== "save") throw new Error(`the export asked no save dialog: ${JSON.stringify(this.askedDialogs())}`);
      return save;
    },
    /** Runs the follow-up clock `days` ahead of the system clock from now on. */
    moveClockAhead(days) {
      writeFileSync(`${clock}.new`, String(Math.round(days * 86_400)));
      renameSync(`${clock}.new`, clock);
    },
  };
}

/** The notifications the session's notification server received: { app_name, summary, body }. */
export function notifications() {
  const file = process.env.KESTRUNE_NOTIFICATIONS;
  if (!file) throw new Error("KESTRUNE_NOTIFICATIONS names the notification server's record (run.sh starts it)");
  return lines(file);
}
