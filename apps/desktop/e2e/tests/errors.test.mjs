// What the user sees when something fails, in the real window: a store another program holds, an AI
// provider that refuses the key or cannot be reached, a model answer of the wrong shape, a board that
// could not be read and a folder that refuses an export. Each failure reads first as a sentence that
// says what happened and what to do, with the back end's own text under it, and where a view mends it
// the toast leads there. No write fails without a word.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import net from "node:net";
import os from "node:os";
import path from "node:path";

import { By } from "selenium-webdriver";

import { janeDoe } from "../fixtures.mjs";
import { button, click, press, type, waitFor, waitUntil } from "../page.mjs";
import { axeViolations, failsCheck, settle } from "../axe.mjs";
import { invoke, startProgram, systemMessage } from "../support.mjs";
import { goTo, screenshots, setValue, storeEvaluation, storeJob, testStore } from "../store.mjs";
import { testBuildSeams } from "../testbuild.mjs";

const DESCRIPTION =
  "We are hiring a platform engineer to build our telemetry platform in Go and keep our Bazel builds fast, " +
  "with Kubernetes in production and a small, friendly team.";

/** The toasts shown since the last `dismissToasts`, each as its title, its description and its buttons. */
function shownToasts(driver) {
  return driver.executeScript(
    `return [...document.querySelectorAll("[data-sonner-toast]:not([data-seen])")].map((toast) => ({
       title: toast.querySelector("[data-title]")?.textContent ?? "",
       description: toast.querySelector("[data-description]")?.textContent ?? "",
       buttons: [...toast.querySelectorAll("button")].map((button) => button.innerText.trim()).filter(Boolean),
       type: toast.dataset.type,
     }))`,
  );
}

/** Waits for an error toast whose title is `title`, and answers it. */
async function errorToast(driver, title, timeout = 20000) {
  let shown = [];
  try {
    await driver.wait(async () => (shown = await shownToasts(driver)).some((toast) => toast.title === title), timeout);
  } catch {
    throw new Error(`no toast "${title}"; shown: ${JSON.stringify(shown)}`);
  }
  return shown.find((toast) => toast.title === title);
}

/** Waits for a success toast whose title is `title`, and answers it. */
async function successToast(driver, title, timeout = 20000) {
  let shown = [];
  try {
    await driver.wait(async () => (shown = await shownToasts(driver)).some((toast) => toast.title === title && toast.type === "success"), timeout);
  } catch {
    throw new Error(`no success toast "${title}"; shown: ${JSON.stringify(shown)}`);
  }
  return shown.find((toast) => toast.title === title);
}

/** What Settings says of the provider in use: its card's mark and the advice under the settings. */
function aiCheck(driver, provider) {
  return driver.executeScript(
    `const mark = document.querySelector('[data-ai-provider="' + arguments[0] + '"] [data-ai-check]');
     if (!mark) return null;
     return { tone: mark.dataset.aiCheck, text: mark.innerText.trim(), advice: document.querySelector("[data-ai-advice]")?.innerText.trim() ?? null };`,
    provider,
  );
}

/**
 * Swipes the toasts shown now away, as a user flicks one aside. Waiting for them to time out would
 * wait on the pointer: a toast under it stays, and the display's own pointer, which the test's moves
 * do not move, rests where the window's middle is each time a window opens or closes beside it.
 */
async function dismissToasts(driver) {
  await driver.executeScript(`for (const toast of document.querySelectorAll("[data-sonner-toast]")) toast.dataset.seen = "";`);
  const shown = By.css("[data-sonner-toast]:not([data-removed=true])");
  for (let swiped = 0; swiped < 20; swiped++) {
    const [toast] = await driver.findElements(shown);
    if (!toast) break;
    try {
      // From left of the middle, on the toast's text rather than its button, to the right.
      let swipe = driver.actions().move({ origin: toast, x: -60, y: 0 }).press();
      for (const step of [5, 10, 25, 40, 40]) swipe = swipe.move({ origin: "pointer", x: step, y: 0, duration: 30 });
      await swipe.release().perform();
    } catch (error) {
      if (error?.name !== "StaleElementReferenceError") throw error;
    }
  }
  await driver.wait(
    async () => (await driver.executeScript(`return document.querySelectorAll("[data-sonner-toast]").length`)) === 0,
    10000,
    "waited for the toasts to go",
  );
}

