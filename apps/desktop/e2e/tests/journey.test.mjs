// Discover with a store behind it: jobs stored by scans and by hand, triaged from the keyboard, found
// from the command menu and shown with their stored evaluation.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By, Key } from "selenium-webdriver";

import { click, count, shownText, type, value, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { screenshots, storeEvaluation } from "../store.mjs";

const dataHome = mkdtempSync(path.join(tmpdir(), "kestrune-journey-"));
const database = path.join(dataHome, "app.kestrune.desktop", "kestrune.db");
const answers = path.join(dataHome, "answers.json");
process.on("exit", () => rmSync(dataHome, { recursive: true, force: true }));

// The job boards as the test build answers them; each board takes a moment, so the scan's progress
// can be seen.
function greenhouse(slug, titles, delay_ms) {
  return {
    url: `https://boards-api.greenhouse.io/v1/boards/${slug}/jobs?content=true`,
    delay_ms,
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
writeFileSync(
  answers,
  JSON.stringify({
    answers: [
      greenhouse("umbrella", ["Data Engineer", "Analytics Engineer"], 2000),
      greenhouse("vandelay", ["Import Specialist"], 4000),
      { url: "https://boards-api.greenhouse.io/v1/boards/gone/jobs?content=true", status: 404, delay_ms: 6000 },
    ],
  }),
);

function sql(statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

function quote(text) {
  return `'${String(text).replaceAll("'", "''")}'`;
}

// A posting as a scan stores it: status new, first seen now.
function storeNewJob({ company, title, location = "", daysOld = 1, remote = false }) {
  const now = new Date().toISOString();
  const posted = new Date(Date.now() - daysOld * 86_400_000).toISOString();
  const url = `https://boards.example.com/${company.toLowerCase().replaceAll(" ", "-")}/${title.length}`;
  return Number(
    sql(`INSERT INTO job (dedup_key, url, canonical_url, source, company, title, location, remote, description,
           posted_at, first_seen_at, last_seen_at, status, status_at)
         VALUES (${quote(`${company}|${title}`)}, ${quote(url)}, ${quote(url)}, 'greenhouse', ${quote(company)},
           ${quote(title)}, ${quote(location)}, ${remote ? 1 : 0}, 'Build things.', ${quote(posted)}, ${quote(now)},
           ${quote(now)}, 'new', ${quote(now)}) RETURNING id;`),
  );
}

async function chord(driver, key) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

async function press(driver, key) {
  await driver.actions().sendKeys(key).perform();
}

async function selectedJob(driver) {
  return driver.executeScript(`return Number(document.querySelector("[role=option][aria-selected=true]")?.dataset.job ?? 0) || null`);
}

async function sidebarCount(driver, view) {
  return driver.executeScript(`return Number(document.querySelector("[data-count=${view}]")?.textContent ?? 0)`);
}

async function storedStatus(id) {
  return sql(`SELECT status FROM job WHERE id = ${id};`);
}

// The scan needs the test build, which answers the job sources from recorded answers.
const testBuild = Boolean(process.env.KESTRUNE_TEST_PROGRAM);

describe("Discover with a store", { skip: !testBuild && "the test build is not built" }, () => {
  let session;
  const ids = {};

  before(async () => {
    session = await startProgram({ testBuild: true, env: { XDG_DATA_HOME: dataHome, KESTRUNE_RECORDED_ANSWERS: answers } });
    ids.first = storeNewJob({ company: "Northwind", title: "Platform Engineer", location: "Berlin", daysOld: 2 });
    ids.second = storeNewJob({ company: "Globex", title: "Site Reliability Engineer", daysOld: 46, remote: true });
    ids.third = storeNewJob({ company: "Initech", title: "Backend Engineer", location: "Oslo", daysOld: 5 });
    ids.fourth = storeNewJob({ company: "Zyphra Robotics", title: "Staff Engineer", location: "Remote", daysOld: 45 });
    storeEvaluation({ sql }, ids.first, 84, "Strong Fit");
    storeEvaluation({ sql }, ids.third, 31, "Poor Fit");
    // The page started before the jobs were stored: load it again.
    await session.driver.navigate().refresh();
    await waitFor(session.driver, "[role=option]", "the stored jobs in the list");
  });

  after(async () => {
    await session?.stop();
  });

  test("lists the inbox by score, selects the first job and counts from the store", async () => {
    const { driver } = session;
    const order = await driver.executeScript(`return [...document.querySelectorAll("[role=option]")].map((row) => Number(row.dataset.job))`);
    // Scored jobs first, highest first; then the unscored by posting date, newest first.
    assert.deepEqual(order, [ids.first, ids.third, ids.fourth, ids.second]);
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.first, "the first job to be selected", 15000);
    const counts = (await invoke(driver, "pipeline_counts")).value;
    assert.deepEqual(counts, [{ status: "new", count: 4 }]);
    await waitUntil(driver, async () => (await sidebarCount(driver, "discover")) === 4, "the discover count in the sidebar to be 4", 15000);
    assert.equal(await sidebarCount(driver, "pipeline"), 0);
    // A posting 46 days old is dated in amber; one 45 days old is not.
    const old = await driver.executeScript(`return [...document.querySelectorAll("[data-old]")].map((cell) => Number(cell.closest("[role=option]").dataset.job))`);
    assert.deepEqual(old, [ids.second]);
    await screenshots(session, "discover-jobs");
  });

  test("the job detail shows the stored evaluation: ring, gates and dimensions", async () => {
    const { driver } = session;
    const detail = `[data-job-detail="${ids.first}"]`;
    await waitFor(driver, `${detail} [data-evaluation]`, "the first job's evaluation", 15000);
    assert.match(await shownText(driver, `${detail} [data-score-ring]`), /^84\s*Strong Fit$/);
    const gates = await driver.executeScript(`return [...document.querySelectorAll("[data-gate]")].map((gate) => gate.dataset.gate + ":" + gate.querySelector("span + span").textContent)`);
    assert.deepEqual(gates, ["eligibility:Clear", "language:Check", "location:Blocker"]);
    const dimensions = await driver.executeScript(`return [...document.querySelectorAll("[data-dimension]")].map((d) => d.innerText.split("\\n").slice(0, 2).join(" "))`);
    assert.deepEqual(dimensions, ["Skills 88", "Experience 72", "Culture 64", "Career goals 90"]);
    assert.match(await shownText(driver, "[data-legitimacy]"), /This may be a ghost job/);
    assert.match(await shownText(driver, detail), /Scored by test-model against your profile/);
    await screenshots(session, "job-detail-evaluation");
  });

  test("j and k move the selection; s saves and x skips, and the store shows it", async () => {
    const { driver } = session;
    await press(driver, "j");
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.third, "the third job to be selected", 15000);
    await press(driver, Key.ARROW_DOWN);
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.fourth, "the fourth job to be selected", 15000);
    await press(driver, "k");
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.third, "the third job to be selected", 15000);

    // Saving the second job of the list selects the one after it.
    await press(driver, "s");
    await waitUntil(driver, async () => (await storedStatus(ids.third)) === "saved", "the third job to be stored as saved", 15000);
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.fourth, "the fourth job to be selected", 15000);
    await waitUntil(driver, async () => (await sidebarCount(driver, "discover")) === 3, "the discover count in the sidebar to be 3", 15000);
    assert.equal(await sidebarCount(driver, "pipeline"), 1);

    // Skipping the last job selects the one before it.
    await press(driver, "j");
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.second, "the second job to be selected", 15000);
    await press(driver, "x");
    await waitUntil(driver, async () => (await storedStatus(ids.second)) === "skip", "the second job to be stored as skip", 15000);
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.fourth, "the fourth job to be selected", 15000);
    await waitUntil(driver, async () => (await sidebarCount(driver, "discover")) === 2, "the discover count in the sidebar to be 2", 15000);

    // Typing in the filter field types the letter and triages nothing.
    const filter = "input[placeholder='Filter by title, company, place']";
    await type(driver, filter, "s");
    await waitUntil(driver, async () => (await value(driver, filter)) === "s", "the letter in the filter field");
    await driver.sleep(300);
    assert.equal(await storedStatus(ids.fourth), "new");
    await type(driver, filter, Key.BACK_SPACE);
    await waitUntil(driver, async () => (await value(driver, filter)) === "", "the filter field to be empty", 15000);
    await driver.executeScript("document.activeElement.blur()");
    await screenshots(session, "discover-triaged");
  });

  test("a filter that matches nothing selects nothing, says so, and the triage keys change nothing", async () => {
    const { driver } = session;
    const filter = "input[placeholder='Filter by title, company, place']";
    const shown = await selectedJob(driver);
    assert.ok(shown, "a job is selected before filtering");
    await type(driver, filter, "zzz no such job");
    await waitFor(driver, "[data-empty-list=filtered]", "the list that matches nothing", 15000);
    assert.match(await shownText(driver, "[data-empty-list=filtered]"), /^No jobs match “zzz no such job”/);
    // The job selected before is no longer shown, nor acted on: the keys find nothing to triage.
    await waitUntil(driver, async () => (await count(driver, "[data-job-detail]")) === 0, "the detail pane to let go of the hidden job");
    assert.equal(await shownText(driver, "[data-no-selection]"), "Select a job");
    await driver.executeScript("document.activeElement.blur()");
    await press(driver, "s");
    await press(driver, "x");
    await driver.sleep(500);
    assert.equal(await storedStatus(shown), "new");
    await screenshots(session, "discover-no-match");
    // One click shows the whole list again.
    await click(driver, "[data-clear-filter]");
    await waitUntil(driver, async () => (await value(driver, filter)) === "", "the filter field to be empty");
    await waitUntil(driver, async () => (await selectedJob(driver)) !== null, "a job selected again", 15000);
  });

  test("the list is one Tab stop, and the arrow keys move in it", async () => {
    const { driver } = session;
    const filter = "input[placeholder='Filter by title, company, place']";
    await click(driver, filter);
    const active = () => driver.executeScript(`return document.activeElement?.getAttribute("role") ?? document.activeElement?.tagName`);
    // From the filter field: the scan button, then the list.
    await press(driver, Key.TAB);
    await press(driver, Key.TAB);
    assert.equal(await active(), "listbox");
    const first = await selectedJob(driver);
    await press(driver, Key.ARROW_DOWN);
    await waitUntil(driver, async () => (await selectedJob(driver)) !== first, "the arrow key to move the selection");
    const activeRow = await driver.executeScript(`return document.activeElement.getAttribute("aria-activedescendant")`);
    assert.equal(activeRow, `job-row-${await selectedJob(driver)}`);
    await press(driver, Key.ARROW_UP);
    await waitUntil(driver, async () => (await selectedJob(driver)) === first, "the arrow key to move back");
    await driver.executeScript("document.activeElement.blur()");
  });

  test("Mod+K finds a job by two typed characters and opens it in Discover", async () => {
    const { driver } = session;
    const input = "[aria-label='Command menu'] input";
    await chord(driver, "k");
    await waitFor(driver, input, "the command menu", 15000);
    await type(driver, input, "Z");
    await driver.sleep(400);
    assert.equal(await count(driver, "[cmdk-item][data-job]"), 0, "one character fetches no jobs");
    await type(driver, input, "y");
    const item = `[cmdk-item][data-job="${ids.fourth}"]`;
    await waitFor(driver, item, "the job found by two characters", 15000);
    const found = await shownText(driver, item);
    assert.match(found, /Staff Engineer at Zyphra Robotics/);
    assert.match(found, /New/);
    await screenshots(session, "command-menu-jobs");
    await click(driver, item);
    await waitUntil(driver, async () => (await selectedJob(driver)) === ids.fourth, "the found job selected in Discover", 15000);
    assert.equal(await shownText(driver, "[role=tab][aria-selected=true]"), "All");
  });

  test("Mod+N adds a job that then shows selected in Discover's All tab", async () => {
    const { driver } = session;
    const sheet = "[role=dialog][aria-label='Add a job']";
    await chord(driver, "n");
    await waitFor(driver, `${sheet} input[name=title]`, "the add-job sheet", 15000);
    await type(driver, `${sheet} input[name=title]`, "Design Engineer");
    await type(driver, `${sheet} input[name=company]`, "Hooli");
    await type(driver, `${sheet} textarea[name=description]`, "Shape the design system.");
    await chord(driver, Key.ENTER);
    await waitUntil(driver, async () => (await count(driver, "[aria-label='Add a job']")) === 0, "the sheet to close after saving", 15000);
    const id = Number(sql(`SELECT id FROM job WHERE company = 'Hooli';`));
    assert.ok(id > 0);
    assert.equal(await storedStatus(id), "saved");
    await waitUntil(driver, async () => (await selectedJob(driver)) === id, "the added job selected in Discover", 15000);
    // A job added with no link has no posting button and is shown as added by the user. The pane
    // renders again as its queries refresh, so it is read in one go each time.
    const detailText = () =>
      driver.executeScript(`return document.querySelector('[data-job-detail="${id}"]')?.innerText ?? ""`);
    await waitUntil(driver, async () => /Added by you today/.test(await detailText()), "the added job's detail", 15000);
    const postingButtons = await driver.executeScript(
      `return document.querySelectorAll('[data-job-detail="${id}"] [aria-label="Open posting"]').length`,
    );
    assert.equal(postingButtons, 0);
    await screenshots(session, "discover-added");
  });

  test("the scan button checks every followed board, shows its progress and the new jobs", async () => {
    const { driver } = session;
    for (const [slug, company] of [["umbrella", "Umbrella"], ["vandelay", "Vandelay"], ["gone", "Gone"]]) {
      const added = await invoke(driver, "add_board", { provider: "greenhouse", slug, company });
      assert.equal(added.ok, true, added.error);
    }
    await chord(driver, "1");
    await waitFor(driver, "[data-scan]", "the scan button", 15000);
    assert.equal((await shownText(driver, "[data-scan]")).trim(), "Check for new jobs");
    await click(driver, "[data-scan]");
    // The label and the bar are read together, so both show the same progress.
    const snapshot = () =>
      driver.executeScript(`return { label: document.querySelector("[data-scan]").innerText.trim(),
        width: document.querySelector("[data-scan-progress] > div")?.style.width ?? null }`);
    let seen;
    await driver.wait(async () => {
      seen = await snapshot();
      return /^Checking [12] of 3$/.test(seen.label);
    }, 10000, "the button counts the boards checked");
    const done = Number(seen.label.split(" ")[1]);
    assert.equal(Number.parseFloat(seen.width).toFixed(1), ((100 * done) / 3).toFixed(1));
    await screenshots(session, "discover-scanning");
    // Read in the page rather than through handles: the toast and the button may be drawn anew meanwhile.
    const toastText = () =>
      driver.executeScript(`return document.querySelector("[data-sonner-toast][data-type=success]")?.innerText ?? ""`);
    await driver.wait(async () => (await toastText()).includes("Found 3 new jobs"), 20000, "the scan's toast");
    assert.match(await toastText(), /1 company couldn't be reached\. See Companies for details\./);
    await driver.wait(async () => (await snapshot()).label === "Check for new jobs", 15000, "the button is idle again");
    assert.equal(await driver.executeScript(`return document.querySelectorAll("[data-scan-progress]").length`), 0);
    // The lists were refreshed: the new postings are in the inbox.
    await click(driver, By.xpath("//button[@role='tab' and normalize-space()='New']"));
    await waitUntil(driver, async () => {
      const titles = await driver.executeScript(`return [...document.querySelectorAll("[role=option]")].map((row) => row.innerText)`);
      return ["Data Engineer", "Analytics Engineer", "Import Specialist"].every((title) => titles.some((text) => text.includes(title)));
    }, "the scanned jobs in the inbox", 15000);
    await screenshots(session, "discover-scanned");
  });

  test("the page logged no error or warning", async () => {
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
