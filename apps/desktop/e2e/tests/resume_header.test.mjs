// The resume's header end to end: the name as the tracking-system check reads it back from either
// template, whatever its length or script; and a stored version's header once the profile has changed,
// shown as such where the user edits and exports.
import { existsSync } from "node:fs";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By } from "selenium-webdriver";

import { axeViolations, failsCheck } from "../axe.mjs";
import { janeDoe, pdfText } from "../fixtures.mjs";
import { click, count, press, shownText, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, openDocumentsFor, screenshotsAtSizes, setValue, storeJob, testStore, waitForToast } from "../store.mjs";
import { testBuildSeams } from "../testbuild.mjs";

const store = testStore("resume-header");
const seams = testBuildSeams(store.dataHome);

const LONG_NAME =
  "Maximiliana Alexandrina Konstantinopoulou Wolfeschlegelsteinhausenbergerdorff von Hohenzollern-Sigmaringen und Schwarzenberg Lichtens";
const NAMES = [
  ["short", "Li Na"],
  ["long", LONG_NAME],
  ["hyphenated", "Anne-Marie-Louise-Henriette-Charlotte-Élisabeth-Joséphine-Marguerite-Antoinette-Victoire-Adélaïde"],
  ["accented", "Zoë Bjørnstad-Łukasiewicz Núñez"],
  ["right-to-left", "ליאור בן-דוד"],
  ["Arabic", "ليلى عبد الله"],
];
const NO_NAME = "Your name couldn't be read from the PDF.";

/**
 * The findings of the accessibility check that fail it, read once the colours have ended their
 * transitions and every toast stands where it is shown: one that is coming (not yet mounted, its fade not
 * begun) or going is a colour on its way, which fails the contrast check for what it is not.
 */
async function failingChecks(driver) {
  await waitUntil(
    driver,
    () =>
      driver.executeScript(
        `return document.getAnimations().every((animation) => !(animation instanceof CSSTransition))
           && [...document.querySelectorAll("[data-sonner-toast]")].every((toast) => toast.dataset.mounted === "true" && toast.dataset.removed !== "true")`,
      ),
    "the transitions to end and the toasts to stand",
  );
  return (await axeViolations(driver)).filter(failsCheck);
}