/**
 * What the toasts shown now hide: the controls the user can see that a toast covers (each named by its
 * label), the toasts whose title is not on top where it is drawn (one peeking out from behind another
 * as an empty card), and how many toasts are shown. Read once the toasts have come to rest.
 */
async function toastCover(driver) {
  await settle(driver);
  return driver.executeScript(`
    const inToasts = (element) => element.closest("[data-sonner-toaster]") !== null;
    const toasts = [...document.querySelectorAll("[data-sonner-toast]:not([data-removed=true])")];
    const boxes = toasts.map((toast) => toast.getBoundingClientRect());
    const meets = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
    const covered = [];
    const selector = "button, a[href], input, select, textarea, [role=switch], [role=tab], [role=checkbox], [tabindex]:not([tabindex='-1'])";
    for (const control of document.querySelectorAll(selector)) {
      // A preview that scrolls takes the focus for its keys, but it is a page to read, not a control.
      if (inToasts(control) || control.matches("[role=region]")) continue;
      const box = control.getBoundingClientRect();
      const x = (Math.max(box.left, 0) + Math.min(box.right, innerWidth)) / 2;
      const y = (Math.max(box.top, 0) + Math.min(box.bottom, innerHeight)) / 2;
      if (box.width < 1 || box.height < 1 || x <= 0 || y <= 0 || x >= innerWidth || y >= innerHeight) continue;
      const seen = document.elementsFromPoint(x, y).find((element) => !inToasts(element));
      if (!seen || !(seen === control || control.contains(seen))) continue;
      if (boxes.some((toast) => meets(toast, box)))
        covered.push((control.getAttribute("aria-label") || control.innerText || control.getAttribute("placeholder") || control.tagName).trim());
    }
    const hidden = toasts
      .filter((toast) => {
        const title = toast.querySelector("[data-title]")?.getBoundingClientRect();
        if (!title || title.height < 1) return true;
        const top = document.elementFromPoint(title.left + Math.min(20, title.width / 2), title.top + title.height / 2);
        return !top || !toast.contains(top);
      })
      .map((toast) => toast.querySelector("[data-title]")?.textContent ?? "");
    const overlapping = boxes.some((a, i) => boxes.some((b, j) => i < j && meets(a, b)));
    return { covered, hidden, overlapping, count: toasts.length };`);
}

/** A toast's button by its label. */
const toastButton = (label) => By.xpath(`//*[@data-sonner-toast]//button[normalize-space()=${JSON.stringify(label)}]`);

/** A sqlite3 shell on the store holding its write lock until `release()`. */
async function lockStore(database) {
  const shell = spawn("sqlite3", [database], { stdio: ["pipe", "pipe", "inherit"] });
  shell.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'held';\n");
  let out = "";
  await new Promise((resolve, reject) => {
    shell.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("held")) resolve();
    });
    shell.once("exit", (code) => reject(new Error(`sqlite3 ended with ${code} before it held the lock`)));
  });
  return {
    async release() {
      shell.stdin.end("ROLLBACK;\n.quit\n");
      await once(shell, "exit");
    },
  };
}

/** A chat-completions server that refuses every key as a provider does, with HTTP 401. The key is
 * OpenRouter's: the keychain is the session's, shared with the files that run beside this one. */
