// The views at a laptop's 1366 x 768, the window's own 1320 x 860 and a wide 1920 x 1080, light and
// dark: what each view must still show there, and how it says what lies out of sight.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By } from "selenium-webdriver";

import { axeViolations, failsCheck } from "../axe.mjs";
import { button, click, shownText, waitFor, waitUntil } from "../page.mjs";
import { startProgram } from "../support.mjs";
import { goTo, openDocumentsFor, resizeWindow, screenshotsAtSizes, SIZES, storeEvaluation, storeJob, testStore } from "../store.mjs";

const store = testStore("window-sizes");

const LONG_TITLE =
  "Senior Staff Software Engineer, Distributed Storage and Streaming Infrastructure for the Payments Platform (Remote, EMEA)";
const RTL_TITLE = "מהנדסת תוכנה בכירה לתשתיות ענן ואבטחת מידע בצוות הפלטפורמה";

/** The rectangle of the first element matching `css`, as the page lays it out. */
function box(driver, css) {
  return driver.executeScript(
    `const element = document.querySelector(arguments[0]);
     if (!element) return null;
     const { left, top, right, bottom, width, height } = element.getBoundingClientRect();
     return { left, top, right, bottom, width, height, innerWidth, innerHeight };`,
    css,
  );
}

/** Presses one of the board's arrows and waits for the board to have moved and come to rest. */
async function pressAndWait(driver, css) {
  const before = await shownText(driver, "[data-board-range]");
  await click(driver, css);
  await waitUntil(driver, async () => (await shownText(driver, "[data-board-range]")) !== before, `the board to move after ${css}`);
  const offset = () => driver.executeScript(`return document.querySelector("[data-board]").scrollLeft`);
  let last = await offset();
  await waitUntil(
    driver,
    async () => {
      await new Promise((resolve) => setTimeout(resolve, 150));
      const now = await offset();
      const still = now === last;
      last = now;
      return still;
    },
    `the board at rest after ${css}`,
  );
}

/** The rectangle of the button of the job detail that reads `label`. */
function buttonBox(driver, label) {
  return driver.executeScript(
    `const button = [...document.querySelectorAll("[data-job-detail] button")].find((each) => each.innerText.trim() === arguments[0]);
     if (!button) return null;
     const { left, top, right, bottom } = button.getBoundingClientRect();
     return { left, top, right, bottom, innerHeight };`,
    label,
  );
}

/** Fails on every serious finding, and every moderate one, of the accessibility check. */
async function assertAccessible(driver, where) {
  // Colours change over a short transition after the scheme does: the check reads them once they are
  // the scheme's own.
  await waitUntil(
    driver,
    () => driver.executeScript(`return document.getAnimations().every((animation) => !(animation instanceof CSSTransition))`),
    `the transitions at ${where} to end`,
  );
  const failing = (await axeViolations(driver)).filter(failsCheck);
  assert.deepEqual(failing, [], `${where}: ${JSON.stringify(failing, null, 1)}`);
}

