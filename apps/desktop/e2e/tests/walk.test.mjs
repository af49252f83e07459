// The road a new user walks, at the places where it can go wrong: an empty document's export, a
// job opened from the pipeline or found through the command menu, the narrowest window, and the way
// from a long view back to the sidebar by keyboard alone. The test build answers the file dialogs, so
// a test can tell whether one was asked for at all.
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By, Key } from "selenium-webdriver";

import { evaluation, janeDoe } from "../fixtures.mjs";
import { click, count, shownText, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, quote, screenshots, storeJob as storeJobIn, testStore, toasts, waitForToast } from "../store.mjs";
import { testBuildSeams } from "../testbuild.mjs";

const store = testStore("walk");
const seams = testBuildSeams(store.dataHome);
const storeJob = (job) => storeJobIn(store, { location: "Berlin", description: "Run the platform and its builds.", ...job });

const chord = (driver, key) => driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
const keys = (driver, ...sent) => driver.actions().sendKeys(...sent).perform();
const detailJob = (driver) =>
  driver.executeScript(`return Number(document.querySelector("[data-job-detail]")?.dataset.jobDetail ?? 0) || null`);

// Text elements inside `css` that cut their own text short: wider content than box. Answers a line for
// each, empty when none is clipped.
const clipped = (driver, css) =>
  driver.executeScript(
    `return [...document.querySelectorAll(arguments[0] + " *")]
       .filter((element) => [...element.childNodes].some((node) => node.nodeType === 3 && node.textContent.trim() !== ""))
       .filter((element) => element.scrollWidth > element.clientWidth + 1)
       .map((element) => element.tagName + " " + JSON.stringify(element.textContent.trim().slice(0, 60)) + " " + element.scrollWidth + ">" + element.clientWidth);`,
    css,
  );

