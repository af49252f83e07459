// Every view and its main states, checked with axe-core in both colour schemes: every finding is
// reported, and none of serious or critical impact (contrast, names, roles) may appear, nor a moderate
// one that axe.mjs does not list as accepted with its reason; nor may a field's placeholder be cut off
// for want of room. With KESTRUNE_E2E_WIDTHS=1 each state
// is also checked and photographed at the narrowest window (980 x 760) and at the sizes a person meets
// the page in (store.mjs, `SIZES`: a laptop's screen, the window's own size and a wide screen), light
// and dark, for a person to look at; the everyday run leaves that out, as it takes a few minutes more.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By, Key } from "selenium-webdriver";

import { axeViolations, failsCheck, settle as settleAnimations } from "../axe.mjs";
import { startFakeLlm } from "../fake_llm.mjs";
import { evaluation, janeDoe, letterAnswers } from "../fixtures.mjs";
import { click, count, type, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, quote, SIZES as WINDOWS, testStore } from "../store.mjs";

const store = testStore("accessibility");
const SIZES =
  process.env.KESTRUNE_E2E_WIDTHS === "1" ? [[980, 760], ...WINDOWS.map(({ width, height }) => [width, height])] : [];

describe("accessibility of every view", () => {
  let session;
  const ids = {};

  const ok = (answer) => {
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  };

  // Axe and the camera see the page at rest.
  const settle = () => settleAnimations(session.driver);
  const scheme = (dark) => session.driver.executeScript(`document.documentElement.classList.toggle("dark", arguments[0])`, dark);

  async function resize(width, height) {
    const { driver } = session;
    await driver.manage().window().setRect({ width, height });
    await waitUntil(driver, async () => (await driver.executeScript("return innerWidth")) === width, `a window ${width} px wide`);
  }

  // The fields whose placeholder, shown while they are empty, is wider than the room inside them: its
  // end is cut off. A hidden copy of the text in the field's own font measures it.
  const cutPlaceholders = () =>
    session.driver.executeScript(`
      const probe = document.body.appendChild(document.createElement("span"));
      probe.style.cssText = "position: fixed; visibility: hidden; white-space: pre";
      const cut = [...document.querySelectorAll("input[placeholder]")].filter((input) => {
        if (input.value !== "" || input.placeholder === "" || input.getClientRects().length === 0) return false;
        const style = getComputedStyle(input);
        probe.style.font = style.font;
        probe.style.letterSpacing = style.letterSpacing;
        probe.textContent = input.placeholder;
        const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        return probe.getBoundingClientRect().width > room;
      }).map((input) => input.placeholder);
      probe.remove();
      return cut;`);

  // Runs axe on the page in both schemes and photographs it at each width, light and dark; answers
  // every violation that fails the check, and every field whose placeholder is cut off, one line each
  // (empty when there is none), and logs the rest. `prepare`
  // brings the state back after each change of width (a toast that has timed out). A view checked on
  // its own is checked once an earlier test's toasts have gone: one that leaves while axe reads the
  // page is half transparent and fails the contrast check for what it is not.
  async function check(name, prepare = null) {
    const found = [];
    if (prepare === null) {
      prepare = async () => {};
      await waitUntil(session.driver, async () => (await count(session.driver, "[data-sonner-toast]")) === 0, "the toasts to go", 20000);
    }
    const cut = [];
    const measure = async (where) => {
      for (const placeholder of await cutPlaceholders()) cut.push(`${where} the placeholder "${placeholder}" is cut off`);
    };
    await prepare();
    await measure("1320x860");
    for (const dark of [false, true]) {
      await scheme(dark);
      await settle();
      for (const violation of await axeViolations(session.driver)) found.push({ where: dark ? "dark" : "light", ...violation });
    }
    for (const [width, height] of SIZES) {
      await resize(width, height);
      await prepare();
      await measure(`${width}x${height}`);
      for (const dark of [false, true]) {
        await scheme(dark);
        await settle();
        for (const violation of await axeViolations(session.driver))
          found.push({ where: `${width}x${height} ${dark ? "dark" : "light"}`, ...violation });
        await session.screenshot(`a11y-${name}-${width}x${height}-${dark ? "dark" : "light"}.png`);
      }
    }
    await scheme(false);
    if (SIZES.length > 0) await resize(1320, 860);
    const line = (violation) =>
      violation.nodes.map((node) => `${violation.where} ${violation.impact} ${violation.rule} ${node.target}: ${node.summary}`);
    // What does not fail the check is still told, so it can be seen and mended.
    for (const text of found.filter((violation) => !failsCheck(violation)).flatMap(line)) console.log(`axe ${name}: ${text}`);
    return [...found.filter(failsCheck).flatMap(line), ...cut].join("\n");
  }

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    await resize(1320, 860);
    await waitFor(session.driver, "[data-setup]", "the set-up steps of a fresh store", 15000);
  });

  after(async () => {
    await session?.stop();
  });

  test("Discover on a fresh store: the set-up steps", async () => {
    assert.equal(await check("discover-setup"), "");
  });

  test("Pipeline and Documents on a fresh store: the empty board and the empty resume", async () => {
    await goTo(session, "pipeline", "[data-board]");
    assert.equal(await check("pipeline-empty"), "");
    await goTo(session, "documents", "[data-document-picker]");
    await waitFor(session.driver, "[data-preview] [data-preview-waiting]", "the empty resume's preview", 20000);
    assert.equal(await check("documents-empty-resume"), "");
    await goTo(session, "discover", "[data-setup]");
  });

  test("Discover with jobs: the list and a scored job", async () => {
    const { driver } = session;
    ok(await invoke(driver, "save_profile", { profile: janeDoe }));
    // An AI server nobody answers at: scoring fails at once, with the client's own error.
    ok(await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "test-model", base_url: "http://127.0.0.1:9/v1" } }));
    for (const [provider, slug, company] of [
      ["greenhouse", "acme", "Acme"],
      ["greenhouse", "globex", "Globex"],
      ["remotive", "designer", "Remotive: designer"],
    ])
      ok(await invoke(driver, "add_board", { provider, slug, company }));
    // The boards' last checks: one failed with a long error, one search found nothing.
    store.sql(`UPDATE board SET last_run_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), last_error =
        'error sending request for url (https://boards-api.greenhouse.io/v1/boards/acme/jobs?content=true): operation timed out'
        WHERE slug = 'acme';
      UPDATE board SET last_run_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), last_count = 12 WHERE slug = 'globex';
      UPDATE board SET last_run_at = strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), last_count = 0 WHERE slug = 'designer';`);
    const description = "Run Go services on Kubernetes, keep the Bazel builds fast, and share the on-call rota with a small team.";
    const jobs = [
      ["scored", "Northwind", "Platform Engineer", "Berlin", "new"],
      ["unscored", "Initech", "Backend Engineer", "Oslo", "new"],
      ["saved", "Globex", "Site Reliability Engineer", "Remote", "saved"],
      ["applied", "Umbrella", "Data Engineer", "", "applied"],
      ["interview", "Hooli", "Staff Engineer", "Lisbon", "interview"],
    ];
    for (const [key, company, title, location, status] of jobs) {
      ids[key] = ok(await invoke(driver, "add_job_manual", { job: { url: "", company, title, location, description } }));
      ok(await invoke(driver, "set_status", { id: ids[key], status }));
    }
    for (const [key, score, band] of [["scored", 84, "Strong Fit"], ["saved", 55, "Moderate Fit"], ["interview", 31, "Poor Fit"]])
      store.sql(`INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at)
        VALUES (${ids[key]}, 1, ${score}, ${quote(band)}, ${quote(JSON.stringify(evaluation))}, 'test-model', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'));`);
    await driver.navigate().refresh();
    await waitFor(driver, `[data-job-detail="${ids.scored}"] [data-evaluation]`, "the scored job's evaluation", 15000);
    assert.equal(await check("discover-list"), "");
  });

  test("Discover: a failed action's error toast", async () => {
    const { driver } = session;
    await click(driver, `[role=option][data-job="${ids.unscored}"]`);
    await waitFor(driver, `[data-job-detail="${ids.unscored}"]`);
    // The toast is raised anew at each width, and the pointer rests on it so it stays while it is read.
    const raise = async () => {
      if ((await count(driver, "[data-sonner-toast][data-type=error]")) === 0)
        await click(driver, By.xpath("//button[normalize-space()='Score this job']"));
      await waitFor(driver, "[data-sonner-toast][data-type=error]", "the scoring's error toast", 20000);
      await driver.actions().move({ origin: await driver.findElement(By.css("[data-sonner-toast][data-type=error]")) }).perform();
    };
    const problems = await check("discover-error-toast", raise);
    // The pointer leaves the toast, so that it times out.
    await driver.actions().move({ x: 1, y: 1 }).perform();
    assert.equal(problems, "");
  });

  test("Discover: a filter that matches nothing", async () => {
    const { driver } = session;
    await type(driver, "input[placeholder='Filter by title, company, place']", "nothing like this");
    await waitFor(driver, "[data-empty-list=filtered]");
    const problems = await check("discover-no-match");
    await click(driver, "[data-clear-filter]");
    assert.equal(problems, "");
  });

  test("the command menu with jobs found", async () => {
    const { driver } = session;
    await click(driver, "aside button");
    await type(driver, "[aria-label='Command menu'] input", "En");
    await waitFor(driver, "[cmdk-item][data-job]", "jobs in the menu", 15000);
    const problems = await check("command-menu");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.equal(problems, "");
  });

  test("the add-job sheet", async () => {
    const { driver } = session;
    await click(driver, "aside > div:last-child button");
    await waitFor(driver, "[aria-label='Add a job'] input[name=title]");
    const problems = await check("add-job");
    await driver.actions().sendKeys(Key.ESCAPE).perform();
    assert.equal(problems, "");
  });

  test("Pipeline", async () => {
    await goTo(session, "pipeline", `[data-card="${ids.saved}"]`);
    // A scored card and an unscored one, each with a title of one line, stand as tall as each other, so
    // that the titles of a row of cards line up.
    const heights = await session.driver.executeScript(
      `return arguments[0].map((id) => document.querySelector('[data-card="' + id + '"]').getBoundingClientRect().height)`,
      [ids.saved, ids.applied],
    );
    assert.equal(heights[0], heights[1], "the scored card's height beside the unscored card's");
    assert.equal(await check("pipeline"), "");
  });

  test("Documents: a job's resume with its preview", async () => {
    const { driver } = session;
    await goTo(session, "documents", "[data-document-picker]");
    await click(driver, `[data-document-picker] option[value="${ids.saved}"]`);
    await waitFor(driver, "[data-preview] [data-preview-pages] img", "the resume's preview", 20000);
    assert.equal(await check("documents-resume"), "");
  });

  test("Documents: a job's cover letter before it is written", async () => {
    const { driver } = session;
    await click(driver, By.xpath("//button[@role='tab' and normalize-space()='Cover letter']"));
    await waitFor(driver, "[data-documents=letter]");
    // Nothing is written yet: the preview says what to add instead of drawing an empty letter.
    await waitFor(driver, "[data-preview] [data-preview-waiting]", "the letter's preview", 20000);
    assert.equal(await check("documents-letter"), "");
  });

  test("Documents: a written cover letter with its review, its requirements and its preview", async () => {
    const { driver } = session;
    // A model on loopback writes the letter in its three passes; the unreachable server comes back after.
    const llm = await startFakeLlm((schema) => letterAnswers("Globex")[schema] ?? {});
    try {
      ok(await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "test-model", base_url: llm.baseUrl } }));
      await click(driver, "[data-write]");
      await waitFor(driver, "[data-letter-editor] [data-review-card]", "the written letter's review", 20000);
      await waitFor(driver, "[data-preview] [data-preview-pages] img", "the letter's preview", 20000);
    } finally {
      await llm.close();
    }
    ok(await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "test-model", base_url: "http://127.0.0.1:9/v1" } }));
    assert.equal(await check("documents-letter-written"), "");
  });

  test("Companies: the followed boards and the suggestions", async () => {
    await goTo(session, "companies", "[data-section=following]");
    assert.equal(await check("companies"), "");
  });

  test("Companies: a job search and the Adzuna key card", async () => {
    const { driver } = session;
    await click(driver, By.xpath("//button[@role='tab' and normalize-space()='Job search']"));
    await waitFor(driver, "[data-coverage]");
    const search = await check("companies-search");
    await click(driver, "[data-provider=adzuna]");
    await waitFor(driver, "[data-adzuna-card]");
    assert.equal(search + (await check("companies-adzuna")), "");
  });

  test("Profile", async () => {
    await goTo(session, "profile", "input");
    assert.equal(await check("profile"), "");
  });

  test("Settings", async () => {
    await goTo(session, "settings", "input");
    assert.equal(await check("settings"), "");
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