async function startRefusingProvider() {
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      response.writeHead(401, { "content-type": "application/json" });
      response.end(JSON.stringify({ error: { message: "Incorrect API key provided" } }));
    });
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return { baseUrl: `http://127.0.0.1:${server.address().port}/v1`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** A chat-completions server whose every answer is a model text that is not the record asked for. */
async function startWrongShapeModel() {
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      const content = JSON.stringify({ ...janeDoe, languages: ["English (fluent)"] });
      response.writeHead(200, { "content-type": "application/json" });
      response.end(
        JSON.stringify({
          model: "shape-model",
          choices: [{ index: 0, finish_reason: "stop", message: { role: "assistant", content } }],
          usage: { prompt_tokens: 10, completion_tokens: 10 },
        }),
      );
    });
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return { baseUrl: `http://127.0.0.1:${server.address().port}/v1`, close: () => new Promise((resolve) => server.close(resolve)) };
}

/** The address of a loopback port nothing listens on. */
async function closedPort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return `http://127.0.0.1:${port}/v1`;
}

const SETTINGS_FOR_KEY = "Your AI provider didn't accept the API key. Paste a working key in Settings.";
const SETTINGS_FOR_SERVER =
  "Kestrune couldn't reach your AI provider. Check your internet connection, or the server address in Settings.";
const READ_ONLY =
  "Kestrune couldn't save this: its data folder is read-only. Make the folder writable, then restart Kestrune.";
const LOCKED = "Kestrune couldn't save this: another Kestrune is using your data. Close the other Kestrune, then try again.";