describe("the road a user walks", () => {
  let session;
  const ids = {};

  before(async () => {
    session = await startProgram({ testBuild: true, env: { XDG_DATA_HOME: store.dataHome, ...seams.env } });
    await session.driver.manage().window().setRect({ width: 1320, height: 860 });
    await waitFor(session.driver, "[data-setup]", "the set-up steps of a fresh store", 15000);
  });

  after(async () => {
    await session?.stop();
  });

  test("an empty resume is refused before any dialog, and its preview says what to add", async () => {
    const { driver } = session;
    const file = path.join(store.dataHome, "empty resume.pdf");
    seams.answerDialogs({ save: file });
    await goTo(session, "documents", "[data-document-picker]");
    await waitFor(driver, "[data-preview-waiting]", "the empty resume's preview", 20000);
    const said = "Your resume needs your name. Add it under About you in your profile.";
    assert.equal(await shownText(driver, "[data-preview-waiting]"), `Nothing to preview yet\n${said}`);
    await click(driver, "[data-export]");
    await waitForToast(driver, said);
    // The toast offers the view that fixes it.
    const offers = await driver.executeScript(
      `return [...document.querySelectorAll("[data-sonner-toast][data-type=error] button")].map((button) => button.innerText)`,
    );
    assert.ok(offers.includes("Profile"), JSON.stringify(offers));
    assert.equal((await toasts(driver)).filter((toast) => toast.includes("exported")).length, 0);
    assert.deepEqual(seams.askedDialogs(), []);
    assert.equal(existsSync(file), false);
  });

  test("seeding the store with a profile and jobs", async () => {
    const { driver } = session;
    const ok = (answer) => assert.equal(answer.ok, true, answer.error);
    ok(await invoke(driver, "save_profile", { profile: janeDoe }));
    // An AI server nobody answers at: scoring fails at once with the client's own error.
    ok(await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "test-model", base_url: "http://127.0.0.1:9/v1" } }));
    for (const [key, company, title] of [
      ["first", "Alderaan Labs", "Inbox Engineer"],
      ["second", "Bespin Works", "Cloud Engineer"],
    ])
      ids[key] = storeJob({ company, title, status: "new" });
    ids.saved = storeJob({ company: "Northwind", title: "Platform Engineer", status: "saved" });
    ids.applied = storeJob({ company: "Globex", title: "Site Reliability Engineer", status: "applied" });
    ids.interview = storeJob({ company: "Initech", title: "Backend Engineer", status: "interview", location: "Oslo" });
    ids.menu = [];
    for (let index = 0; index < 10; index++) ids.menu.push(storeJob({ company: `Quasar ${index}`, title: `Gamma Engineer ${index}`, status: "new" }));
    // The scored job's gates carry notes longer than two lines of a narrow card.
    const long = {
      ...evaluation,
      gates: {
        eligibility: { verdict: "PASS", note: "No visa needed: the posting hires across the European Union and you hold an EU passport." },
        language: { verdict: "FLAG", note: "German is a plus for the team's weekly meetings with the warehouse staff, though the written work is English." },
        location: { verdict: "FAIL", note: "Berlin, no visa sponsorship, and the team works on site three days a week near Alexanderplatz." },
      },
    };
    store.sql(`INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at)
        VALUES (${ids.interview}, 1, 71, 'Good Fit', ${quote(JSON.stringify(long))}, 'test-model', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));`);
    await driver.navigate().refresh();
    await waitFor(driver, `[role=option][data-job="${ids.first}"]`, "the inbox", 15000);
  });

  test("a letter with nothing written is refused before any dialog", async () => {
    const { driver } = session;
    await goTo(session, "documents", "[data-document-picker]");
    await click(driver, `[data-document-picker] option[value="${ids.saved}"]`);
    await click(driver, By.xpath("//button[@role='tab' and normalize-space()='Cover letter']"));
    await click(driver, By.xpath("//button[normalize-space()='Start from a blank letter']"));
    await waitFor(driver, "[data-letter-editor]");
    await waitFor(driver, "[data-preview-waiting]", "the blank letter's preview", 20000);
    const said = "This letter has nothing written yet. Add an opening or a paragraph on the left, or choose Write again.";
    assert.equal(await shownText(driver, "[data-preview-waiting]"), `Nothing to preview yet\n${said}`);
    await click(driver, "[data-export]");
    await waitForToast(driver, said);
    assert.deepEqual(seams.askedDialogs(), []);
    await goTo(session, "discover", "[data-discover]");
  });

  test("opening a pipeline card shows that card's job in Discover, by mouse and by Enter", async () => {
    const { driver } = session;
    for (const how of ["double-click", "Enter"]) {
      for (const id of [ids.saved, ids.applied, ids.interview]) {
        // Discover was shown first, so its inbox list is cached when the card's job arrives.
        await goTo(session, "pipeline", `[data-card="${id}"]`);
        await driver.executeScript(`document.querySelector("[data-card='${id}']").scrollIntoView({ inline: "center", block: "nearest" })`);
        // The board's own tests make the double-click with the pointer; here it is the card's double-click
        // event itself, since on a loaded machine the driver's two clicks can land too far apart to
        // make one, and what is checked is which job the opening shows.
        if (how === "double-click")
          await driver.executeScript(
            `document.querySelector("[data-card='${id}']").dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, view: window }))`,
          );
        else {
          await driver.executeScript(`document.querySelector("[data-card='${id}']").focus()`);
          await keys(driver, Key.ENTER);
        }
        const where = () =>
          driver.executeScript(`return document.querySelector("[data-view-root]").dataset.viewRoot + " " + (document.querySelector("[data-job-detail]")?.dataset.jobDetail ?? "no detail")`);
        try {
          await waitUntil(driver, async () => (await detailJob(driver)) === id, `job ${id} in the detail (${how})`, 15000);
        } catch (error) {
          throw new Error(`${error.message}; shown: ${await where()}`);
        }
        // It stays the card's job as the lists arrive.
        for (const wait of [300, 700, 1500]) {
          await driver.sleep(wait);
          assert.equal(await detailJob(driver), id, `${how}: job ${id} after ${wait} ms more`);
        }
        assert.equal(await shownText(driver, "[role=tab][aria-selected=true]"), "All");
      }
    }
  });

  test("a job's name typed in the command menu and Enter open that job, ten times in a row", async () => {
    const { driver } = session;
    for (const [index, id] of ids.menu.entries()) {
      await chord(driver, "k");
      await waitFor(driver, "[aria-label='Command menu'] input", "the command menu", 15000);
      // Typed and confirmed at once: Enter waits for the jobs the text finds.
      await driver.findElement(By.css("[aria-label='Command menu'] input")).sendKeys(`Gamma Engineer ${index}`, Key.ENTER);
      await waitUntil(driver, async () => (await count(driver, "[aria-label='Command menu']")) === 0, "the menu to close", 15000);
      await waitUntil(driver, async () => (await detailJob(driver)) === id, `try ${index + 1}: job ${id} opened`, 15000);
      assert.equal(await driver.executeScript(`return document.querySelector("[data-view-root]").dataset.viewRoot`), "discover");
    }
  });

  test("at 980 x 640 the detail, its gate cards and the pipeline show their text whole, and toasts keep off the focused field", async () => {
    const { driver } = session;
    await driver.manage().window().setRect({ width: 980, height: 640 });
    await waitUntil(driver, async () => (await driver.executeScript("return innerWidth")) === 980, "a window 980 px wide");
    await chord(driver, "k");
    await driver.findElement(By.css("[aria-label='Command menu'] input")).sendKeys("Backend Engineer", Key.ENTER);
    await waitFor(driver, `[data-job-detail="${ids.interview}"] [data-evaluation]`, "the scored job", 15000);
    // The stepper keeps one row.
    const rows = await driver.executeScript(
      `return new Set([...document.querySelectorAll("[data-step]")].map((step) => Math.round(step.getBoundingClientRect().top))).size`,
    );
    assert.equal(rows, 1, "the stepper's rows");
    assert.deepEqual(await clipped(driver, "[data-job-detail]"), []);
    // A gate note cut at two lines can be read whole.
    await click(driver, By.xpath("//button[normalize-space()='Show all']"));
    await waitUntil(
      driver,
      () => driver.executeScript(`return [...document.querySelectorAll("[data-gate-note]")].some((note) => note.scrollHeight <= note.clientHeight + 1 && /Alexanderplatz|warehouse|European/.test(note.textContent) && !note.classList.contains("line-clamp-2"))`),
      "a whole gate note",
    );
    await screenshots(session, "walk-detail-980");

    // A failed scoring's toast, raised from the focused button.
    await chord(driver, "k");
    await driver.findElement(By.css("[aria-label='Command menu'] input")).sendKeys("Inbox Engineer", Key.ENTER);
    await waitUntil(driver, async () => (await detailJob(driver)) === ids.first, "an unscored job");
    await driver.executeScript(`[...document.querySelectorAll("button")].find((button) => button.innerText.trim() === "Score this job").focus()`);
    await keys(driver, Key.ENTER);
    await waitFor(driver, "[data-sonner-toast][data-type=error]", "the scoring's error toast", 20000);
    await driver.sleep(500);
    const overlap = await driver.executeScript(`
      const focused = [...document.querySelectorAll("button")].find((button) => /Scor/.test(button.innerText)).getBoundingClientRect();
      return [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.getBoundingClientRect())
        .some((box) => box.left < focused.right && box.right > focused.left && box.top < focused.bottom && box.bottom > focused.top);`);
    assert.equal(overlap, false, "a toast over the focused button");
    await screenshots(session, "walk-toast-980");

    await goTo(session, "pipeline", "[data-card]");
    await driver.sleep(500);
    assert.equal(await driver.executeScript(`return document.querySelector("[data-board]").scrollLeft`), 0);
    assert.deepEqual(await clipped(driver, "[data-column=saved]"), []);
    await screenshots(session, "walk-pipeline-980");
    await driver.manage().window().setRect({ width: 1320, height: 860 });
  });

  test("from Companies' search field the sidebar is at most ten Tab presses away", async () => {
    const { driver } = session;
    await goTo(session, "companies", "[data-seed]");
    // The toasts of the earlier steps have their own buttons in the Tab order while they are shown.
    await waitUntil(driver, async () => (await count(driver, "[data-sonner-toast]")) === 0, "the earlier toasts to go", 20000);
    await driver.executeScript(`document.querySelector("[data-seed-filter]").focus()`);
    let presses = 0;
    const path = [];
    while (presses < 30) {
      await keys(driver, Key.TAB);
      presses++;
      path.push(await driver.executeScript(`return (document.activeElement?.innerText?.trim() || document.activeElement?.tagName || "").split("\\n")[0]`));
      if (await driver.executeScript(`return document.activeElement?.closest("aside") !== null`)) break;
    }
    const reached = await driver.executeScript(`return document.activeElement?.innerText?.trim().split("\\n")[0] ?? ""`);
    console.log(`walk: ${presses} Tab presses from the suggestion filter to the sidebar (${reached})`);
    assert.ok(presses <= 10, `${presses} Tab presses to reach the sidebar (at ${reached}): ${JSON.stringify(path)}`);
    // Inside the grid the arrow keys move between suggestions.
    await driver.executeScript(`document.querySelector("[data-seed]:not([disabled])").focus()`);
    const first = await driver.executeScript(`return document.activeElement.dataset.seed`);
    await keys(driver, Key.ARROW_RIGHT);
    assert.notEqual(await driver.executeScript(`return document.activeElement.dataset.seed`), first);
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
