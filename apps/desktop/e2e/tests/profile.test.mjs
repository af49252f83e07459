// The Profile view in the window: the form edited and saved, and a resume read by the AI from pasted
// text and from a PDF chosen in the open dialog (a fake chat-completions server on loopback, reached
// through the local server's address; the dialog answered by the test build).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { writeFileSync } from "node:fs";
import path from "node:path";

import { By, Key } from "selenium-webdriver";

import { startFakeLlm } from "../fake_llm.mjs";
import { textPdf } from "../pdf.mjs";
import { button, click, count, enabled, type, value, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshots, setValue, testStore, waitForToast } from "../store.mjs";
import { testBuildSeams } from "../testbuild.mjs";

const store = testStore("profile");
const seams = testBuildSeams(store.dataHome);

const imported = {
  name: "Priya Raman",
  email: "priya@example.test",
  headline: "Staff data engineer",
  location: "Pune, India",
  summary: "Builds data platforms.",
  links: [],
  experience: [
    { company: "Umbrella", title: "Staff Data Engineer", location: "Pune", start: "2021-03", end: "", highlights: ["Cut pipeline costs by 30%"] },
  ],
  education: [],
  skills: ["Spark", "SQL"],
  languages: [{ name: "English", level: "C1" }],
  preferences: { target_roles: ["Ignored"] },
};

