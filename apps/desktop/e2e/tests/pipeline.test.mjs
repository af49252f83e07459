// The pipeline board with a store behind it: cards dragged between stages change the stored status,
// and the board shows the move at once and again after the refresh.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { Key } from "selenium-webdriver";

import { dragCard, timeCommand, waitUntil } from "../page.mjs";
import { startProgram } from "../support.mjs";
import { goTo, quote, screenshots, storeJob as storeJobIn, testStore, waitForToast } from "../store.mjs";

const store = testStore("pipeline");
const storeJob = (job) => storeJobIn(store, job);

function storeEvaluation(jobId, score, band) {
  store.sql(`INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at)
       VALUES (${jobId}, 1, ${score}, ${quote(band)}, '{}', 'test-model', ${quote(new Date().toISOString())});`);
}

const columnOf = (driver, id) =>
  driver.executeScript(`return document.querySelector("[data-card='${id}']")?.closest("[data-column]")?.dataset.column ?? null`);

// The jobs on the board, from the header caption ("{active} active, {closed} closed"), read as the page's
// locale writes its counts: "1,091" in English, "1.091" in German, "1091" where counts are not grouped.
const boardTotal = (driver) =>
  driver.executeScript(
    `const group = new Intl.NumberFormat().formatToParts(10000).find((part) => part.type === "group")?.value;
     const caption = document.querySelector("[data-pipeline-caption]")?.textContent ?? "";
     return ((group ? caption.replaceAll(group, "") : caption).match(/\\d+/g) ?? []).reduce((sum, n) => sum + Number(n), 0)`,
  );