describe("failures the user meets", () => {
  const store = testStore("errors");
  let session;
  let dir;
  let seams;
  let refusing;
  let wrongShape;
  let jobId;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "kestrune-e2e-errors-"));
    const answers = path.join(dir, "answers.json");
    // The board Companies follows answers 503 at every check.
    await writeFile(
      answers,
      JSON.stringify({
        answers: [{ url: "https://boards-api.greenhouse.io/v1/boards/downcorp/jobs?content=true", status: 503, body: "unavailable" }],
      }),
    );
    seams = testBuildSeams(dir);
    refusing = await startRefusingProvider();
    wrongShape = await startWrongShapeModel();
    session = await startProgram({
      testBuild: true,
      env: { ...seams.env, KESTRUNE_RECORDED_ANSWERS: answers, XDG_DATA_HOME: store.dataHome },
    });
    const { driver } = session;
    assert.equal((await invoke(driver, "save_profile", { profile: janeDoe })).ok, true);
    jobId = storeJob(store, { company: "Acme", title: "Platform Engineer", status: "new", description: DESCRIPTION });
    storeEvaluation(store, jobId, 82, "Strong Fit");
    await driver.navigate().refresh();
    await waitFor(driver, `[data-job-detail="${jobId}"]`, "the job's detail", 20000);
  });

  after(async () => {
    await session?.stop();
    await refusing?.close();
    await wrongShape?.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("writes on a store another program holds each say so: the star, a move, a board's switch", async () => {
    const { driver } = session;
    const board = await invoke(driver, "add_board", { provider: "greenhouse", slug: "downcorp", company: "Down Corp" });
    assert.equal(board.ok, true, board.error);
    const lock = await lockStore(store.database);
    try {
      await click(driver, `[data-job-detail="${jobId}"] button[aria-label="Star"]`);
      const starred = await errorToast(driver, LOCKED);
      assert.equal(starred.description, "database is locked");
      assert.equal(starred.type, "error");
      await screenshots(session, "errors-store-locked");
      await dismissToasts(driver);

      await click(driver, `[data-job-detail="${jobId}"] [data-step="applied"]`);
      assert.equal((await errorToast(driver, LOCKED)).description, "database is locked");
      await dismissToasts(driver);

      await goTo(session, "companies", `[data-board="${board.value}"]`);
      await click(driver, `[data-board="${board.value}"] [role="switch"]`);
      assert.equal((await errorToast(driver, LOCKED)).description, "database is locked");
      await dismissToasts(driver);
    } finally {
      await lock.release();
    }
    // Nothing was changed meanwhile, and once the lock is gone the same writes go through.
    assert.equal(store.sql(`SELECT starred || status FROM job WHERE id = ${jobId}`), "0new");
    assert.equal(store.sql(`SELECT enabled FROM board WHERE id = ${board.value}`), "1");
    await click(driver, `[data-board="${board.value}"] [role="switch"]`);
    await waitUntil(driver, () => store.sql(`SELECT enabled FROM board WHERE id = ${board.value}`) === "0", "the board paused");
    assert.equal((await invoke(driver, "remove_board", { id: board.value })).ok, true);
  });

  test("a key saved in Settings is not checked until a call; one the provider refuses is marked there, and the toast leads there", async () => {
    const { driver } = session;
    await goTo(session, "settings", "[data-settings]");
    await click(driver, "[data-ai-provider=openrouter]");
    await waitFor(driver, "[data-api-key]", "the key field for OpenRouter");
    await setValue(driver, "[data-base-url]", refusing.baseUrl);
    await type(driver, "[data-api-key]", "sk-wrong");
    await click(driver, "[data-save-settings]");
    assert.equal((await successToast(driver, "AI settings saved")).description, "Kestrune checks them at the next AI call.");
    // Saved is not working: the card says the settings are not checked yet, with no tick.
    assert.deepEqual(await aiCheck(driver, "openrouter"), { tone: "idle", text: "In use, not checked yet", advice: null });
    await dismissToasts(driver);

    await goTo(session, "discover", `[data-job-detail="${jobId}"]`);
    await click(driver, button("Score again"));
    const toast = await errorToast(driver, SETTINGS_FOR_KEY);
    assert.equal(toast.description, "the API key was rejected (Incorrect API key provided)");
    assert.deepEqual(toast.buttons.filter((label) => label === "Settings"), ["Settings"]);
    await screenshots(session, "errors-key-refused");
    await click(driver, toastButton("Settings"));
    await waitFor(driver, "[data-settings]", "Settings, opened from the toast");
    await waitUntil(driver, async () => (await aiCheck(driver, "openrouter"))?.tone === "error", "the refused key marked");
    assert.deepEqual(await aiCheck(driver, "openrouter"), {
      tone: "error",
      text: "In use, key refused",
      advice: "Your AI provider refused this key at the last AI call. Paste a working key, then save.",
    });
    await screenshots(session, "errors-key-refused-settings");
    for (const dark of [false, true]) {
      await driver.executeScript(`document.documentElement.classList.toggle("dark", arguments[0])`, dark);
      await settle(driver);
      assert.deepEqual((await axeViolations(driver)).filter(failsCheck), [], dark ? "dark" : "light");
    }
    await driver.executeScript(`document.documentElement.classList.remove("dark")`);
    await dismissToasts(driver);
  });


  test("with the AI server down, scoring, tailoring and the letter each offer Settings", async () => {
    const { driver } = session;
    const saved = await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "llama3.3", base_url: await closedPort() } });
    assert.equal(saved.ok, true, saved.error);
    await goTo(session, "discover", `[data-job-detail="${jobId}"]`);
    await click(driver, button("Score again"));
    const scored = await errorToast(driver, SETTINGS_FOR_SERVER);
    assert.match(scored.description, /^could not reach the provider: /);
    assert.ok(scored.buttons.includes("Settings"), JSON.stringify(scored));
    await dismissToasts(driver);

    await click(driver, button("Tailor resume"));
    await press(driver, "[data-tailor]", 20000);
    const tailored = await errorToast(driver, SETTINGS_FOR_SERVER);
    assert.ok(tailored.buttons.includes("Settings"), JSON.stringify(tailored));
    await dismissToasts(driver);

    await click(driver, By.xpath(`//*[@role="tablist"][@aria-label="Document kind"]//*[normalize-space()="Cover letter"]`));
    await press(driver, "[data-write]", 20000);
    const written = await errorToast(driver, SETTINGS_FOR_SERVER);
    assert.ok(written.buttons.includes("Settings"), JSON.stringify(written));
    await screenshots(session, "errors-server-down");
    await dismissToasts(driver);
    await goTo(session, "settings", "[data-settings]");
    await waitUntil(driver, async () => (await aiCheck(driver, "ollama"))?.text === "In use, not reached", "the server marked out of reach");
    assert.match((await aiCheck(driver, "ollama")).advice, /^Kestrune couldn't reach the server at the last AI call\./);
  });

  test("a model answer of the wrong shape during import reads as a sentence over the reader's words", async () => {
    const { driver } = session;
    const saved = await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "llama3.3", base_url: wrongShape.baseUrl } });
    assert.equal(saved.ok, true, saved.error);
    await goTo(session, "profile", "[data-import-panel]");
    await click(driver, "[data-paste-toggle]");
    await setValue(driver, "[data-paste-area] textarea", `Jane Doe\n${"Platform engineer who builds telemetry in Go. ".repeat(8)}`);
    await press(driver, "[data-read-resume]");
    const toast = await errorToast(
      driver,
      "The AI's answer wasn't in the form Kestrune asked for. Try again, or choose another model in Settings.",
    );
    assert.match(toast.description, /^Unexpected profile shape: invalid type: string "English \(fluent\)", expected struct Language/);
    assert.ok(toast.buttons.includes("Settings"), JSON.stringify(toast));
    await screenshots(session, "errors-import-shape");
    await dismissToasts(driver);
    // The model answered, if not in the form asked for: the settings work.
    await goTo(session, "settings", "[data-settings]");
    await waitUntil(driver, async () => (await aiCheck(driver, "ollama"))?.tone === "ok", "the settings marked working");
    assert.deepEqual(await aiCheck(driver, "ollama"), { tone: "ok", text: "In use, working", advice: null });
  });

  test("a board that could not be read says so first, with the source's words under it", async () => {
    const { driver } = session;
    const board = await invoke(driver, "add_board", { provider: "greenhouse", slug: "downcorp", company: "Down Corp" });
    assert.equal(board.ok, true, board.error);
    assert.equal((await invoke(driver, "scan_all")).ok, true);
    // The board and its check came from outside the page: it reads them afresh.
    await driver.navigate().refresh();
    await goTo(session, "companies", `[data-board="${board.value}"]`);
    await waitFor(driver, `[data-board="${board.value}"] [data-board-detail]`, "the board's failure", 20000);
    const shown = await driver.executeScript(
      `const row = document.querySelector('[data-board="' + arguments[0] + '"]');
       return { status: row.querySelector("[data-board-status]").innerText, detail: row.querySelector("[data-board-detail]").innerText };`,
      board.value,
    );
    assert.equal(shown.status, "Couldn't reach it at the last check. Kestrune tries again at the next one; if this lasts, check the link.");
    assert.equal(shown.detail, "HTTP 503 Service Unavailable");
    await screenshots(session, "errors-board-row");
    assert.equal((await invoke(driver, "remove_board", { id: board.value })).ok, true);
  });

  // A toast must leave the control the user needs next free: the detail's actions after a score, the
  // header's filter and scan, the editor's Tailor resume. Stacked toasts each show their whole text.
  for (const [width, height] of [
    [1366, 768],
    [1320, 860],
    [1920, 1080],
  ]) {
    test(`at ${width} x ${height}, light and dark, toasts cover no control and a stack shows every toast whole`, async () => {
      const { driver } = session;
      const saved = await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "llama3.3", base_url: await closedPort() } });
      assert.equal(saved.ok, true, saved.error);
      await driver.manage().window().setRect({ width, height });
      await waitUntil(driver, async () => (await driver.executeScript("return innerWidth")) === width, `a window ${width} px wide`);
      store.sql(`UPDATE job SET status = 'new' WHERE id = ${jobId}`);
      await driver.navigate().refresh();
      await goTo(session, "discover", `[data-job-detail="${jobId}"]`);

      for (let raised = 1; raised <= 3; raised++) {
        await click(driver, button("Score again"));
        await driver.wait(async () => (await toastCover(driver)).count === raised, 20000, `${raised} toasts`);
        const shown = await toastCover(driver);
        assert.deepEqual(shown.covered, [], `${raised} toasts over Discover`);
        assert.deepEqual(shown.hidden, [], `${raised} toasts over Discover`);
        assert.equal(shown.overlapping, false);
      }
      await screenshots(session, `errors-toasts-discover-${width}x${height}`);
      await driver.executeScript(`document.documentElement.classList.add("dark")`);
      try {
        const dark = await toastCover(driver);
        assert.deepEqual([dark.covered, dark.hidden, dark.overlapping], [[], [], false], "in the dark scheme");
      } finally {
        await driver.executeScript(`document.documentElement.classList.remove("dark")`);
      }
      await dismissToasts(driver);

      // The editor's Tailor resume, pressed again after its failure.
      await click(driver, button("Tailor resume"));
      for (let raised = 1; raised <= 2; raised++) {
        await press(driver, "[data-tailor]", 20000);
        await driver.wait(async () => (await toastCover(driver)).count === raised, 20000, `${raised} toasts`);
        const shown = await toastCover(driver);
        assert.deepEqual([shown.covered, shown.hidden, shown.overlapping], [[], [], false], `${raised} toasts over the editor`);
      }
      await screenshots(session, `errors-toasts-editor-${width}x${height}`);
      await dismissToasts(driver);
    });
  }

  test("an export to a folder that cannot take the file reads as a sentence over the path and the reason", async () => {
    const { driver } = session;
    // The failed tailoring above saved the job; it is new again, read afresh.
    store.sql(`UPDATE job SET status = 'new' WHERE id = ${jobId}`);
    await driver.navigate().refresh();
    await goTo(session, "discover", `[data-job-detail="${jobId}"]`);
    await click(driver, button("Tailor resume"));
    await waitFor(driver, "[data-export]", "the resume editor", 20000);
    const missing = path.join(dir, "no-such-folder", "Jane Doe resume.pdf");
    seams.answerDialogs({ save: missing });
    await press(driver, "[data-export]");
    const toast = await errorToast(
      driver,
      "Kestrune couldn't save the PDF in that folder. Choose another folder, such as Documents, and export again.",
    );
    assert.equal(toast.description, `Couldn't write ${missing}: ${systemMessage("ENOENT")}`);
    await screenshots(session, "errors-export-folder");
    await dismissToasts(driver);
  });
});

