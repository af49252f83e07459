// The resume's header end to end: the name as the tracking-system check reads it back from either
// template, whatever its length or script.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { janeDoe } from "../fixtures.mjs";
import { click, shownText, waitFor } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshotsAtSizes, testStore } from "../store.mjs";

const store = testStore("resume-header");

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

describe("the resume's header", () => {
  let session;

  const ok = (answer) => {
    assert.equal(answer.ok, true, answer.error);
    return answer.value;
  };

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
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
});
