// The Documents view end to end: the resume editor's live preview, fact check, tailoring review,
// tracking-system card and export; the cover-letter writer's three passes, its notes, edits and export.
// The AI is a loopback server speaking the local server's chat-completions protocol.
import { execFileSync } from "node:child_process";
import { once } from "node:events";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { availableParallelism, loadavg, tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By } from "selenium-webdriver";

import { attribute, click, count, enabled, shownText, timeCommand, type, value, waitFor as waitForElement, waitUntil } from "../page.mjs";
import { janeDoe, letterAnswers, pdfText, tailoring } from "../fixtures.mjs";
import { invoke, startProgram } from "../support.mjs";
import { toasts, waitForToast } from "../store.mjs";
import { testBuildSeams } from "../testbuild.mjs";

const dataHome = mkdtempSync(path.join(tmpdir(), "kestrune-documents-"));
const database = path.join(dataHome, "app.kestrune.desktop", "kestrune.db");
process.on("exit", () => rmSync(dataHome, { recursive: true, force: true }));
const seams = testBuildSeams(dataHome);

function sql(statement) {
  return execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8" }).trim();
}

const profile = janeDoe;

// A summary long enough to carry the resume onto a second page, of the profile's own words.
const longSummary = Array.from({ length: 120 }, () => profile.summary).join(" ");

// The AI's answers, chosen by the schema each call names. Each answer takes a moment, so the letter
// writer's stages can be seen one after another; while the writer runs, long enough for its
// screenshots in both schemes.
const answers = { resume_tailoring: tailoring, ...letterAnswers("Globex") };
const calls = [];
let answerDelay = 900;
const llm = http.createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    const name = JSON.parse(body).response_format?.json_schema?.name;
    calls.push(name);
    const answer = answers[name];
    setTimeout(() => {
      response.writeHead(answer ? 200 : 400, { "content-type": "application/json" });
      response.end(
        JSON.stringify({
          model: "test-model",
          choices: [{ finish_reason: "stop", message: { role: "assistant", content: JSON.stringify(answer ?? {}) } }],
          usage: { prompt_tokens: 100, completion_tokens: 50 },
        }),
      );
    }, answerDelay);
  });
});

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

