// The whole road in one sitting, as a person takes it: first start and set-up, the profile from a PDF
// resume, companies followed and scanned, a posting scored, starred, noted and moved to applied, a
// tailored resume and a cover letter exported to PDF, the follow-up reminder, and everything still
// there after a restart. The AI is a loopback server behind the local-server provider; the job sources,
// the file dialogs and the follow-up clock are the test build's.
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { startFakeLlm } from "../fake_llm.mjs";
import { janeDoe, letterAnswers, pdfText, tailoring } from "../fixtures.mjs";
import { button, click, count, dragCard, press, shownText, waitUntil } from "../page.mjs";
import { textPdf } from "../pdf.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, setValue, testStore, toasts, waitForToast } from "../store.mjs";
import { notifications, testBuildSeams } from "../testbuild.mjs";

const store = testStore("road");
const config = path.join(store.dataHome, "config");
const files = path.join(store.dataHome, "files");
mkdirSync(config);
mkdirSync(files);
const seams = testBuildSeams(store.dataHome);

// --- What the sources answer ------------------------------------------------------------------------

const platformPosting =
  "<p>Northwind is hiring a platform engineer to run Go services on Kubernetes and keep Bazel builds fast.</p>" +
  "<ul><li>Go</li><li>Kubernetes</li><li>Bazel</li></ul>";

function greenhouse(slug, jobs) {
  return {
    url: `https://boards-api.greenhouse.io/v1/boards/${slug}/jobs?content=true`,
    body: {
      jobs: jobs.map(([id, title, content], index) => ({
        id,
        title,
        absolute_url: `https://boards.greenhouse.io/${slug}/jobs/${id}`,
        location: { name: "Berlin" },
        updated_at: new Date(Date.now() - (index + 1) * 86_400_000).toISOString(),
        content: content.replaceAll("<", "&lt;").replaceAll(">", "&gt;"),
      })),
    },
  };
}

// The boards answer one after another over a few seconds, as real ones do, so the scan's progress shows.
const recorded = path.join(store.dataHome, "answers.json");
writeFileSync(
  recorded,
  JSON.stringify({
    answers: [
      { ...greenhouse("northwind", [[101, "Platform Engineer", platformPosting], [102, "Data Engineer", "<p>Pipelines.</p>"]]), delay_ms: 2000 },
      { ...greenhouse("airtable", [[201, "Product Designer", "<p>Design the product.</p>"]]), delay_ms: 4000 },
      {
        // The search lists Northwind's platform role again, through a tracking link: it is the same job.
        url: "https://remotive.com/api/remote-jobs?search=platform+engineer&limit=100",
        delay_ms: 6000,
        body: {
          jobs: [
            { id: 9001, url: "https://boards.greenhouse.io/northwind/jobs/101?utm_source=remotive", title: "Platform Engineer", company_name: "Northwind", description: platformPosting },
            { id: 9002, url: "https://remotive.com/remote-jobs/software-dev/sre-9002", title: "Site Reliability Engineer", company_name: "Initech", description: "<p>Keep it up.</p>" },
          ],
        },
      },
    ],
  }),
);

// --- What the AI answers, by the schema each call names ---------------------------------------------

const answers = {
  candidate_profile: janeDoe,
  job_evaluation: {
    summary: "A close match: Go platform work with the Bazel builds you already run.",
    gates: {
      eligibility: { verdict: "PASS", note: "Berlin, no visa needed." },
      language: { verdict: "PASS", note: "English." },
      location: { verdict: "PASS", note: "Berlin office." },
    },
    dimensions: {
      technical: { score: 90, rationale: "Go, Kubernetes and Bazel all match." },
      experience: { score: 82, rationale: "Led a platform team." },
      behavioral: { score: 75, rationale: "Mentoring shows." },
      career: { score: 80, rationale: "The same work at a larger scale." },
    },
    strengths: ["Built a telemetry platform in Go"],
    gaps: [],
    red_flags: [],
    legitimacy: { risk: "low", signals: [] },
    keywords: ["Go", "Kubernetes", "Bazel", "Terraform"],
  },
  resume_tailoring: tailoring,
  ...letterAnswers("Northwind"),
};

