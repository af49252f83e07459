// The shell end to end: the real program, its embedded page and its command channel, driven through
// WebKitWebDriver. Later UI tests join this directory and reuse ../support.mjs.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { Key } from "selenium-webdriver";

import { drawnScores, waitFor } from "../page.mjs";
import { storeEvaluation, storeJob, testStore } from "../store.mjs";
import { invoke, startProgram } from "../support.mjs";

describe("the desktop shell", () => {
  let session;

  before(async () => {
    session = await startProgram();
  });

  after(async () => {
    await session?.stop();
  });

  test("opens the page in the window and the page reaches the back end", async () => {
    const { driver, By, until } = session;
    assert.equal(await driver.getTitle(), "Kestrune");
    assert.equal(await driver.getCurrentUrl(), "kestrune://localhost/index.html");
    // The interface mounts into the root element and asks the back end for its first answers.
    await driver.wait(until.elementLocated(By.css("#root aside nav")), 10000);
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: false } });
    await session.screenshot("kestrune-window.png");
  });

  test("the interface is drawn in the system's Inter, with none of the page's own faces fetched", async () => {
    const { driver } = session;
    const seen = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
      (async () => {
        await document.fonts.ready;
        // Every face the page's style sheet declares that text has made the window fetch.
        const fetched = [...document.fonts].filter((face) => face.status !== "unloaded").map((face) => face.family + " " + face.weight);
        // The same face as the page's own, loaded under a name of its own, to measure against.
        const reference = new FontFace("InterReference", "url(/fonts/Inter-Regular.otf)");
        await reference.load();
        document.fonts.add(reference);
        const family = getComputedStyle(document.querySelector("aside")).fontFamily;
        const context = document.createElement("canvas").getContext("2d");
        const width = (font) => { context.font = font; return context.measureText("Kestrune keeps every posting once").width; };
        done({
          family,
          fetched,
          page: width("16px " + family),
          reference: width("16px InterReference"),
        });
      })().catch((error) => done({ error: String(error) }));`);
    assert.match(seen.family, /^Inter\b/, JSON.stringify(seen));
    assert.deepEqual(seen.fetched, [], JSON.stringify(seen));
    assert.ok(Math.abs(seen.page - seen.reference) < 0.01, JSON.stringify(seen));
  });

  test("commands round-trip through the command channel", async () => {
    const { driver } = session;
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: false } });
    assert.deepEqual(await invoke(driver, "save_adzuna_key", { appId: "  abc123 ", appKey: "KEY456" }), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, "source_key_status", { ignored: 5 }), { ok: true, value: { adzuna: true } });
    assert.deepEqual(await invoke(driver, "delete_adzuna_key"), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, "delete_adzuna_key"), { ok: true, value: null });
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: false } });
    assert.deepEqual(await invoke(driver, "delete_api_key", { provider: "anthropic" }), { ok: true, value: null });
  });

  test("refusals come back as the channel's and the handlers' texts", async () => {
    const { driver } = session;
    const cases = [
      { name: "List_jobs", args: {}, error: "Command List_jobs not found" },
      {
        name: "list_jobs",
        args: {},
        error: "invalid args `filter` for command `list_jobs`: command list_jobs missing required key filter",
      },
      { name: " source_key_status", args: {}, error: "Command  source_key_status not found" },
      { name: "Source_key_status", args: {}, error: "Command Source_key_status not found" },
      {
        name: "save_adzuna_key",
        args: { app_id: "abc", appKey: "def" },
        error: "invalid args `appId` for command `save_adzuna_key`: command save_adzuna_key missing required key appId",
      },
      {
        name: "save_adzuna_key",
        args: { appId: 5, appKey: "def" },
        error: "invalid args `appId` for command `save_adzuna_key`: invalid type: integer `5`, expected a string",
      },
      {
        name: "save_adzuna_key",
        args: { appId: "abc-1", appKey: "def" },
        error: "The app ID and key are the letters and numbers from your Adzuna developer dashboard.",
      },
      {
        name: "delete_api_key",
        args: { provider: "Anthropic" },
        error:
          "invalid args `provider` for command `delete_api_key`: unknown variant `Anthropic`, expected one of `anthropic`, `openai`, `openrouter`, `ollama`",
      },
      { name: "plugin:dialog|message", args: { message: "hi" }, error: "plugin:dialog|message not allowed" },
      { name: "plugin:opener|open_url", args: { url: "file:///etc/passwd" }, error: "Not allowed to open url file:///etc/passwd" },
    ];
    for (const c of cases) {
      assert.deepEqual(await invoke(driver, c.name, c.args), { ok: false, error: c.error }, c.name);
    }
  });

  test("the shell's own services answer the page", async () => {
    const { driver } = session;
    assert.deepEqual(await invoke(driver, "plugin:app|version"), { ok: true, value: "0.1.0" });
    assert.deepEqual(await invoke(driver, "plugin:app|name"), { ok: true, value: "Kestrune" });
    const subscribed = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__KESTRUNE_BRIDGE__.listen("scan://progress", () => {})
        .then((unlisten) => unlisten())
        .then(() => done("ok"), (error) => done(String(error)));
    `);
    assert.equal(subscribed, "ok");
  });

  test("the page's policy holds: no inline script runs, inline styles apply", async () => {
    const { driver } = session;
    const outcome = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const script = document.createElement("script");
      script.textContent = "window.inlineScriptRan = true;";
      document.head.append(script);
      const box = document.createElement("div");
      box.setAttribute("style", "width: 37px");
      document.body.append(box);
      requestAnimationFrame(() => done({ inlineScriptRan: window.inlineScriptRan === true, width: box.offsetWidth }));
    `);
    assert.deepEqual(outcome, { inlineScriptRan: false, width: 37 });
  });

  test("the console recorder keeps an uncaught error and leaves out the engine's note of a size observer's loop", async () => {
    const { driver } = session;
    await session.clearConsoleProblems();
    // An observer that grows what it watches each time it hears of it, for a few rounds: each growth
    // comes after that frame's notices, so the engine reports the loop and delivers it a frame later.
    const loops = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let loops = 0;
      window.addEventListener("error", (event) => { if (event.message.startsWith("ResizeObserver loop")) loops++; });
      const box = document.createElement("div");
      box.style.width = "10px";
      document.body.append(box);
      let rounds = 0;
      const observer = new ResizeObserver(() => { if (++rounds < 4) box.style.width = 10 + rounds * 10 + "px"; });
      observer.observe(box);
      setTimeout(() => { throw new Error("a fault of the page"); });
      const frames = (n) => (n === 0 ? (observer.disconnect(), box.remove(), done(loops)) : requestAnimationFrame(() => frames(n - 1)));
      frames(8);
    `);
    assert.ok(loops > 0, "the engine reported the observer's loop");
    const problems = await session.consoleProblems();
    assert.equal(problems.length, 1, JSON.stringify(problems));
    assert.match(problems[0], /^uncaught: .*a fault of the page/);
    await session.clearConsoleProblems();
  });

  test("the window does not navigate away from its origin", async () => {
    const { driver } = session;
    await driver.executeScript(`window.stillHere = true; window.location.href = "https://example.invalid/elsewhere";`);
    // The refusal has no event of its own: a command's round trip after it shows the page still stands.
    await invoke(driver, "source_key_status");
    await driver.sleep(300);
    assert.equal(await driver.getCurrentUrl(), "kestrune://localhost/index.html");
    assert.equal(await driver.executeScript("return window.stillHere === true"), true);
  });
});