// A store whose file the program may only read, as a backup restored read-only or a folder mounted so:
// the program starts and shows the jobs, and a write says what to do. The file is bound read-only in a
// mount namespace of the program's own, which needs the right to make one; elsewhere the test is skipped.
describe("a store the program may only read", () => {
  const store = testStore("errors-read-only");
  let session;
  let jobId;
  let dir;
  const canUnshare = spawnSync("unshare", ["--mount", "true"]).status === 0;

  before(async () => {
    if (!canUnshare) return;
    dir = await mkdtemp(path.join(os.tmpdir(), "kestrune-e2e-read-only-"));
    // A first start makes the store; then it holds a job.
    const first = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    await first.stop();
    jobId = storeJob(store, { company: "Acme", title: "Platform Engineer", status: "new", description: DESCRIPTION });
    const wrapper = path.join(dir, "read-only-store.sh");
    await writeFile(
      wrapper,
      `#!/bin/bash
set -e
exec unshare --mount --propagation private bash -c 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@"' ${JSON.stringify(store.database)} "$@"
`,
      { mode: 0o755 },
    );
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome }, wrap: [wrapper] });
    await waitFor(session.driver, `[data-job-detail="${jobId}"]`, "the job's detail", 20000);
  });

  after(async () => {
    await session?.stop();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("starring a job says the data folder is read-only and what to do", { skip: !canUnshare && "needs a mount namespace" }, async () => {
    const { driver } = session;
    await click(driver, `[data-job-detail="${jobId}"] button[aria-label="Star"]`);
    const toast = await errorToast(driver, READ_ONLY);
    assert.equal(toast.description, "attempt to write a readonly database");
    await screenshots(session, "errors-store-read-only");
    assert.equal(store.sql(`SELECT starred FROM job WHERE id = ${jobId}`), "0");
  });
});