// --- Reading the page and the store -----------------------------------------------------------------

// Waits with what is awaited named first, as each step reads best.
const until = (driver, what, condition, ms = 15000) => waitUntil(driver, condition, what, ms);

let session;

async function start() {
  session = await startProgram({
    testBuild: true,
    env: { XDG_DATA_HOME: store.dataHome, XDG_CONFIG_HOME: config, KESTRUNE_RECORDED_ANSWERS: recorded, ...seams.env },
  });
}

async function step(name) {
  await new Promise((resolve) => setTimeout(resolve, 250));
  await session.screenshot(`road-${name}.png`);
}

// Each step stands on the ones before it: once one fails, the rest are skipped, not failed again.
let brokenAt = null;
function roadStep(name, body) {
  test(name, async (context) => {
    if (brokenAt) return context.skip(`the road broke at step ${brokenAt}`);
    try {
      await body();
    } catch (error) {
      brokenAt = name.split(".")[0];
      throw error;
    }
  });
}

describe("the whole road", () => {
  let llm;
  let jobId;
  const resumeFile = path.join(files, "Jane Doe - Northwind.pdf");
  const letterFile = path.join(files, "Jane Doe - Cover letter - Northwind.pdf");

  before(async () => {
    // Each answer takes a moment, as a model does, so the letter's stages can be seen one after another.
    llm = await startFakeLlm((schema) => answers[schema] ?? {}, { model: "road-model", delayMs: 600 });
    await start();
    // The session's keychain outlives a program's data: this road starts without a source key.
    await invoke(session.driver, "delete_adzuna_key");
  });

  after(async () => {
    await session?.stop();
    await llm?.close();
  });

  roadStep("1. the first start shows the set-up steps; the AI is set to a local server and a source key saved", async () => {
    const { driver } = session;
    await until(driver, "the set-up checklist", async () => (await count(driver, "[data-setup] [data-step-done=false]")) === 3);
    await step("1-first-start");

    await goTo(session, "settings", "[data-settings]");
    await press(driver, "[data-ai-provider=ollama]");
    await setValue(driver, "[data-model]", "road-model");
    await setValue(driver, "[data-base-url]", llm.baseUrl);
    await press(driver, "[data-save-settings]");
    await waitForToast(driver, "AI settings saved");
    const config = JSON.parse(store.sql(`SELECT value FROM setting WHERE key = 'ai_config'`));
    assert.deepEqual([config.provider, config.model, config.base_url], ["ollama", "road-model", llm.baseUrl]);

    await goTo(session, "companies", "[data-companies]");
    await driver.executeScript(`[...document.querySelectorAll("[role=tab]")].find((tab) => tab.innerText.trim() === "Job search").click()`);
    await press(driver, "[data-provider=adzuna]");
    await until(driver, "the Adzuna key card", async () => (await count(driver, "[data-app-id]")) === 1);
    await setValue(driver, "[data-app-id]", "a1b2c3d4");
    await setValue(driver, "[data-app-key]", "0123456789abcdef0123456789abcdef");
    await click(driver, button("Save key"));
    await waitForToast(driver, "Adzuna key saved to your keychain");
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: true } });

    await goTo(session, "discover", "[data-setup]");
    await until(driver, "the AI step done", async () => (await count(driver, "[data-setup] [data-step-done=true]")) === 1);
    await step("1-set-up");
  });

  roadStep("2. the profile is imported from a PDF resume through the open dialog, reviewed and saved", async () => {
    const { driver } = session;
    const resume = path.join(files, "resume.pdf");
    writeFileSync(
      resume,
      textPdf([
        "Jane Doe - Platform engineer, Berlin - jane@example.org",
        "Staff Engineer, Acme Robotics, 2019 - Present",
        "Led a team of 6 engineers building the telemetry platform in Go",
        "Moved the build system to Bazel",
        "Mentored new hires",
        "Skills: Go, Kubernetes, Bazel",
        "Platform engineer who builds telemetry and build tooling in Go.",
      ]),
    );
    seams.answerDialogs({ open: resume });
    await goTo(session, "profile", "[data-profile]");
    await press(driver, "[data-choose-file]");
    await waitForToast(driver, "Resume read");
    await until(driver, "the draft banner", async () => (await count(driver, "[data-draft-banner]")) === 1);
    const asked = seams.askedDialogs();
    assert.equal(asked.length, 1);
    assert.equal(asked[0].kind, "open");
    assert.ok(asked[0].options.filters.some((filter) => filter.extensions.includes("pdf")), JSON.stringify(asked[0]));
    // The text the model read is the PDF's own.
    const request = llm.requests.find((each) => each.schema === "candidate_profile");
    assert.ok(request.body.includes("Moved the build system to Bazel"));
    assert.equal(await driver.executeScript(`return document.querySelector("[data-field=name]").value`), "Jane Doe");
    await step("2-profile-draft");
    // Nothing is stored before the user saves.
    assert.equal(store.sql(`SELECT count(*) FROM profile`), "0");

    await press(driver, "[data-save-profile]");
    await waitForToast(driver, "Profile saved");
    const stored = JSON.parse(store.sql(`SELECT data FROM profile ORDER BY version DESC LIMIT 1`));
    assert.equal(stored.name, "Jane Doe");
    assert.deepEqual(stored.experience[0].highlights, janeDoe.experience[0].highlights);
    await step("2-profile-saved");
  });

  roadStep("3. three boards are followed, a scan runs with its progress, and Discover lists each posting once", async () => {
    const { driver } = session;
    await goTo(session, "companies", "[data-companies]");
    await driver.executeScript(`[...document.querySelectorAll("[role=tab]")].find((tab) => tab.innerText.trim() === "Careers page").click()`);
    await until(driver, "the link field", async () => (await count(driver, "[data-link-field]")) === 1);
    await setValue(driver, "[data-link-field]", "https://boards.greenhouse.io/northwind");
    await until(driver, "the detected board", async () => (await shownText(driver, "[data-detect-hint]")) === "Found a Greenhouse job board");
    await setValue(driver, "[data-company-field]", "Northwind");
    await click(driver, button("Follow"));
    await waitForToast(driver, "Following Northwind");

    await press(driver, '[data-seed="greenhouse:airtable"]');
    await until(driver, "the suggestion followed", async () => store.sql(`SELECT count(*) FROM board WHERE slug = 'airtable'`) === "1");

    await driver.executeScript(`[...document.querySelectorAll("[role=tab]")].find((tab) => tab.innerText.trim() === "Job search").click()`);
    await press(driver, "[data-provider=remotive]");
    await until(driver, "the keywords field", async () => (await count(driver, "[data-keywords]")) === 1);
    await setValue(driver, "[data-keywords]", "platform engineer");
    await press(driver, "[data-watch]");
    await waitForToast(driver, "Watching Remotive: platform engineer");
    assert.equal(
      store.sql(`SELECT group_concat(provider || ':' || slug, ' ') FROM (SELECT * FROM board ORDER BY id)`),
      "greenhouse:northwind greenhouse:airtable remotive:platform engineer",
    );
    await step("3-companies");

    await goTo(session, "discover", "[data-discover]");
    await driver.executeScript(`window.__progress = [];
      window.__KESTRUNE_BRIDGE__.listen("scan://progress", (event) => window.__progress.push(event.payload));`);
    await press(driver, "[data-scan]");
    let shot = false;
    await until(driver, "the scan's progress on its button", async () => {
      const label = await shownText(driver, "[data-scan]");
      if (/^Checking [12] of 3/.test(label ?? "") && !shot) {
        shot = true;
        await session.screenshot("road-3-scanning.png");
      }
      return shot;
    });
    await until(driver, "the scan's toast", async () => (await toasts(driver)).some((toast) => /new job/.test(toast)), 20000);
    const progress = await driver.executeScript(`return window.__progress`);
    assert.deepEqual(progress.map((event) => event.done), [1, 2, 3]);
    assert.ok(progress.every((event) => event.error === null), JSON.stringify(progress));

    // Five postings were fetched; Northwind's platform role came twice and is one job.
    const stored = store.sql(`SELECT company || ' | ' || title FROM job ORDER BY company, title`).split("\n");
    assert.deepEqual(stored.sort(), [
      "Initech | Site Reliability Engineer",
      "Northwind | Data Engineer",
      "Northwind | Platform Engineer",
      "Airtable | Product Designer",
    ].sort());
    await until(driver, "four jobs in the list", async () => (await count(driver, "[role=option][data-job]")) === 4);
    const listed = await driver.executeScript(`return [...document.querySelectorAll("[role=option][data-job]")].map((row) => row.dataset.job)`);
    assert.equal(new Set(listed).size, 4);
    jobId = Number(store.sql(`SELECT id FROM job WHERE company = 'Northwind' AND title = 'Platform Engineer'`));
    await step("3-discover");
  });

  roadStep("4. the posting is scored, starred, noted, and dragged to applied on the pipeline board", async () => {
    const { driver } = session;
    await press(driver, `[role=option][data-job="${jobId}"]`);
    await until(driver, "the posting's detail", async () => (await count(driver, `[data-job-detail="${jobId}"] [data-unscored]`)) === 1);
    await click(driver, button("Score this job"));
    await until(driver, "the evaluation", async () => (await count(driver, `[data-job-detail="${jobId}"] [data-evaluation]`)) === 1, 20000);
    const shown = await driver.executeScript(`const detail = document.querySelector('[data-job-detail="' + arguments[0] + '"]');
      return { ring: detail.querySelector("[data-score-ring]").innerText, gates: detail.querySelectorAll("[data-gate]").length,
               dimensions: detail.querySelectorAll("[data-dimension]").length }`, jobId);
    const score = Number(store.sql(`SELECT score FROM evaluation WHERE job_id = ${jobId}`));
    assert.ok(score > 0);
    assert.match(shown.ring, new RegExp(`^${Math.round(score)}`));
    assert.equal(shown.gates, 3);
    assert.equal(shown.dimensions, 4);
    assert.equal(store.sql(`SELECT status FROM job WHERE id = ${jobId}`), "evaluated");

    await press(driver, `[data-job-detail="${jobId}"] button[aria-label="Star"]`);
    await until(driver, "the star stored", async () => store.sql(`SELECT starred FROM job WHERE id = ${jobId}`) === "1");
    const notes = `[data-job-detail="${jobId}"] textarea`;
    await press(driver, notes);
    await driver.findElement(session.By.css(notes)).sendKeys("Referral from Sam in platform.");
    // The note is kept when the field loses focus.
    await driver.executeScript(`document.querySelector(arguments[0]).blur()`, notes);
    await until(driver, "the note stored", async () => store.sql(`SELECT notes FROM job WHERE id = ${jobId}`) === "Referral from Sam in platform.");
    await step("4-evaluated");

    await goTo(session, "pipeline", `[data-card="${jobId}"]`);
    await dragCard(driver, jobId, "applied");
    await until(driver, "the card in Applied", async () =>
      (await driver.executeScript(`return document.querySelector("[data-card='${jobId}']")?.closest("[data-column]")?.dataset.column`)) === "applied");
    await until(driver, "the move stored", async () => store.sql(`SELECT status FROM job WHERE id = ${jobId}`) === "applied");
    await step("4-pipeline");
  });

  roadStep("5. the resume is tailored, one proposal turned down, exported through the save dialog; a hand-added claim blocks export", async () => {
    const { driver } = session;
    await goTo(session, "documents", "[data-documents=resume] [data-resume-form]");
    await press(driver, `[data-document-picker] option[value="${jobId}"]`);
    await until(driver, "the preview", async () => (await count(driver, "[data-preview] [data-preview-pages] img")) > 0, 20000);

    await press(driver, "[data-tailor]");
    await until(driver, "the tailoring review", async () => (await count(driver, "[data-tailor-review]")) === 1, 20000);
    await driver.executeScript(`[...document.querySelectorAll('[data-suggestion="0-1"] button')].find((button) => button.innerText.includes("Use original")).click()`);
    await until(driver, "the proposal turned down", async () =>
      (await driver.executeScript(`return document.querySelector('[data-suggestion="0-1"]').dataset.accepted`)) === "false");
    await step("5-tailoring");
    await press(driver, "[data-apply]");
    await until(driver, "the applied document", async () => (await count(driver, "[data-resume-form]")) === 1);
    const bullets = await driver.executeScript(`return [...document.querySelectorAll("[data-role='0'] textarea")].map((field) => field.value)`);
    assert.equal(bullets[0], "Moved the whole build system to Bazel");
    assert.equal(bullets[1], "Led a team of 6 engineers building the telemetry platform in Go");

    await until(driver, "the fact check passing", async () => /Every fact traces back/.test(await shownText(driver, "[data-fact-banner]")));
    const save = await seams.exportThroughDialog(driver, resumeFile, "Resume exported");
    assert.equal(save.options.defaultPath, "Jane Doe - Northwind.pdf");
    const exported = pdfText(resumeFile);
    assert.match(exported, /Jane Doe/);
    assert.match(exported, /Moved the whole build system to Bazel/);
    assert.equal(store.sql(`SELECT count(*) FROM resume_version WHERE job_id = ${jobId}`), "1");
    await step("5-exported");

    await press(driver, "[data-ats]");
    await until(driver, "the ATS card", async () => (await count(driver, "[data-ats-card]")) === 1, 20000);
    assert.match(await shownText(driver, "[data-ats-card]"), /How a tracking system reads it/);
    await step("5-ats");

    await driver.executeScript(`document.querySelector('[data-bullet="0-0"]').focus()`);
    await driver.findElement(session.By.css('[data-bullet="0-0"]')).sendKeys(" across 37 countries");
    await until(driver, "the refusal in the banner", async () =>
      /claim isn't backed by your profile\. Fix it to export\./.test(await shownText(driver, "[data-fact-banner]")));
    assert.equal(await driver.findElement(session.By.css("[data-export]")).isEnabled(), false);
    const doc = (await invoke(driver, "resume_load", { jobId })).value.doc;
    doc.experience[0].bullets[0] += " across 37 countries";
    const refused = await invoke(driver, "resume_export", { req: { job_id: jobId, doc, template: "clean", path: path.join(files, "refused.pdf") } });
    assert.equal(refused.ok, false);
    assert.match(refused.error, /^Fix these before exporting: “37” doesn't appear anywhere in your profile\./);
    await step("5-blocked");
    await setValue(driver, '[data-bullet="0-0"]', "Moved the whole build system to Bazel");
    await until(driver, "the banner clearing", async () => /Every fact traces back/.test(await shownText(driver, "[data-fact-banner]")));
  });

  roadStep("6. a cover letter is written in three stages, edited and exported", async () => {
    const { driver } = session;
    await driver.executeScript(`[...document.querySelectorAll("[role=tab]")].find((tab) => tab.innerText.trim() === "Cover letter").click()`);
    await until(driver, "the letter's start", async () => (await count(driver, "[data-letter-start]")) === 1);
    await driver.executeScript(`window.__stages = [];
      new MutationObserver(() => {
        const running = document.querySelector("[data-stage-state=running]")?.dataset.stage;
        if (running && window.__stages.at(-1) !== running) window.__stages.push(running);
      }).observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ["data-stage-state"] });`);
    await press(driver, "[data-write]");
    await until(driver, "the letter editor", async () => (await count(driver, "[data-letter-editor]")) === 1, 30000);
    assert.deepEqual(await driver.executeScript(`return window.__stages`), ["drafting", "reviewing", "revising"]);
    await until(driver, "the letter's preview", async () => (await count(driver, "[data-preview] img")) > 0, 20000);
    await step("6-letter");

    await driver.findElement(session.By.css('[data-field="subject"]')).sendKeys(", Berlin");
    await until(driver, "the edit taken", async () =>
      /, Berlin$/.test(await driver.executeScript(`return document.querySelector('[data-field="subject"]').value`)));
    const save = await seams.exportThroughDialog(driver, letterFile, "Cover letter exported");
    assert.equal(save.options.defaultPath, "Jane Doe - Cover letter - Northwind.pdf");
    const exported = pdfText(letterFile);
    assert.match(exported, /Jane Doe/);
    assert.match(exported, /Northwind\s+platform team/);
    assert.match(exported, /Platform engineering at Northwind, Berlin/);
    assert.match(store.sql(`SELECT data FROM cover_letter WHERE job_id = ${jobId}`), /, Berlin/);
    await step("6-exported");
  });

  roadStep("7. with the clock moved on, the follow-up reminder reaches the desktop's notification server", async () => {
    seams.moveClockAhead(8);
    const reminder = (each) => each.summary === "Follow up at Northwind" && each.body === "Platform Engineer";
    await until(session.driver, "the follow-up notification", async () => notifications().some(reminder), 20000);
    assert.equal(notifications().find(reminder).app_name, "Kestrune");
    // The notifier marks the job only once the desktop has taken the notification, so the mark may land
    // a moment after the notification is seen.
    await until(session.driver, "the job marked as notified", async () =>
      store.sql(`SELECT follow_up_notified FROM job WHERE id = ${jobId}`) !== "");
  });

  roadStep("8. after a restart everything is still there, and the window comes back at its size and place", async () => {
    const { driver } = session;
    assert.deepEqual(await session.consoleProblems(), []);
    await driver.manage().window().setRect({ x: 60, y: 40, width: 1180, height: 780 });
    const placed = await driver.manage().window().getRect();
    await session.stop();
    session = null;

    await start();
    const again = session.driver;
    const rect = await again.manage().window().getRect();
    assert.deepEqual(
      { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
      { x: placed.x, y: placed.y, width: placed.width, height: placed.height },
    );
    await until(again, "the list", async () => (await count(again, "[role=option][data-job]")) > 0);
    await goTo(session, "pipeline", "[data-column]");
    await until(again, "the job in Applied", async () =>
      (await again.executeScript(`return document.querySelector("[data-card='${jobId}']")?.closest("[data-column]")?.dataset.column`)) === "applied");
    const job = (await invoke(again, "get_job", { id: jobId })).value;
    assert.equal(job.starred, true);
    assert.equal(job.notes, "Referral from Sam in platform.");
    assert.equal((await invoke(again, "get_profile")).value.name, "Jane Doe");
    assert.equal((await invoke(again, "list_boards")).value.length, 3);
    assert.match((await invoke(again, "resume_load", { jobId })).value.doc.experience[0].bullets[0], /^Moved the whole build system/);
    assert.match((await invoke(again, "letter_load", { jobId })).value.doc.subject, /, Berlin$/);
    assert.deepEqual(await invoke(again, "source_key_status"), { ok: true, value: { adzuna: true } });
    await step("8-restarted");
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