describe("the pipeline board", () => {
  let session;
  const ids = {};

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    ids.saved = storeJob({ company: "Northwind", title: "Platform Engineer", status: "saved", location: "Berlin" });
    ids.evaluated = storeJob({ company: "Globex", title: "Site Reliability Engineer with a title long enough to wrap twice", status: "evaluated" });
    ids.interview = storeJob({ company: "Initech", title: "Backend Engineer", status: "interview", location: "Oslo" });
    ids.rejected = storeJob({ company: "Umbrella", title: "Data Engineer", status: "rejected", location: "Remote" });
    storeJob({ company: "Hidden", title: "Never on the board", status: "new" });
    storeEvaluation(ids.evaluated, 82, "Strong Fit");
    storeEvaluation(ids.interview, 55, "Moderate Fit");
    await session.driver.navigate().refresh();
    await goTo(session, "pipeline", "[data-card]");
  });

  after(async () => {
    await session?.stop();
  });

  test("shows every job after new in its column, with the caption and counts", async () => {
    const { driver } = session;
    assert.equal(await driver.executeScript(`return document.querySelector("[data-pipeline-caption]").textContent`), "3 active, 1 closed");
    assert.equal(await columnOf(driver, ids.saved), "saved");
    assert.equal(await columnOf(driver, ids.rejected), "rejected");
    assert.equal(await driver.executeScript(`return document.querySelectorAll("[data-card]").length`), 4);
    const counts = await driver.executeScript(
      `return Object.fromEntries([...document.querySelectorAll("[data-column]")].map((column) =>
         [column.dataset.column, column.querySelector("[data-column-count]").textContent]))`,
    );
    assert.equal(counts.saved, "1");
    assert.equal(counts.offer, "");
    const empty = await driver.executeScript(`return document.querySelector("[data-column=offer]").textContent`);
    assert.match(empty, /Drop a job here/);
    await screenshots(session, "pipeline");
  });

  test("a card dragged to Applied moves at once, is stored and stays after the refresh", async () => {
    const { driver } = session;
    await dragCard(driver, ids.saved, "applied");
    assert.equal(await columnOf(driver, ids.saved), "applied");
    await waitForToast(driver, "Moved to Applied: Northwind");
    await driver.wait(async () => store.sql(`SELECT status FROM job WHERE id = ${ids.saved};`) === "applied", 5000);
    assert.equal(store.sql(`SELECT count(*) FROM status_event WHERE job_id = ${ids.saved};`), "1");

    await driver.navigate().refresh();
    await goTo(session, "pipeline", "[data-card]");
    assert.equal(await columnOf(driver, ids.saved), "applied");
  });

  test("a move to another stage toasts nothing; a drop on its own column or nowhere changes nothing", async () => {
    const { driver } = session;
    await dragCard(driver, ids.interview, "offer");
    assert.equal(await columnOf(driver, ids.interview), "offer");
    await driver.wait(async () => store.sql(`SELECT status FROM job WHERE id = ${ids.interview};`) === "offer", 5000);

    const events = store.sql(`SELECT count(*) FROM status_event;`);
    await dragCard(driver, ids.evaluated, "evaluated");
    await new Promise((resolve) => setTimeout(resolve, 500));
    assert.equal(store.sql(`SELECT status FROM job WHERE id = ${ids.evaluated};`), "evaluated");
    assert.equal(store.sql(`SELECT count(*) FROM status_event;`), events);
    const shown = await driver.executeScript(`return [...document.querySelectorAll("[data-sonner-toast]")].map((t) => t.textContent).join("|")`);
    assert.doesNotMatch(shown, /Moved to Offer/);
  });

  test("a card moves between stages from the keyboard, with its focus ring and what a screen reader hears", async () => {
    const { driver } = session;
    const keys = (...sequence) => driver.actions().sendKeys(...sequence).perform();
    const focused = () =>
      driver.executeScript(`const active = document.activeElement;
        return { card: Number(active?.dataset.card ?? 0), outline: getComputedStyle(active).outlineWidth + " " + getComputedStyle(active).outlineStyle }`);
    // Every announcement the live region makes, in order, and the last one.
    await driver.executeScript(`window.__heard = [];
      new MutationObserver(() => window.__heard.push(document.querySelector("[id^=DndLiveRegion]").textContent))
        .observe(document.querySelector("[id^=DndLiveRegion]"), { childList: true, characterData: true, subtree: true });`);
    const heard = () => driver.executeScript(`return window.__heard.at(-1) ?? ""`);
    // The ring is drawn only in the window that has the keyboard; from the last button before the board
    // (the sidebar's, then the header's arrows to the stages out of sight), Tab reaches its first card.
    await session.focusWindow();
    await driver.executeScript(
      `[...document.querySelectorAll("aside > div:last-child button, [data-pipeline] header button:enabled")].at(-1).focus()`,
    );
    await keys(Key.TAB);
    let ring;
    await waitUntil(
      driver,
      async () => (ring = await focused()).card === ids.evaluated && ring.outline === "2px solid",
      "the first card focused with its ring",
    ).catch(() => assert.deepEqual(ring, { card: ids.evaluated, outline: "2px solid" }));
    await keys(Key.SPACE);
    await waitUntil(driver, async () => /^Picked up Site Reliability Engineer .* at Globex in Evaluated\.$/.test(await heard()), "the pick-up announced");
    // Picking up says nothing more about the column the card is still over.
    await keys(Key.ARROW_RIGHT);
    await waitUntil(driver, async () => /is over Applied\.$/.test(await heard()), "the card over Applied");
    await keys(Key.ARROW_RIGHT);
    await waitUntil(driver, async () => /is over Responded\.$/.test(await heard()), "the card over Responded");
    await keys(Key.SPACE);
    await waitUntil(driver, async () => /was moved to Responded\.$/.test(await heard()), "the drop announced");
    await waitUntil(driver, async () => (await columnOf(driver, ids.evaluated)) === "responded", "the card in Responded");
    await driver.wait(async () => store.sql(`SELECT status FROM job WHERE id = ${ids.evaluated};`) === "responded", 5000);
    // The focus stays on the card in its new column, so the next move starts from there.
    await waitUntil(driver, async () => (await focused()).card === ids.evaluated, "the focus on the moved card");
    // Escape puts a picked-up card back where it was.
    await keys(Key.SPACE);
    await keys(Key.ARROW_LEFT);
    await keys(Key.ESCAPE);
    await waitUntil(driver, async () => /was cancelled/.test(await heard()), "the cancel announced");
    assert.equal(store.sql(`SELECT status FROM job WHERE id = ${ids.evaluated};`), "responded");
    assert.equal(await columnOf(driver, ids.evaluated), "responded");
  });

  test("a double-click opens the job in Discover", async () => {
    const { driver, By, until } = session;
    await driver.executeScript(`document.querySelector("[data-card='${ids.rejected}']").scrollIntoView({ inline: "center" })`);
    const card = await driver.findElement(By.css(`[data-card='${ids.rejected}']`));
    await driver.actions().doubleClick(card).perform();
    await driver.wait(until.elementLocated(By.css("[data-discover]")), 5000);
    assert.deepEqual(await session.consoleProblems(), []);
  });

  test("with 2,000 jobs the board renders and a drop answers quickly (reported)", async () => {
    const { driver, By } = session;
    const statuses = ["saved", "evaluated", "applied", "responded", "assessment", "interview", "offer", "hired", "rejected", "discarded", "skip"];
    const list = statuses.map((status) => `'${status}'`).join(",");
    store.sql(`WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
      INSERT INTO job (dedup_key, url, canonical_url, source, company, title, location, remote, description,
        first_seen_at, last_seen_at, status, status_at)
      SELECT 'bulk|' || i, 'https://boards.example.com/bulk/' || i, 'https://boards.example.com/bulk/' || i, 'greenhouse',
        'Company ' || i, 'Engineer ' || i, 'Berlin', 0, '', datetime('now'), datetime('now'),
        json_extract(json_array(${list}), '$[' || (i % ${statuses.length}) || ']'), datetime('now') FROM n;`);
    await driver.navigate().refresh();
    await driver.wait(session.until.elementLocated(By.css("[data-view=pipeline]")), 10000);
    // Warm the list into the cache from Discover, then time the navigation to the board.
    await driver.executeScript(`performance.clearMarks()`);
    await goTo(session, "pipeline", "[data-card]");
    await driver.wait(async () => (await boardTotal(driver)) === 2000, 15000);
    const render = await driver.executeScript(
      `const nav = performance.getEntriesByName("kestrune:navigate:pipeline").at(-1);
       const board = performance.getEntriesByName("kestrune:pipeline-board").filter((mark) => mark.startTime > nav.startTime)[0];
       return board.startTime - nav.startTime;`,
    );

    // Again with the list already cached: the board's own drawing time.
    await goTo(session, "profile", "[data-view-root=profile]");
    await goTo(session, "pipeline", "[data-card]");
    await driver.wait(async () => (await boardTotal(driver)) === 2000, 15000);
    const warm = await driver.executeScript(
      `const nav = performance.getEntriesByName("kestrune:navigate:pipeline").at(-1);
       const board = performance.getEntriesByName("kestrune:pipeline-board").filter((mark) => mark.startTime > nav.startTime)[0];
       return board.startTime - nav.startTime;`,
    );
    const fetch = await timeCommand(driver, "list_jobs", { filter: { statuses, limit: 2000, remote_only: false, starred_only: false } });
    assert.equal(fetch.error, undefined, fetch.error);

    const id = await driver.executeScript(`return Number(document.querySelector("[data-column=saved] [data-card]").dataset.card)`);
    await driver.executeScript(
      `window.__dropSeen = null;
       const observer = new MutationObserver(() => {
         if (document.querySelector("[data-column=applied] [data-card='${id}']")) {
           window.__dropSeen = performance.now();
           observer.disconnect();
         }
       });
       observer.observe(document.querySelector("[data-pipeline]"), { childList: true, subtree: true });`,
    );
    await dragCard(driver, id, "applied");
    await driver.wait(async () => (await driver.executeScript(`return window.__dropSeen`)) !== null, 5000);
    const drop = await driver.executeScript(
      `const drop = performance.getEntriesByName("kestrune:pipeline-drop").at(-1).startTime;
       const drawn = performance.getEntriesByName("kestrune:pipeline-board").find((mark) => mark.startTime > drop);
       return [window.__dropSeen - drop, drawn ? drawn.startTime - drop : -1];`,
    );
    console.log(
      `pipeline with 2,000 jobs: board drawn ${render.toFixed(0)} ms after navigation with the list fetched, ` +
        `${warm.toFixed(0)} ms with it cached (aim 300 ms; list_jobs alone ${fetch.ms.toFixed(0)} ms in the page for ${(fetch.bytes / 1024).toFixed(0)} KiB of JSON); ` +
        `drop drawn ${drop[1].toFixed(1)} ms, seen ${drop[0].toFixed(1)} ms after release (aim one frame, 16.7 ms)`,
    );
    await driver.wait(async () => store.sql(`SELECT status FROM job WHERE id = ${id};`) === "applied", 10000);
  });
});
