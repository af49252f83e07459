// The first start as a new user meets it: the set-up steps, each leading where its step is done and
// saying what it needs first; the Documents view before there is anything to show; and the command
// menu's words, which match the sidebar and tell two jobs of one title apart.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { Key } from "selenium-webdriver";

import { button, click, count, shownText, type, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, quote, screenshotsAtSizes, storeJob, testStore } from "../store.mjs";

const store = testStore("first-start");

describe("the first start", () => {
  let session;

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    await waitFor(session.driver, "[data-setup]", "the set-up steps of a fresh store", 15000);
  });

  after(async () => {
    await session?.stop();
  });

  const currentView = (driver) => driver.executeScript(`return document.querySelector("[aria-current=page]")?.dataset.view ?? null`);
  const stepText = (driver, step) => shownText(driver, `[data-setup] [data-step="${step}"]`);
  const stepButtons = (driver, step) =>
    driver.executeScript(`return [...document.querySelectorAll('[data-setup] [data-step="${step}"] button')].map((b) => b.innerText.trim())`);
  // Whether any text of the set-up steps is struck through.
  const struckThrough = (driver) =>
    driver.executeScript(
      `return [...document.querySelectorAll("[data-setup] *")].some((element) => getComputedStyle(element).textDecorationLine.includes("line-through"))`,
    );

  test("the profile step says it needs an AI model and leads to Settings first", async () => {
    const { driver } = session;
    await waitUntil(driver, async () => (await count(driver, "[data-setup] [data-step-needs]")) === 1, "the profile step's need");
    assert.equal(
      await shownText(driver, "[data-setup] [data-step-needs]"),
      "Reading your resume needs an AI model, so connect one first (step 3).",
    );
    assert.deepEqual(await stepButtons(driver, 2), ["Connect an AI model first", "Type it in instead"]);
    await screenshotsAtSizes(session, "first-start-steps");
    await click(driver, button("Connect an AI model first"));
    await waitUntil(driver, async () => (await currentView(driver)) === "settings", "Settings, where a model is connected");

    // The profile's own import says the same before any import can fail, and leads to Settings too.
    await goTo(session, "profile", "[data-import-panel]");
    await waitFor(driver, "[data-import-needs-ai]", "the import's need of a model");
    assert.equal(await count(driver, "[data-choose-file]"), 0);
    await click(driver, "[data-connect-ai]");
    await waitUntil(driver, async () => (await currentView(driver)) === "settings", "Settings from the import panel");
  });

  test("once a model is connected its step reads as done, not struck through, and the profile step leads to Profile", async () => {
    const { driver } = session;
    const saved = await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "llama3.3", base_url: null } });
    assert.equal(saved.ok, true, saved.error);
    // Saved behind the page's back: the page reads the settings again once reloaded.
    await driver.navigate().refresh();
    await waitFor(driver, "[data-setup]", "the set-up steps after the reload", 15000);
    await waitUntil(driver, async () => (await count(driver, "[data-setup] [data-step-done=true]")) === 1, "the model's step done");
    assert.match(await stepText(driver, 3), /^Step 3 · Done\nConnect an AI model\n/);
    assert.equal(await struckThrough(driver), false);
    assert.equal(await count(driver, "[data-setup] [data-step-needs]"), 0);
    assert.deepEqual(await stepButtons(driver, 2), ["Add profile"]);
    await screenshotsAtSizes(session, "first-start-steps-model-connected");
    await goTo(session, "profile", "[data-import-panel]");
    await waitFor(driver, "[data-choose-file]", "the import's file button once a model is connected");
    assert.equal(await count(driver, "[data-import-needs-ai]"), 0);
  });

  test("Documents on the first visit shows no error and offers the way to Profile", async () => {
    const { driver } = session;
    await goTo(session, "documents", "[data-document-picker]");
    // Whatever the preview shows once the empty resume has loaded, it is no error: the user has done
    // nothing that could fail.
    await waitUntil(driver, async () => (await count(driver, "[data-preview-error], [data-preview-waiting]")) > 0, "the preview", 20000);
    await new Promise((resolve) => setTimeout(resolve, 600));
    assert.equal(await count(driver, "[data-preview-error]"), 0, await shownText(driver, "[data-preview-error]"));
    await waitFor(driver, "[data-empty-resume] [data-open-profile]", "the empty resume's way to Profile");
    assert.equal(
      await shownText(driver, "[data-preview-waiting]"),
      "Nothing to preview yet\nYour resume needs your name. Add it under About you in your profile.",
    );
    await screenshotsAtSizes(session, "first-start-documents", async () => {
      assert.equal(await count(driver, "[data-preview-error]"), 0);
    });
    await click(driver, "[data-open-profile]");
    await waitUntil(driver, async () => (await currentView(driver)) === "profile", "Profile from the empty resume");
  });

  test("the menu names Documents as the sidebar does, and tells two jobs of one title apart", async () => {
    const { driver } = session;
    const berlin = storeJob(store, { company: "Northwind", title: "Platform Engineer", status: "new", location: "Berlin" });
    const oslo = storeJob(store, { company: "Northwind", title: "Platform Engineer II", status: "new", location: "Oslo" });
    store.sql(`UPDATE job SET title = 'Platform Engineer', posted_at = ${quote(new Date(Date.now() - 3 * 86_400_000).toISOString())} WHERE id = ${berlin};
      UPDATE job SET title = 'Platform Engineer' WHERE id = ${oslo};`);
    await driver.actions().keyDown(Key.CONTROL).sendKeys("k").keyUp(Key.CONTROL).perform();
    await waitFor(driver, "[cmdk-input]", "the command menu");
    // The first line of each entry of the menu's "Go to" group.
    const goToItems = () =>
      driver.executeScript(`const group = [...document.querySelectorAll("[cmdk-group]")]
          .find((each) => each.querySelector("[cmdk-group-heading]")?.textContent === "Go to");
        return group ? [...group.querySelectorAll("[cmdk-item]")].map((item) => item.innerText.trim()) : [];`);
    const views = await goToItems();
    const sidebar = await driver.executeScript(`return [...document.querySelectorAll("aside [data-view]")].map((link) => link.dataset.view)`);
    assert.equal(views.length, sidebar.length);
    assert.ok(views.some((label) => label.startsWith("Documents")), JSON.stringify(views));
    assert.ok(!views.some((label) => label.startsWith("Resume")), JSON.stringify(views));
    await screenshotsAtSizes(session, "first-start-menu-views");

    await type(driver, "[cmdk-input]", "Platform Engineer");
    await waitUntil(driver, async () => (await count(driver, "[cmdk-item][data-job]")) === 2, "both jobs in the menu");
    const lines = await driver.executeScript(
      `return Object.fromEntries([...document.querySelectorAll("[cmdk-item][data-job]")].map((item) => [item.dataset.job, item.querySelector("[data-job-where]")?.innerText.trim()]))`,
    );
    assert.equal(lines[berlin], "Berlin, posted 3 days ago");
    assert.equal(lines[oslo], "Oslo, found today");
    await screenshotsAtSizes(session, "first-start-menu");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