describe("the Documents view", () => {
  let session;
  let jobId;

  const waitFor = (selector, ms = 15000) => waitForElement(session.driver, selector, selector, ms);
  const previewCount = () =>
    session.driver.executeScript(`return performance.getEntriesByName("kestrune:preview").length`);
  async function waitForPreviewAfter(count, ms = 15000) {
    await waitUntil(session.driver, async () => (await previewCount()) > count, "a new preview", ms);
  }
  const bannerText = () => shownText(session.driver, "[data-fact-banner]");
  async function shoot(name) {
    // WebKit under a virtual display can paint a little after the DOM settles.
    await new Promise((resolve) => setTimeout(resolve, 300));
    await session.screenshot(`${name}-light.png`);
    await session.driver.executeScript(`document.documentElement.classList.add("dark")`);
    await new Promise((resolve) => setTimeout(resolve, 300));
    await session.screenshot(`${name}-dark.png`);
    await session.driver.executeScript(`document.documentElement.classList.remove("dark")`);
  }
  // Replaces a field's whole text in one input event, as a paste would; typing a long text key by key
  // would only slow the test down.
  async function replaceText(selector, text) {
    await session.driver.executeScript(
      `const field = document.querySelector(arguments[0]);
       const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
       field.focus();
       setter.call(field, arguments[1]);
       field.dispatchEvent(new Event("input", { bubbles: true }));`,
      selector,
      text,
    );
  }

  before(async () => {
    llm.listen(0, "127.0.0.1");
    await once(llm, "listening");
    session = await startProgram({ testBuild: true, env: { XDG_DATA_HOME: dataHome, ...seams.env } });
    const { driver } = session;
    await waitFor("[data-discover]");
    const ok = (answer) => {
      assert.equal(answer.ok, true, answer.error);
      return answer.value;
    };
    ok(await invoke(driver, "save_profile", { profile }));
    ok(
      await invoke(driver, "save_ai_settings", {
        config: { provider: "ollama", model: "test-model", base_url: `http://127.0.0.1:${llm.address().port}/v1` },
      }),
    );
    jobId = ok(
      await invoke(driver, "add_job_manual", {
        job: {
          url: "",
          company: "Globex",
          title: "Platform Engineer",
          location: "Berlin",
          description:
            "Globex is hiring a platform engineer to run Go services on Kubernetes, keep Bazel builds fast and lead on-call.",
        },
      }),
    );
    ok(await invoke(driver, "set_status", { id: jobId, status: "saved" }));
    sql(`INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at)
         VALUES (${jobId}, 1, 80, 'Good Fit', '{"keywords":["Go","Kubernetes","Bazel","Terraform"]}', 'test-model',
         '${new Date().toISOString()}');`);
    await click(driver, '[data-view="documents"]');
    await waitFor("[data-documents=resume] [data-resume-form]");
  });

  after(async () => {
    await session?.stop();
    llm.close();
  });

  test("the resume editor shows a live preview and renders again after an edit", async () => {
    const { driver } = session;
    await click(driver, `[data-document-picker] option[value="${jobId}"]`);
    await waitFor("[data-preview] [data-preview-pages] img");
    assert.match(await bannerText(), /Every fact traces back to your profile\./);
    await shoot("resume-editor");

    // From the keystroke to the new preview on screen, for one-character edits of the headline of a
    // two-page resume (reported, with where the time goes). The page records the key press, the
    // render asked and answered, and the frame drawn after the preview's last page image has loaded.
    await replaceText('[data-field="summary"]', longSummary);
    await waitUntil(driver, async () => (await attribute(driver, "[data-preview-pages]", "data-preview-pages")) === "2", "a preview of two pages");
    await driver.executeScript(`window.__lastKey = 0;
      window.__previewShown = 0;
      document.addEventListener("keydown", () => (window.__lastKey = performance.now()), true);
      document.querySelector("[data-preview]").addEventListener("load",
        () => requestAnimationFrame(() => (window.__previewShown = performance.now())), true);`);
    const steps = { pause: [], render: [], draw: [], total: [] };
    const loads = [];
    for (const letter of "inBerlinGoes") {
      const before = await previewCount();
      await type(driver, '[data-field="headline"]', letter);
      // Polled every 50 ms rather than at once again: WebDriver's calls run on the window's threads,
      // and the edits are timed by the page itself.
      await driver.wait(async () => (await previewCount()) > before, 15000, "waited for a new preview", 50);
      const timing = () =>
        driver.executeScript(`const last = (name) => performance.getEntriesByName(name).at(-1)?.startTime ?? 0;
          return { key: window.__lastKey, shown: window.__previewShown, asked: last("kestrune:render"), answered: last("kestrune:preview") }`);
      let last;
      await driver.wait(async () => ((last = await timing()).shown > last.answered), 10000, "waited for the preview drawn after the last key", 50);
      steps.pause.push(last.asked - last.key);
      steps.render.push(last.answered - last.asked);
      steps.draw.push(last.shown - last.answered);
      steps.total.push(last.shown - last.key);
      loads.push(loadavg()[0]);
    }
    // The render command alone, for the same document, timed in the page (reported).
    const { value: loaded } = await invoke(driver, "resume_load", { jobId });
    const render = await timeCommand(driver, "resume_render", { doc: { ...loaded.doc, summary: longSummary }, template: "clean" });
    assert.equal(render.error, undefined, render.error);
    const range = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      return `${sorted[0].toFixed(0)}/${median(sorted).toFixed(0)}/${sorted.at(-1).toFixed(0)}`;
    };
    console.log(
      `two-page resume, ${steps.total.length} one-character edits, min/median/max ms: keystroke to the new preview on screen ` +
        `${range(steps.total)} (aim: median 320 at a load of at most 1 per usable processor, 400 at 1.5); of it the pause ${range(steps.pause)}, ` +
        `render asked to answered ${range(steps.render)}, answer to drawn ${range(steps.draw)}; ` +
        `resume_render alone ${render.ms.toFixed(0)}; load average ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)} ` +
        `on ${availableParallelism()} usable processors`,
    );
    // The other template draws the same two pages its own way (seen in the screenshot), then back.
    for (const [nth, name] of [[2, "resume-modern"], [1, null]]) {
      const before = await previewCount();
      // The window is too narrow for the switches in the header: they are in the page menu.
      const menuOpen = () => driver.executeScript(`return document.querySelector("[data-page-panel]") !== null`);
      if (!(await menuOpen())) await click(driver, "[data-page-menu]");
      await click(driver, `[data-page-panel] [aria-label="Template"] button:nth-child(${nth})`);
      if (await menuOpen()) await click(driver, "[data-page-menu]");
      await waitForPreviewAfter(before);
      assert.equal(await attribute(driver, "[data-preview-pages]", "data-preview-pages"), "2");
      if (name) await shoot(name);
    }
    await replaceText('[data-field="summary"]', profile.summary);
    await waitUntil(driver, async () => (await attribute(driver, "[data-preview-pages]", "data-preview-pages")) === "1", "the preview back to one page");
    // The pages reach the document only as images, the PNG drawn beside each page and served by the
    // window, never as markup of the page.
    await waitUntil(driver, () => driver.executeScript(`return [...document.querySelectorAll("[data-preview] img")].every((image) => image.complete)`), "the page image loaded");
    const shown = await driver.executeScript(`return {
      images: [...document.querySelectorAll("[data-preview] img")].map((image) =>
        [image.src.replace(/[0-9a-f]{40}/, "<sha1>"), image.naturalWidth]),
      markup: document.querySelectorAll("[data-preview] svg, [data-preview] script, [data-preview] foreignObject").length }`);
    assert.deepEqual(shown, { images: [["kestrune://localhost/page-images/<sha1>.png", 794]], markup: 0 });
  });

  test("the header fits from the narrowest window up, and the picker keeps its width", async () => {
    const { driver } = session;
    const original = await driver.manage().window().getRect();
    // The boxes of the header's controls, each named, with the header's own box.
    const boxes = () =>
      driver.executeScript(`const header = document.querySelector("[data-editor-header]");
        const named = [["kind", "[aria-label='Document kind']"], ["picker", "[data-document-picker]"],
          ["template", "[data-page-switches] [aria-label=Template]"], ["paper", "[data-page-switches] [aria-label=Paper]"],
          ["page", "[data-page-menu]"], ["tailor", "[data-tailor]"], ["save", "[data-save]"], ["export", "[data-export]"]];
        const box = (element) => { const r = element.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
        return { header: box(header), innerWidth, controls: named.flatMap(([name, css]) => {
          const element = header.querySelector(css);
          return element && element.getClientRects().length > 0 ? [{ name, ...box(element) }] : [];
        }) };`);
    try {
      for (const width of [980, 1320, 1600]) {
        await driver.manage().window().setRect({ width, height: 800 });
        await waitUntil(driver, async () => (await driver.executeScript("return innerWidth")) === width, `a window ${width} px wide`);
        await driver.sleep(200);
        const { header, controls } = await boxes();
        const names = controls.map((control) => control.name);
        for (const name of ["kind", "picker", "save", "export", "tailor"]) assert.ok(names.includes(name), `${name} at ${width} px: ${names}`);
        assert.ok(names.includes("page") !== names.includes("template"), `the template is shown once at ${width} px: ${names}`);
        for (const [i, a] of controls.entries()) {
          assert.ok(a.left >= header.left && a.right <= header.right + 0.5 && a.bottom <= header.bottom + 0.5, `${a.name} inside the header at ${width} px`);
          for (const b of controls.slice(i + 1)) {
            const apart = a.right <= b.left + 0.5 || b.right <= a.left + 0.5 || a.bottom <= b.top + 0.5 || b.bottom <= a.top + 0.5;
            assert.ok(apart, `${a.name} and ${b.name} overlap at ${width} px: ${JSON.stringify([a, b])}`);
          }
        }
        const picker = controls.find((control) => control.name === "picker");
        assert.equal(Math.round(picker.right - picker.left), 280, `the picker's width at ${width} px`);
        await shoot(`resume-header-${width}`);
      }
      // Where the template and paper are folded into a menu, the menu still switches them.
      await driver.manage().window().setRect({ width: 980, height: 800 });
      await waitUntil(driver, async () => (await driver.executeScript("return innerWidth")) === 980, "a window 980 px wide");
      await click(driver, "[data-page-menu]");
      await waitFor("[data-page-panel]");
      await click(driver, By.xpath("//*[@data-page-panel]//button[normalize-space()='Modern']"));
      await waitUntil(driver, async () => /Modern/.test(await shownText(driver, "[data-page-menu]")), "the menu names the new template");
      await click(driver, By.xpath("//*[@data-page-panel]//button[normalize-space()='Clean']"));
      await driver.actions().sendKeys("\uE00C").perform();
      await waitUntil(driver, async () => (await count(driver, "[data-page-panel]")) === 0, "Escape closes the menu");
    } finally {
      await driver.manage().window().setRect(original);
    }
  });

  test("a claim the profile does not back shows in the banner and blocks export", async () => {
    const { driver } = session;
    const before = await previewCount();
    await type(driver, '[data-bullet="0-0"]', " across 37 countries");
    await waitForPreviewAfter(before);
    await driver.wait(async () => /claim isn't backed by your profile\. Fix it to export\./.test(await bannerText()), 10000, "the banner names the claim");
    assert.equal(await enabled(driver, "[data-export]"), false);
    assert.equal(
      await driver.executeScript(`return document.querySelector("[data-export]").parentElement.title`),
      "Fix the fact-check issues first",
    );
    // Typing pauses may render a half-typed claim first; the last render names the whole number.
    await driver.wait(async () => /“37” doesn't appear anywhere in your profile\./.test(await shownText(driver, '[data-role="0"]')), 10000, "the bullet names the number");
    await shoot("resume-blocked");

    // The back end refuses the same document with its refusal text.
    const state = await invoke(driver, "resume_load", { jobId });
    const doc = state.value.doc;
    doc.experience[0].bullets[0] += " across 37 countries";
    const refused = await invoke(driver, "resume_export", {
      req: { job_id: jobId, doc, template: "clean", path: path.join(dataHome, "refused.pdf") },
    });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^Fix these before exporting: “37” doesn't appear anywhere in your profile\./);

    await replaceText('[data-bullet="0-0"]', profile.experience[0].highlights[0]);
    await driver.wait(async () => /Every fact traces back/.test(await bannerText()), 10000, "the banner clears");
    assert.equal(await enabled(driver, "[data-export]"), true);
  });

  test("tailoring shows the review, and its choices change the document", async () => {
    const { driver } = session;
    await click(driver, "[data-tailor]");
    await waitFor("[data-tailor-review]");
    const review = await shownText(driver, "[data-tailor-review]");
    assert.match(review, /2 bullets reworded, reordered for this job/);
    assert.match(review, /Build tooling leads/);
    assert.equal(await enabled(driver, "[data-save]"), false);
    assert.equal(await enabled(driver, "[data-export]"), false);
    await shoot("resume-tailoring");

    // Turn down the second bullet's suggestion, put the left-out highlight back, keep the rest.
    const second = '[data-suggestion="0-1"]';
    await click(driver, By.xpath("//*[@data-suggestion='0-1']//button[contains(., 'Use original')]"));
    await waitUntil(driver, async () => (await attribute(driver, second, "data-accepted")) === "false", "the second suggestion turned down");
    assert.match(await shownText(driver, second), /Suggested: Led 6 engineers who built/);
    await click(driver, '[data-omitted="0-2"] button');
    assert.match(await shownText(driver, '[data-omitted="0-2"]'), /Leave out/);
    await click(driver, "[data-apply]");
    await waitFor("[data-resume-form]");
    const bullets = await driver.executeScript(
      `return [...document.querySelectorAll("[data-role='0'] textarea")].map((element) => element.value)`,
    );
    assert.deepEqual(bullets, [
      "Moved the whole build system to Bazel",
      "Led a team of 6 engineers building the telemetry platform in Go",
      "Mentored new hires",
    ]);
    assert.equal(
      await value(driver, '[data-field="summary"]'),
      "Platform engineer focused on telemetry in Go and fast Bazel builds.",
    );
    assert.equal(await enabled(driver, "[data-save]"), true);
  });

  test("the tracking-system card fills, and a saved resume exports to a PDF", async () => {
    const { driver } = session;
    await click(driver, "[data-ats]");
    await waitFor("[data-ats-card]");
    const card = await shownText(driver, "[data-ats-card]");
    assert.match(card, /How a tracking system reads it/);
    assert.match(card, /1 page/);
    assert.equal(await shownText(driver, "[data-ats-coverage]"), "75%");
    assert.match(card, /Add a missing keyword only where/);
    await shoot("resume-ats");

    await click(driver, "[data-save]");
    await waitForToast(driver, "Saved resume for Globex");
    await waitFor("[data-saved-at]");

    const state = await invoke(driver, "resume_load", { jobId });
    assert.equal(state.value.doc.experience[0].bullets[0], "Moved the whole build system to Bazel");

    // Export through the save dialog, which the test build answers with a path of the test's.
    const file = path.join(dataHome, "exported resume.pdf");
    const save = await seams.exportThroughDialog(session.driver, file, "Resume exported");
    assert.equal(save.options.defaultPath, "Jane Doe - Globex.pdf");
    const written = pdfText(file);
    assert.match(written, /Jane Doe/);
    assert.match(written, /Moved the whole build system to Bazel/);
    await shoot("resume-exported");

    // A dialog closed without a choice writes nothing and says nothing.
    const asked = seams.askedDialogs().length;
    const exportToasts = async () => (await toasts(driver)).filter((toast) => toast.includes("exported")).length;
    const shown = await exportToasts();
    seams.answerDialogs({ save: null });
    await click(driver, "[data-export]");
    await waitUntil(driver, async () => seams.askedDialogs().length === asked + 1, "the save dialog asked again");
    await driver.sleep(300);
    assert.ok((await exportToasts()) <= shown, "no new export toast");
  });

  test("the letter writer shows its three stages in order, then the letter, its review and requirements", async () => {
    const { driver } = session;
    await driver.executeScript(
      `[...document.querySelectorAll("[role=tab]")].find((tab) => tab.textContent === "Cover letter").click()`,
    );
    await waitFor("[data-letter-start]");
    const states = () =>
      driver.executeScript(`return [...document.querySelectorAll("[data-stage]")].map((stage) => stage.dataset.stageState)`);
    assert.deepEqual(await states(), ["pending", "pending", "pending"]);
    assert.match(await shownText(driver, "[data-letter-start]"), /For Platform Engineer at Globex\. Written in three passes/);
    await shoot("letter-start");

    // The running stage is recorded in the page as it changes, so no stage is missed between polls.
    await driver.executeScript(`window.__stagesSeen = [];
      new MutationObserver(() => {
        const running = document.querySelector("[data-stage-state=running]")?.dataset.stage;
        if (running && window.__stagesSeen.at(-1) !== running) window.__stagesSeen.push(running);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-stage-state"] });`);
    calls.length = 0;
    answerDelay = 3000;
    await click(driver, "[data-write]");
    await waitUntil(driver, async () => (await driver.executeScript(`return window.__stagesSeen.at(-1)`)) === "reviewing", "the reviewing stage to run");
    await shoot("letter-writing");
    answerDelay = 900;
    await waitFor("[data-letter-editor]", 20000);
    const seen = await driver.executeScript(`return window.__stagesSeen`);
    assert.deepEqual(seen, ["drafting", "reviewing", "revising"]);
    assert.deepEqual(calls, ["cover_letter", "cover_letter_review", "cover_letter_revision"]);

    await waitFor("[data-letter-editor]");
    const reviewCard = () => shownText(driver, "[data-review-card]");
    const review = await reviewCard();
    assert.match(review, /What the reviewer said/);
    assert.match(review, /Minor fixes/);
    assert.match(review, /Named the platform team in the opening/);
    assert.match(review, /Claiming on-call leadership/);
    // The letter's first preview and check are shown first: the banner gains the word count and the
    // check's findings then, which moves what lies under it, and a click as it moves lands elsewhere.
    await waitFor("[data-preview] img");
    await waitUntil(driver, async () => /words/.test(await bannerText()), "the letter's word count in the banner");
    await click(driver, "[data-findings-toggle]");
    await waitUntil(driver, async () => /“for Globex”/.test(await reviewCard()), "the reviewer's findings shown");
    assert.match(await reviewCard(), /pacing/);
    const requirementsCard = await shownText(driver, "[data-requirements-card]");
    assert.match(requirementsCard, /1 matched/);
    assert.match(requirementsCard, /1 gap/);
    assert.equal(
      await value(driver, '[data-field="opening"]'),
      answers.cover_letter_revision.opening,
    );
    await shoot("letter-editor");
  });

  test("letter edits render, and the letter exports to a PDF", async () => {
    const { driver } = session;
    const before = await previewCount();
    await type(driver, '[data-field="subject"]', ", Berlin");
    await waitForPreviewAfter(before);
    assert.equal(await enabled(driver, "[data-save]"), true);
    const blockedBefore = await previewCount();
    await type(driver, '[data-item="body.0"]', " I ran 44 launches.");
    await waitForPreviewAfter(blockedBefore);
    await waitUntil(driver, async () => /isn't backed/.test(await bannerText()), "the banner to name the claim");
    assert.equal(await enabled(driver, "[data-export]"), false);
    await shoot("letter-blocked");
    await replaceText('[data-item="body.0"]', answers.cover_letter_revision.body[0]);
    await waitUntil(driver, async () => !/isn't backed/.test(await bannerText()), "the banner to clear");

    await click(driver, "[data-save]");
    await waitForToast(driver, "Saved cover letter for Globex");
    const state = await invoke(driver, "letter_load", { jobId });
    assert.match(state.value.doc.subject, /, Berlin$/);
    const file = path.join(dataHome, "exported letter.pdf");
    const save = await seams.exportThroughDialog(session.driver, file, "Cover letter exported");
    assert.equal(save.options.defaultPath, "Jane Doe - Cover letter - Globex.pdf");
    assert.match(pdfText(file), /Platform engineering at Globex, Berlin/);
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
