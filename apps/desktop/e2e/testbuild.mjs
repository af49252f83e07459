// What the test build lets a test answer in the user's place: the file dialogs and the follow-up
// clock, each through a file the running program reads when it needs it; and the desktop
// notifications of the session, as the session's notification server recorded them (run.sh).
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";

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
      writeFileSync(dialogs, JSON.stringify(answers));
    },
    /** The dialogs asked for so far, in order: { kind: "open" | "save", options }. */
    askedDialogs() {
      return lines(`${dialogs}.asked`);
    },
    /** Runs the follow-up clock `days` ahead of the system clock from now on. */
    moveClockAhead(days) {
      writeFileSync(clock, String(Math.round(days * 86_400)));
    },
  };
}

/** The notifications the session's notification server received: { app_name, summary, body }. */
export function notifications() {
  const file = process.env.KESTRUNE_NOTIFICATIONS;
  if (!file) throw new Error("KESTRUNE_NOTIFICATIONS names the notification server's record (run.sh starts it)");
  return lines(file);
}