describe("the resume's header", () => {
  let session;

  const ok = (answer) => {
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  };

  before(async () => {
    session = await startProgram({ testBuild: true, env: { XDG_DATA_HOME: store.dataHome, ...seams.env } });
    await waitFor(session.driver, "[data-discover]", "Discover", 15000);
  });

  after(async () => {
    await session?.stop();
  });

  test("the tracking-system check reads the name back from both templates, whatever the name", async () => {
    const { driver } = session;
    assert.equal(LONG_NAME.length, 133);
    // A contact line of four items, as a profile with two links gives: in the Modern template it stands
    // in a column beside the name's lines.
    const contact = {
      email: "maximiliana.konstantinopoulou@example.org",
      links: ["https://github.com/maximiliana-konstantinopoulou", "https://www.linkedin.com/in/maximiliana"],
    };
    ok(await invoke(driver, "save_profile", { profile: { ...janeDoe, name: LONG_NAME, ...contact } }));
    // The base resume, built from the profile, kept in the Modern template.
    const { doc } = ok(await invoke(driver, "resume_load", { jobId: null }));
    ok(await invoke(driver, "resume_save", { jobId: null, doc, template: "modern" }));

    await goTo(session, "documents", "[data-resume-form]");
    await click(driver, "[data-ats]");
    await waitFor(driver, "[data-ats-card]", "the tracking-system card", 20000);
    const card = await shownText(driver, "[data-ats-card]");
    assert.ok(!card.includes(NO_NAME), card);
    assert.match(card, /Name, sections and roles all read back cleanly\./);
    await screenshotsAtSizes(session, "resume-ats-long-name");

    for (const template of ["clean", "modern"])
      for (const [what, name] of NAMES) {
        const report = ok(await invoke(driver, "resume_ats", { jobId: null, doc: { ...doc, name }, template }));
        assert.equal(report.name_found, true, `${template}, ${what} name: ${JSON.stringify(report.problems)}`);
        assert.ok(!report.problems.includes(NO_NAME), `${template}, ${what} name`);
      }
    assert.deepEqual(await session.consoleProblems(), []);
  });
  test("a stored version whose header the profile has changed since says so, and its export asks first", async () => {
    const { driver } = session;
    ok(await invoke(driver, "save_profile", { profile: janeDoe }));
    const job = storeJob(store, { company: "Globex", title: "Platform Engineer", status: "saved", location: "Berlin" });
    // The job's resume and letter, stored under the profile as it is now (the resume built from it: the
    // base resume of the test above carries another name).
    const base = ok(await invoke(driver, "resume_load", { jobId: job })).doc;
    const doc = { ...base, name: janeDoe.name, contact: [janeDoe.email, janeDoe.location] };
    ok(await invoke(driver, "resume_save", { jobId: job, doc, template: "clean" }));
    const letter = ok(await invoke(driver, "letter_load", { jobId: job })).doc;
    ok(await invoke(driver, "letter_save", { jobId: job, doc: { ...letter, opening: "I would like to build Globex's platform." }, template: "clean" }));
    const stored = () =>
      store.sql(
        `SELECT group_concat(name, '|') FROM (SELECT json_extract(data, '$.name') AS name FROM resume_version WHERE job_id = ${job} ORDER BY id)`,
      );
    assert.equal(stored(), "Jane Doe");

    // The user changes their name and e-mail in Profile.
    await driver.navigate().refresh();
    await goTo(session, "profile", "[data-field=name]");
    await setValue(driver, "[data-field=name]", "Jane Roe");
    await setValue(driver, "[data-field=email]", "jane.roe@example.org");
    await click(driver, "[data-save-profile]");
    await waitForToast(driver, "Profile saved");

    // The job's resume shows the version as stored, and that its header is the old profile's.
    await openDocumentsFor(session, job);
    // The base resume stands in until the job's version has loaded.
    const noticeText = async () => ((await shownText(driver, "[data-stale-header]")) ?? "").replace(/[\u2066-\u2069]/g, "");
    await waitUntil(driver, async () => (await noticeText()).includes("here: Jane Doe"), "the notice of the job's resume", 20000);
    const notice = await noticeText();
    assert.match(notice, /^This resume's name and contact line no longer match your profile\./);
    assert.match(notice, /Name in your profile: Jane Roe \(here: Jane Doe\)/);
    assert.match(notice, /No longer in your profile: jane@example\.org/);
    assert.match(notice, /New in your profile: jane\.roe@example\.org/);
    // "Every fact traces back to your profile" would not hold of the header.
    assert.equal(await count(driver, "[data-fact-banner]"), 0);
    await screenshotsAtSizes(session, "resume-stale-header", async ({ width, height }) => {
      const failing = await failingChecks(driver);
      assert.deepEqual(failing, [], `the stale header at ${width}x${height}: ${JSON.stringify(failing)}`);
    });

    // Export asks first; kept as it is, the PDF carries the old name and the stored version stands.
    const kept = path.join(store.dataHome, "kept.pdf");
    seams.answerDialogs({ save: kept });
    const asked = seams.askedDialogs().length;
    await press(driver, "[data-export]");
    await waitFor(driver, "[role=alertdialog][data-stale-export]", "the export's question");
    assert.equal(seams.askedDialogs().length, asked, "no save dialog before the answer");
    const question = (await shownText(driver, "[data-stale-export]")).replace(/[\u2066-\u2069]/g, "");
    assert.match(question, /Export with the old name and contact\?/);
    assert.match(question, /Name in your profile: Jane Roe \(here: Jane Doe\)/);
    await screenshotsAtSizes(session, "resume-stale-export", async ({ width, height }) => {
      const failing = await failingChecks(driver);
      assert.deepEqual(failing, [], `the export's question at ${width}x${height}: ${JSON.stringify(failing)}`);
    });
    await click(driver, "[data-export-as-is]");
    await waitForToast(driver, "Resume exported", 30000);
    assert.match(pdfText(kept), /Jane Doe/);
    assert.doesNotMatch(pdfText(kept), /Jane Roe/);

    // Pressed again it asks again; taken from the profile, the PDF and a new version carry the new header,
    // and the versions before it are left as they were.
    const renewed = path.join(store.dataHome, "renewed.pdf");
    seams.answerDialogs({ save: renewed });
    await press(driver, "[data-export]");
    await waitFor(driver, "[data-stale-export]", "the export's question again");
    await click(driver, "[data-export-profile-header]");
    // The first export's toast may still be shown: the file says when this one is done.
    await waitUntil(driver, async () => existsSync(renewed), "the second PDF", 30000);
    const written = pdfText(renewed);
    assert.match(written, /Jane Roe/);
    assert.match(written, /jane\.roe@example\.org/);
    assert.doesNotMatch(written, /jane@example\.org/);
    assert.equal(stored(), "Jane Doe|Jane Doe|Jane Roe");
    await waitUntil(driver, async () => (await count(driver, "[data-stale-header]")) === 0, "the notice gone");
    assert.equal(await count(driver, "[data-fact-banner]"), 1);

    // The letter says the same, and one press takes the profile's header and the signature with it.
    await click(driver, By.xpath(`//*[@role="tablist"][@aria-label="Document kind"]//*[normalize-space()="Cover letter"]`));
    await waitFor(driver, "[data-letter-editor] [data-stale-header]", "the notice of the letter's old header", 20000);
    assert.match(await shownText(driver, "[data-letter-editor] [data-stale-header]"), /^This cover letter's name and contact line/);
    await screenshotsAtSizes(session, "letter-stale-header");
    await click(driver, "[data-use-profile-header]");
    await waitUntil(driver, async () => (await count(driver, "[data-stale-header]")) === 0, "the letter's notice gone");
    assert.equal(await driver.executeScript(`return document.querySelector("[data-field=signature]").value`), "Jane Roe");
    assert.equal(
      store.sql("SELECT json_extract(data, '$.name') FROM cover_letter WHERE job_id = " + job + " ORDER BY id DESC LIMIT 1"),
      "Jane Doe",
    );
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