describe("a window left alone, then used", () => {
  const store = testStore("alone");
  let session;
  let job;

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    job = storeJob(store, { company: "Northwind", title: "Platform Engineer", status: "new" });
    storeEvaluation(store, job, 84, "Strong Fit");
    // The page started before the job was stored: load it again, which is no use of it.
    await session.driver.navigate().refresh();
  });

  after(async () => {
    await session?.stop();
  });

  test("draws the scores, keeps no toast host until the first use, and a key as that use changes the view in full", async () => {
    const { driver, By, until } = session;
    await driver.wait(until.elementLocated(By.css("#root aside nav")), 10000);
    // The selected job's ring and bars grow to their values with nobody at the window.
    const detail = `[data-job-detail="${job}"]`;
    await waitFor(driver, `${detail} [data-evaluation]`, "the job's evaluation", 15000);
    assert.deepEqual(await drawnScores(driver, detail), { arc: 84, bars: [88, 72, 64, 90] });
    // Long past the first frames: what only answers the user has not loaded, though windows of other
    // tests may open under the pointer, which the window hears as the pointer at rest over it.
    await driver.sleep(1500);
    const host = "section[aria-live=polite][aria-label^=Notifications]";
    assert.equal(await driver.executeScript("return document.querySelector(arguments[0]) === null", host), true);

    // The first input is the shortcut to the pipeline: the new view comes fully into sight, alone.
    await driver.actions().keyDown(Key.CONTROL).sendKeys("2").keyUp(Key.CONTROL).perform();
    const shown = () =>
      driver.executeScript(`const views = [...document.querySelectorAll("[data-view-root]")];
        return views.map((view) => view.dataset.viewRoot + " " + getComputedStyle(view).opacity).join(", ");`);
    await driver.wait(async () => (await shown()) === "pipeline 1", 5000).catch(async () => {
      assert.fail(`the views shown: ${await shown()}`);
    });
    // The first use mounted the toast host too.
    await driver.wait(until.elementLocated(By.css(host)), 5000);
  });
});
