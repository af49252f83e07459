// Discover with a large store: 50,000 postings, a tenth of them scored. How soon the list of 400 shows
// is read from the page's own timing marks and printed, never asserted (the figure depends on the
// machine); what is asserted is that the list shows the 400 best in order.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { Key } from "selenium-webdriver";

import { attribute, count, shownText, timeCommand, type, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshots, screenshotsAtSizes, testStore } from "../store.mjs";

const store = testStore("discover-volume");
const JOBS = 50_000;
const LIST = 400;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

// The time from the latest mark named `from` to the first `kestrune:discover-list` after it.
const sinceMark = (driver, from) =>
  driver.executeScript(
    `const start = performance.getEntriesByName(arguments[0]).at(-1);
     const list = start && performance.getEntriesByName("kestrune:discover-list").find((mark) => mark.startTime >= start.startTime);
     return list ? list.startTime - start.startTime : null;`,
    from,
  );

// The list draws only the rows in view; each row tells its place and the list's length.
const listSize = (driver) =>
  driver.executeScript(`return Number(document.querySelector("[role=option]")?.getAttribute("aria-setsize") ?? 0)`);

describe("Discover with 50,000 jobs", () => {
  let session;

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    // Postings as scans store them: a description of a few paragraphs, dates spread over half a year,
    // one in ten scored, one in five remote.
    store.sql(`BEGIN;
      WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${JOBS - 1})
      INSERT INTO job (dedup_key, url, canonical_url, source, company, title, location, remote, description,
        posted_at, first_seen_at, last_seen_at, status, status_at)
      SELECT 'volume|' || i, 'https://boards.example.com/volume/' || i, 'https://boards.example.com/volume/' || i,
        'greenhouse', 'Company ' || (i % 900), 'Engineer ' || i, 'Berlin', i % 5 = 0,
        printf('%.*c', 1500, 'x'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now', '-' || (i % 180) || ' days', '-' || (i % 1440) || ' minutes'),
        strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'new', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')
      FROM n;
      INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at)
      SELECT id, 1, id % 100, CASE WHEN id % 100 >= 75 THEN 'Strong Fit' WHEN id % 100 >= 50 THEN 'Good Fit' ELSE 'Poor Fit' END,
        '{}', 'test-model', strftime('%Y-%m-%dT%H:%M:%SZ', 'now') FROM job WHERE id % 10 = 0;
      COMMIT;`);
    await session.driver.navigate().refresh();
    await waitUntil(session.driver, async () => (await listSize(session.driver)) === LIST, `the list of ${LIST}`, 30000);
  });

  after(async () => {
    await session?.stop();
  });

  test("the list of 400 shows the best scored first, and how soon it shows is reported", async () => {
    const { driver } = session;
    assert.equal(await listSize(driver), LIST);

    // Loading the page: from its first render, with the list fetched from the store.
    const loaded = await sinceMark(driver, "kestrune:first-render");

    // Navigating back with the list cached. The view is mounted at once and drawn unseen while the old
    // one fades out (0.12 s), then fades in; the time until it mounts is reported beside the whole.
    const cached = [];
    const mounted = [];
    for (let round = 0; round < 3; round++) {
      await goTo(session, "profile", "[data-view-root=profile]");
      await driver.executeScript(
        `window.__discoverMounted = null;
         const observer = new MutationObserver(() => {
           if (!document.querySelector("[data-discover]")) return;
           window.__discoverMounted = performance.now();
           observer.disconnect();
         });
         observer.observe(document.querySelector("main"), { childList: true, subtree: true });`,
      );
      await goTo(session, "discover", "[data-discover]");
      await waitUntil(driver, async () => (await sinceMark(driver, "kestrune:navigate:discover")) !== null, "the list after navigation");
      cached.push(await sinceMark(driver, "kestrune:navigate:discover"));
      mounted.push(
        await driver.executeScript(
          `return window.__discoverMounted - performance.getEntriesByName("kestrune:navigate:discover").at(-1).startTime`,
        ),
      );
      await waitUntil(driver, async () => (await listSize(driver)) === LIST, `the list of ${LIST} after navigation`);
    }

    // The All tab, fetched on its first visit: from the click to its list.
    await driver.executeScript(
      `performance.mark("test:all-tab");
       [...document.querySelectorAll("[role=tab]")].find((tab) => tab.textContent === "All").click();`,
    );
    await waitUntil(driver, async () => (await sinceMark(driver, "test:all-tab")) !== null, "the All tab's list");
    const allTab = await sinceMark(driver, "test:all-tab");

    // The command alone, timed in the page, and its answer.
    const filter = { statuses: ["new"], query: null, remote_only: false, starred_only: false, limit: LIST };
    const trip = await timeCommand(driver, "list_jobs", { filter });
    assert.equal(trip.error, undefined, trip.error);
    const answer = await invoke(driver, "list_jobs", { filter });
    assert.equal(answer.ok, true, answer.error);
    assert.equal(answer.value.length, LIST);
    console.log(
      `Discover with ${JOBS.toLocaleString("en")} jobs: list of ${LIST} ${loaded.toFixed(0)} ms after the page's first render ` +
        `(fetched), ${median(cached).toFixed(0)} ms after navigation (cached, median of 3; the view mounted after ` +
        `${median(mounted).toFixed(0)} ms and shows once the old one has faded out, 120 ms), ${allTab.toFixed(0)} ms after choosing the All tab ` +
        `(fetched) (aim 150 ms); list_jobs alone ${trip.ms.toFixed(0)} ms in the page for ${(trip.bytes / 1024).toFixed(0)} KiB of JSON`,
    );
    // Scored jobs come first, highest first.
    const numbers = answer.value.map((job) => job.score);
    assert.equal(numbers[0], 90);
    assert.deepEqual(numbers, [...numbers].sort((a, b) => (b ?? -1) - (a ?? -1)));
    await waitFor(driver, "[data-job-detail]", "the first job's detail");
    await screenshots(session, "discover-volume");

    // Only the rows in view are drawn; scrolling to the end draws the last one.
    const drawn = await driver.executeScript(`return document.querySelectorAll("[role=option]").length`);
    assert.ok(drawn < 40, `${drawn} rows drawn`);
    await driver.executeScript(`const list = document.querySelector("[data-job-list]"); list.scrollTop = list.scrollHeight;`);
    await waitFor(driver, `[role=option][aria-posinset="${LIST}"]`, "the last row after scrolling to the end");
    // The list stops at its limit and says so, with the count written as the locale groups it.
    const limit = await driver.executeScript(`return document.querySelector("[data-list-limit]")?.innerText ?? null`);
    assert.equal(limit, "Showing the first 400 jobs. Filter by title, company or place to find the others.");
    // The sidebar's count of 50,000 new jobs is grouped the same way.
    const grouped = await driver.executeScript(`return new Intl.NumberFormat().format(${JOBS})`);
    await waitUntil(
      driver,
      async () => (await driver.executeScript(`return document.querySelector("[data-count=discover]")?.textContent`)) === grouped,
      `the sidebar's count ${grouped}`,
    );
    await screenshots(session, "discover-volume-end");
    assert.deepEqual(await session.consoleProblems(), []);
  });

  // Opens from the command menu the job whose title is `title`; answers its id.
  async function openFromMenu(driver, title) {
    await driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    await type(driver, "[cmdk-input]", title);
    await waitFor(driver, "[cmdk-item][data-job]", `the menu's job ${title}`, 15000);
    const id = Number(await attribute(driver, "[cmdk-item][data-job]", "data-job"));
    await type(driver, "[cmdk-input]", Key.ENTER);
    await waitFor(driver, `[data-job-detail="${id}"]`, `the detail of ${title}`, 15000);
    return id;
  }

  const selectedRow = (driver) =>
    driver.executeScript(`const row = document.querySelector("[role=option][aria-selected=true]");
      return row && { id: Number(row.dataset.job), place: Number(row.getAttribute("aria-posinset")) };`);

  test("the keys act on a job opened from the menu that lies beyond the list's first 400", async () => {
    const { driver } = session;
    // Unscored jobs: the All tab's 400 are scored ones, so these are not among them.
    const id = await openFromMenu(driver, "Engineer 31337");
    // S saves the job the detail shows, and the selection goes on to the list's first row.
    await driver.actions().sendKeys("s").perform();
    await waitUntil(driver, async () => (await invoke(driver, "get_job", { id })).value?.status === "saved", "the opened job saved");
    // The selection moves on once the save's refresh is in (the opened job, above the list, is row 1
    // until then).
    await waitUntil(
      driver,
      async () => {
        const row = await selectedRow(driver);
        return row?.place === 1 && row.id !== id;
      },
      "the list's first row selected",
    );
    assert.equal(await count(driver, "[data-unlisted]"), 0);

    // The list shows such a job above its own rows, and says why it is there; J goes from it to the
    // list's first row, not its second.
    const other = await openFromMenu(driver, "Engineer 31347");
    await waitFor(driver, `[data-unlisted="${other}"] [role=option][aria-selected=true]`, "the opened job above the list");
    assert.equal(await shownText(driver, "#unlisted-caption"), "Not among the first 400 below");
    await screenshotsAtSizes(session, "discover-opened-beyond-list", async () => {
      assert.equal(await count(driver, `[data-unlisted="${other}"] [data-job="${other}"]`), 1);
    });
    await driver.actions().sendKeys("j").perform();
    await waitUntil(driver, async () => (await selectedRow(driver))?.place === 1, "J to select the list's first row");
    assert.equal((await invoke(driver, "get_job", { id: other })).value.status, "new");
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