describe("the views at a laptop's, the window's and a wide screen's size", () => {
  let session;
  let scored;
  const ids = {};

  before(async () => {
    // The tables exist once the program has started; the page reads the jobs stored then afresh.
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    scored = storeJob(store, { company: "Northwind", title: "Platform Engineer", status: "new", location: "Berlin" });
    storeEvaluation(store, scored, 82, "Strong Fit");
    ids.long = storeJob(store, { company: "Fabrikam Payments", title: LONG_TITLE, status: "saved", location: "Dublin" });
    ids.rtl = storeJob(store, { company: "חברת ענן", title: RTL_TITLE, status: "applied", location: "Tel Aviv" });
    storeJob(store, { company: "Contoso", title: "Data Engineer", status: "skip", location: "Lisbon" });
    await session.driver.navigate().refresh();
    await waitFor(session.driver, `[data-job="${scored}"]`, "the new job in Discover's list", 15000);
  });

  after(async () => {
    await session?.stop();
  });

  test("a scored job's detail labels every step of its progress and shows Tailor resume without scrolling", async () => {
    const { driver } = session;
    await click(driver, `[data-job="${scored}"]`);
    await waitFor(driver, `[data-job-detail="${scored}"] [data-evaluation]`, "the scored job's detail");
    await screenshotsAtSizes(session, "detail-scored", async ({ width, height }) => {
      const where = `${width}x${height}`;
      await waitUntil(
        driver,
        async () => (await box(driver, "[role=group][aria-label='Application progress']"))?.width > 0,
        `the stepper at ${where}`,
      );
      // Every step shows its label, whole and apart from the next, and none runs under Skip and Save.
      const steps = await driver.executeScript(
        `return [...document.querySelectorAll("[role=group][aria-label='Application progress'] [data-step]")].map((step) => {
           const label = step.querySelector("span:last-child");
           const { left, right, top, bottom } = label.getBoundingClientRect();
           return { step: step.dataset.step, text: label.innerText, left, right, top, bottom, clipped: label.scrollWidth > label.clientWidth };
         })`,
      );
      assert.equal(steps.length, 7, where);
      for (const [index, step] of steps.entries()) {
        assert.ok(step.text.length > 0 && step.right - step.left > 0, `${where}: the label of ${step.step} is drawn: ${JSON.stringify(step)}`);
        assert.equal(step.clipped, false, `${where}: ${step.step}`);
        if (index > 0) assert.ok(step.left >= steps[index - 1].right, `${where}: ${step.step} after ${steps[index - 1].step}`);
      }
      const skip = await buttonBox(driver, "Skip");
      const last = steps[steps.length - 1];
      assert.ok(skip.top >= last.bottom || skip.left >= last.right, `${where}: Skip beside or under the steps: ${JSON.stringify({ skip, last })}`);
      // The detail is at its top, as it opens; its actions are on screen all the same.
      const tailor = await buttonBox(driver, "Tailor resume");
      assert.ok(tailor.top >= 0 && tailor.bottom <= tailor.innerHeight, `${where}: Tailor resume on screen: ${JSON.stringify(tailor)}`);
      await assertAccessible(driver, `the scored detail at ${where}`);
    });
    assert.deepEqual(await session.consoleProblems(), []);
  });

  test("the board says how many of its stages are in sight and moves to the others", async () => {
    const { driver } = session;
    await goTo(session, "pipeline", "[data-board]");
    await screenshotsAtSizes(session, "pipeline-stages", async ({ width, height }) => {
      const where = `${width}x${height}`;
      await waitUntil(driver, async () => /^Stages 1–\d+ of 11$/.test((await shownText(driver, "[data-board-range]")) ?? ""), `the range at ${where}`);
      const range = await shownText(driver, "[data-board-range]");
      const shown = Number(range.match(/–(\d+)/)[1]);
      assert.ok(shown >= 4 && shown < 11, `${where}: ${range}`);
      assert.equal(await driver.executeScript(`return document.querySelector("[data-board-back]").disabled`), true, where);
      assert.equal(await driver.executeScript(`return document.querySelector("[data-board-on]").disabled`), false, where);
      assert.equal(await driver.executeScript(`return document.querySelector("[data-board-fade=end]") !== null`), true, where);
      await assertAccessible(driver, `the board at ${where}`);
    });
    // The later stages are a click or two away, the last one whole in sight; and back again.
    for (const size of [SIZES[0], SIZES[1]]) {
      await resizeWindow(driver, size);
      for (let press = 0; press < 5 && !(await driver.executeScript(`return document.querySelector("[data-board-on]").disabled`)); press++)
        await pressAndWait(driver, "[data-board-on]");
      await waitUntil(driver, async () => /–11 of 11$/.test((await shownText(driver, "[data-board-range]")) ?? ""), "the last stages");
      const board = await box(driver, "[data-board]");
      const skipped = await box(driver, "[data-column=skip]");
      assert.ok(skipped.left >= board.left && skipped.right <= board.right + 1, JSON.stringify({ board, skipped }));
      assert.equal(await driver.executeScript(`return document.querySelector("[data-board-fade=start]") !== null`), true);
      await session.screenshot(`pipeline-last-stages-${size.width}x${size.height}-light.png`);
      for (let press = 0; press < 5 && !(await driver.executeScript(`return document.querySelector("[data-board-back]").disabled`)); press++)
        await pressAndWait(driver, "[data-board-back]");
      await waitUntil(driver, async () => /^Stages 1–/.test((await shownText(driver, "[data-board-range]")) ?? ""), "the first stages again");
    }
    await resizeWindow(driver, SIZES[1]);
    assert.deepEqual(await session.consoleProblems(), []);
  });

  test("on a wide screen the forms stand in the middle of their view", async () => {
    const { driver } = session;
    for (const [view, anchor] of [
      ["profile", "[data-field=name]"],
      ["settings", "[data-usage-note], [data-section]"],
      ["companies", "[data-section=follow]"],
    ]) {
      await goTo(session, view, anchor);
      await screenshotsAtSizes(session, `form-${view}`, async ({ width, height }) => {
        // The form's column and the space either side of it in the view's scrolling body.
        const gaps = await driver.executeScript(
          `const anchor = document.querySelector(arguments[0]);
           let scroller = anchor.parentElement;
           while (scroller && getComputedStyle(scroller).overflowY !== "auto") scroller = scroller.parentElement;
           const outer = scroller.getBoundingClientRect();
           const column = scroller.firstElementChild.getBoundingClientRect();
           return { left: column.left - outer.left, right: outer.left + scroller.clientWidth - column.right };`,
          anchor,
        );
        assert.ok(Math.abs(gaps.left - gaps.right) <= 2, `${view} at ${width}x${height}: ${JSON.stringify(gaps)}`);
      });
    }
  });

  test("the job picker's long and right-to-left titles can be read in full", async () => {
    const { driver } = session;
    for (const [id, title, company] of [
      [ids.long, LONG_TITLE, "Fabrikam Payments"],
      [ids.rtl, RTL_TITLE, "חברת ענן"],
    ]) {
      await openDocumentsFor(session, id);
      await waitFor(driver, "[data-document-job]", "the chosen job's line");
      const full = `${title} at ${company}`;
      const tip = await driver.executeScript(`return document.querySelector("[data-document-picker]").title`);
      assert.equal(tip.replace(/[\u2066-\u2069]/g, ""), full);
      await screenshotsAtSizes(session, `picker-${id === ids.long ? "long" : "rtl"}`, async ({ width, height }) => {
        const line = await driver.executeScript(
          `const line = document.querySelector("[data-document-job]");
           return { text: line.innerText.replace(/[\\u2066-\\u2069]/g, ""), clipped: line.scrollWidth > line.clientWidth + 1,
             right: line.getBoundingClientRect().right, innerWidth };`,
        );
        assert.ok(line.text.includes(title) && line.text.includes(company), `${width}x${height}: ${line.text}`);
        assert.equal(line.clipped, false, `${width}x${height}`);
        await assertAccessible(driver, `the documents for a ${id === ids.long ? "long" : "right-to-left"} title at ${width}x${height}`);
      });
    }
    // The letter's editor names its job in full too.
    await click(driver, By.xpath(`//*[@role="tablist"][@aria-label="Document kind"]//*[normalize-space()="Cover letter"]`));
    await click(driver, button("Start from a blank letter"));
    await waitFor(driver, "[data-letter-editor] [data-document-job]", "the letter's line for its job");
    const letterLine = (await shownText(driver, "[data-letter-editor] [data-document-job]")).replace(/[\u2066-\u2069]/g, "");
    assert.equal(letterLine, `Cover letter for ${RTL_TITLE} at חברת ענן`);
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
