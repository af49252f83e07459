// A scan end to end: boards added through the page's commands, the test build answering the job
// sources from recorded answers, and the progress events arriving in the page.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";

import { Key } from "selenium-webdriver";

import { click, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, testStore } from "../store.mjs";

function greenhouse(slug, titles) {
  return {
    url: `https://boards-api.greenhouse.io/v1/boards/${slug}/jobs?content=true`,
    body: {
      jobs: titles.map((title, index) => ({
        id: index + 1,
        title,
        absolute_url: `https://boards.greenhouse.io/${slug}/jobs/${index + 1}`,
        location: { name: "Berlin" },
        content: "&lt;p&gt;What the role is.&lt;/p&gt;",
      })),
    },
  };
}

describe("a scan in the window", () => {
  let session;
  let dir;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "kestrune-e2e-scan-"));
    const answers = path.join(dir, "answers.json");
    await writeFile(
      answers,
      JSON.stringify({
        answers: [
          greenhouse("acme", ["Data Engineer", "Site Reliability Engineer"]),
          { ...greenhouse("beta", ["Analyst"]), delay_ms: 300 },
          { url: "https://boards-api.greenhouse.io/v1/boards/gone/jobs?content=true", status: 404 },
        ],
      }),
    );
    session = await startProgram({ testBuild: true, env: { KESTRUNE_RECORDED_ANSWERS: answers } });
  });

  after(async () => {
    await session?.stop();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("boards added from the page are scanned and each reports its progress", async () => {
    const { driver } = session;
    for (const [slug, company] of [["acme", "Acme"], ["beta", "Beta"], ["gone", "Gone"], ["paused", "Paused"]]) {
      const added = await invoke(driver, "add_board", { provider: "greenhouse", slug, company });
      assert.equal(added.ok, true, added.error);
    }
    const boards = (await invoke(driver, "list_boards")).value;
    const paused = boards.find((board) => board.company === "Paused");
    assert.deepEqual(await invoke(driver, "set_board_enabled", { id: paused.id, enabled: false }), { ok: true, value: null });

    await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      window.__scanProgress = [];
      window.__KESTRUNE_BRIDGE__.listen("scan://progress", (event) => window.__scanProgress.push(event.payload)).then(() => done());`);

    const summary = await invoke(driver, "scan_all");
    assert.deepEqual(summary, { ok: true, value: { boards: 3, fetched: 3, new_jobs: 3, errors: 1 } });

    await driver.wait(async () => (await driver.executeScript("return window.__scanProgress.length")) === 3, 10000);
    const progress = await driver.executeScript("return window.__scanProgress");
    assert.deepEqual(progress.map((event) => event.done), [1, 2, 3]);
    assert.ok(progress.every((event) => event.total === 3));
    const byCompany = Object.fromEntries(progress.map((event) => [event.company, event]));
    assert.deepEqual(Object.keys(byCompany).sort(), ["Acme", "Beta", "Gone"]);
    assert.equal(byCompany.Acme.found, 2);
    assert.equal(byCompany.Acme.error, null);
    assert.equal(byCompany.Beta.found, 1);
    assert.equal(byCompany.Gone.error, "HTTP 404 Not Found");

    const jobs = await invoke(driver, "list_jobs", { filter: { remote_only: false, starred_only: false } });
    assert.deepEqual(jobs.value.map((job) => job.title).sort(), ["Analyst", "Data Engineer", "Site Reliability Engineer"]);
    const after = (await invoke(driver, "list_boards")).value;
    assert.equal(after.find((board) => board.company === "Acme").last_count, 2);
    assert.equal(after.find((board) => board.company === "Gone").last_error, "HTTP 404 Not Found");
    assert.equal(after.find((board) => board.company === "Paused").last_run_at, null);
  });
});

// The toasts shown now, each with its kind, its text and its buttons' labels.
function shownToasts(driver) {
  return driver.executeScript(`return [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => ({
    type: toast.dataset.type, text: toast.innerText, buttons: [...toast.querySelectorAll("button[data-button]")].map((b) => b.innerText) }))`);
}

async function waitForToastOf(driver, type, text) {
  let shown = [];
  await waitUntil(
    driver,
    async () => (shown = await shownToasts(driver)).some((toast) => toast.type === type && toast.text.includes(text)),
    `a ${type} toast "${text}"`,
    20000,
  ).catch(() => {
    throw new Error(`no ${type} toast "${text}"; shown: ${JSON.stringify(shown)}`);
  });
  return shown.find((toast) => toast.type === type && toast.text.includes(text));
}

describe("a scan where no board answers", () => {
  const store = testStore("scan-failed");
  let session;
  let dir;

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "kestrune-e2e-scan-failed-"));
    const answers = path.join(dir, "answers.json");
    await writeFile(
      answers,
      JSON.stringify({
        answers: [
          { url: "https://boards-api.greenhouse.io/v1/boards/gone/jobs?content=true", status: 404 },
          { url: "https://boards-api.greenhouse.io/v1/boards/moved/jobs?content=true", status: 404 },
        ],
      }),
    );
    session = await startProgram({
      testBuild: true,
      env: { KESTRUNE_RECORDED_ANSWERS: answers, XDG_DATA_HOME: store.dataHome },
    });
    for (const [slug, company] of [["gone", "Gone"], ["moved", "Moved"]]) {
      const added = await invoke(session.driver, "add_board", { provider: "greenhouse", slug, company });
      assert.equal(added.ok, true, added.error);
    }
    await session.driver.navigate().refresh();
  });

  after(async () => {
    await session?.stop();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("Discover's scan is an error that counts the companies and opens Companies", async () => {
    const { driver } = session;
    // No job yet: the set-up steps offer the scan.
    await waitFor(driver, "[data-setup]", "the set-up steps", 15000);
    await click(driver, "[data-scan]");
    const toast = await waitForToastOf(driver, "error", "2 companies couldn't be reached");
    assert.match(toast.text, /See Companies for details\./);
    assert.doesNotMatch(toast.text, /No new jobs/);
    assert.deepEqual(toast.buttons, ["Companies"]);
    // The error is drawn as one: its text is in the coral shade, not the ink of a notice.
    const colours = await driver.executeScript(`const toast = document.querySelector("[data-sonner-toast][data-type=error]");
      const ink = document.createElement("span"); ink.style.color = "var(--coral-ink)"; document.body.append(ink);
      const expected = getComputedStyle(ink).color; ink.remove();
      return { text: getComputedStyle(toast).color, expected }`);
    assert.equal(colours.text, colours.expected);
    // The toast slides in; its button takes a click once it has arrived.
    await waitUntil(
      driver,
      () => driver.executeScript(`const toast = document.querySelector("[data-sonner-toast][data-type=error][data-mounted=true]");
        return toast !== null && getComputedStyle(toast).opacity === "1" && toast.getAnimations().length === 0;`),
      "the error toast in place",
    );
    await click(driver, "[data-sonner-toast][data-type=error] button[data-button]");
    await waitUntil(
      driver,
      async () => (await driver.executeScript(`return document.querySelector("[aria-current=page]")?.dataset.view`)) === "companies",
      "the toast's action opens Companies",
    );
  });

  test("the command menu's scan says the same", async () => {
    const { driver } = session;
    await goTo(session, "discover", "[data-scan]");
    await driver.executeScript(`window.__toastsBefore = document.querySelectorAll("[data-sonner-toast]").length`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    await waitFor(driver, "[aria-label='Command menu'] input");
    await click(driver, "[cmdk-item][data-value='Check for new jobs']");
    const toast = await waitForToastOf(driver, "error", "2 companies couldn't be reached");
    assert.deepEqual(toast.buttons, ["Companies"]);
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