describe("the profile view", () => {
  let session;
  let llm;

  before(async () => {
    llm = await startFakeLlm(imported, { model: "fake-importer" });
    session = await startProgram({ testBuild: true, env: { XDG_DATA_HOME: store.dataHome, ...seams.env } });
    const saved = await invoke(session.driver, "save_ai_settings", {
      config: { provider: "ollama", model: "llama3.3", base_url: llm.baseUrl },
    });
    assert.equal(saved.ok, true, saved.error);
    await goTo(session, "profile", "[data-profile]");
  });

  after(async () => {
    await session?.stop();
    await llm?.close();
  });

  test("the form is edited and saved, list fields split as they lose focus", async () => {
    const { driver } = session;
    assert.equal(await enabled(driver, "[data-save-profile]"), false);
    await type(driver, "[data-field=name]", "Ada Lovelace");
    await type(driver, "[data-field=headline]", "Backend engineer");
    await type(driver, "[data-field=skills]", "Go, , SQL ,Rust");
    await type(driver, "[data-field=languages]", "English, C1, fluent", Key.ENTER, "Hindi");
    await type(driver, "[data-field=currency]", "usd");
    assert.equal(await value(driver, "[data-field=currency]"), "USD");
    await click(driver, button("Add role"));
    await waitFor(driver, "[data-role='0'] textarea", "the new role's fields");
    await type(driver, By.xpath("(//*[@data-role='0']//input)[1]"), "Engineer");
    await type(driver, By.xpath("(//*[@data-role='0']//input)[2]"), "Acme");
    await type(driver, "[data-role='0'] textarea", "Shipped 3 services", Key.ENTER, Key.ENTER, "Led a team of 4");
    await type(driver, "[data-field=salary]", "90000");
    await click(driver, By.xpath("//button[@role='switch'][@aria-label='Open to remote']"));
    await screenshots(session, "profile");
    await click(driver, "[data-save-profile]");
    await waitForToast(driver, "Profile saved");

    const stored = (await invoke(driver, "get_profile")).value;
    assert.equal(stored.name, "Ada Lovelace");
    assert.equal(stored.headline, "Backend engineer");
    assert.deepEqual(stored.skills, ["Go", "SQL", "Rust"]);
    assert.deepEqual(stored.languages, [
      { name: "English", level: "C1, fluent" },
      { name: "Hindi", level: "" },
    ]);
    assert.deepEqual(stored.experience, [
      { company: "Acme", title: "Engineer", location: "", start: "", end: "", highlights: ["Shipped 3 services", "Led a team of 4"] },
    ]);
    assert.equal(stored.preferences.salary_currency, "USD");
    assert.equal(stored.preferences.salary_floor, 90000);
    assert.equal(stored.preferences.remote_ok, true);
    // Saved and equal to the stored profile: nothing left to save.
    await waitUntil(driver, async () => !(await enabled(driver, "[data-save-profile]")), "Save to be disabled once saved");
  });

  test("pasted text is read by the AI into a draft that keeps the stored preferences", async () => {
    const { driver } = session;
    await click(driver, "[data-paste-toggle]");
    await waitFor(driver, "[data-paste-area] textarea", "the paste area");
    await setValue(driver, "[data-paste-area] textarea", `  ${"x".repeat(199)}  `);
    assert.equal(await enabled(driver, "[data-read-resume]"), false);
    const resume = "Priya Raman, staff data engineer in Pune. ".repeat(6);
    await setValue(driver, "[data-paste-area] textarea", resume);
    await click(driver, "[data-read-resume]");
    await waitForToast(driver, "Resume read");
    await waitFor(driver, "[data-draft-banner]", "the draft banner");
    await waitUntil(driver, async () => (await value(driver, "[data-field=name]")) === "Priya Raman", "the draft's name in the form");
    assert.equal(await value(driver, "[data-field=skills]"), "Spark, SQL");
    assert.equal(await count(driver, "[data-paste-area]"), 0);
    assert.ok(llm.requests.some((request) => request.body.includes("staff data engineer in Pune")));
    await screenshots(session, "profile-draft");

    // Nothing is stored until saved; Discard brings the stored profile back.
    assert.equal((await invoke(driver, "get_profile")).value.name, "Ada Lovelace");
    await click(driver, button("Discard changes"));
    await waitUntil(driver, async () => (await value(driver, "[data-field=name]")) === "Ada Lovelace", "the stored name back in the form");
    assert.equal(await count(driver, "[data-draft-banner]"), 0);

    // Read again and save this time: the preferences stay the user's own.
    await click(driver, "[data-paste-toggle]");
    await waitFor(driver, "[data-paste-area] textarea", "the paste area again");
    await setValue(driver, "[data-paste-area] textarea", resume);
    await click(driver, "[data-read-resume]");
    await waitFor(driver, "[data-draft-banner]", "the second draft's banner");
    await click(driver, "[data-save-profile]");
    await waitForToast(driver, "Profile saved");
    const stored = (await invoke(driver, "get_profile")).value;
    assert.equal(stored.name, "Priya Raman");
    assert.deepEqual(stored.experience.map((role) => role.company), ["Umbrella"]);
    assert.equal(stored.preferences.salary_currency, "USD");
    assert.deepEqual(stored.preferences.target_roles, []);
    // Both reads were counted as AI calls.
    const usage = (await invoke(driver, "token_usage")).value;
    assert.deepEqual(usage, [{ model: "fake-importer", calls: 2, input_tokens: 2400, output_tokens: 680 }]);
    assert.deepEqual(await session.consoleProblems(), []);
  });

  test("a resume PDF chosen in the open dialog is read into a draft", async () => {
    const { driver } = session;
    const before = llm.requests.length;
    // A dialog closed without a choice reads nothing.
    seams.answerDialogs({ open: null });
    await click(driver, "[data-choose-file]");
    await waitUntil(driver, async () => seams.askedDialogs().length === 1, "the open dialog");
    await driver.sleep(300);
    assert.equal(llm.requests.length, before);
    assert.equal(await count(driver, "[data-draft-banner]"), 0);

    const file = path.join(store.dataHome, "resume.pdf");
    const lines = Array.from({ length: 12 }, (_, index) => `Priya Raman built data platform number ${index + 1} in Pune.`);
    writeFileSync(file, textPdf(lines));
    seams.answerDialogs({ open: file });
    await click(driver, "[data-choose-file]");
    await waitForToast(driver, "Resume read");
    await waitFor(driver, "[data-draft-banner]", "the draft banner");
    const asked = seams.askedDialogs();
    assert.equal(asked.length, 2);
    assert.equal(asked[1].kind, "open");
    assert.ok(asked[1].options.filters.some((filter) => filter.extensions.includes("pdf")), JSON.stringify(asked[1]));
    // The model read the PDF's own text.
    assert.equal(llm.requests.length, before + 1);
    assert.ok(llm.requests.at(-1).body.includes("data platform number 12"));
    assert.equal(await value(driver, "[data-field=name]"), "Priya Raman");
    await screenshots(session, "profile-pdf-draft");
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
