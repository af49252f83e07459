// Companies in the window: a careers link detected and followed, a search watched, a suggestion
// followed, the followed boards' rows, and the Adzuna key saved to and removed from the keychain.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { By, Key } from "selenium-webdriver";

import { attribute, button, click, count, text, type, value, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshots, setValue, testStore, waitForToast } from "../store.mjs";

const store = testStore("companies");

async function boards(driver) {
  const listed = await invoke(driver, "list_boards");
  assert.equal(listed.ok, true, listed.error);
  return listed.value;
}

describe("the companies view", () => {
  let session;

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    await goTo(session, "companies", "[data-companies]");
  });

  after(async () => {
    await session?.stop();
  });

  test("a pasted careers link is detected and followed under the slug", async () => {
    const { driver } = session;
    assert.match(await text(driver, "[data-detect-hint]"), /^Paste the company's careers page link, e\.g\. /);
    await type(driver, "[data-link-field]", "boards.greenhouse.io/northwind");
    // Without https:// nothing is detected and Follow stays disabled.
    assert.match(await text(driver, "[data-detect-hint]"), /^Paste the company's/);
    await setValue(driver, "[data-link-field]", "https://boards.greenhouse.io/northwind");
    await waitUntil(driver, async () => (await text(driver, "[data-detect-hint]")) === "Found a Greenhouse job board", "the Greenhouse board to be detected");
    assert.equal(await attribute(driver, "[data-company-field]", "placeholder"), "northwind");
    await click(driver, button("Follow"));
    await waitForToast(driver, "Following northwind");
    const followed = await boards(driver);
    assert.deepEqual(followed.map((board) => [board.provider, board.slug, board.company]), [["greenhouse", "northwind", "northwind"]]);
    await waitUntil(driver, async () => (await value(driver, "[data-link-field]")) === "", "the link field to be emptied");
    await waitUntil(driver, async () => (await text(driver, "[data-board-status]")) === "Not checked yet", "the new board's row");
    assert.equal(await text(driver, "[data-companies-caption]"), "Following 1");
  });

  test("a link of no supported board says so", async () => {
    const { driver } = session;
    await setValue(driver, "[data-link-field]", "https://example.com/careers");
    await waitUntil(driver, async () => /isn't one of them yet\.$/.test(await text(driver, "[data-detect-hint]")), "the hint for an unknown board");
    await setValue(driver, "[data-link-field]", "");
  });

  test("a keyword search is watched", async () => {
    const { driver } = session;
    await click(driver, By.xpath("//button[@role='tab'][normalize-space()='Job search']"));
    await waitFor(driver, "[data-provider=remotive][aria-checked=true]", "Remotive chosen in the search form");
    assert.match(await text(driver, "[data-coverage]"), /Jobs link back to Remotive, as their terms require\.$/);
    // An "@" is never kept, whether more keys follow it or not.
    await type(driver, "[data-keywords]", "product@ designer@");
    assert.equal(await value(driver, "[data-keywords]"), "product designer");
    await click(driver, "[data-watch]");
    await waitForToast(driver, "Watching Remotive: product designer");
    const rows = await boards(driver);
    assert.ok(rows.some((board) => board.provider === "remotive" && board.slug === "product designer" && board.company === "Remotive: product designer"));
  });

  test("Adzuna asks for a key first; the key is saved to the keychain and removed again", async () => {
    const { driver } = session;
    await click(driver, "[data-provider=adzuna]");
    await waitFor(driver, "[data-adzuna-card]", "the Adzuna key card");
    assert.equal(await count(driver, "[data-keywords]"), 0);
    await screenshots(session, "companies-adzuna-key");
    await type(driver, "[data-app-id]", "a1b2c3d4");
    await type(driver, "[data-app-key]", "0123456789abcdef0123456789abcdef");
    await click(driver, button("Save key"));
    await waitForToast(driver, "Adzuna key saved to your keychain");
    await waitFor(driver, "[data-country]", "the Adzuna search form");
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: true } });
    // The key is never shown back.
    assert.equal(await driver.executeScript(`return document.documentElement.outerHTML.includes("0123456789abcdef0123456789abcdef")`), false);
    assert.equal(await value(driver, "[data-country]"), "in");

    await type(driver, "[data-keywords]", "data engineer");
    await type(driver, "[data-place]", "Pune");
    await screenshots(session, "companies-search");
    await type(driver, "[data-place]", Key.ENTER);
    await waitForToast(driver, "Watching Adzuna: data engineer in Pune, India");
    assert.ok((await boards(driver)).some((board) => board.slug === "in:data engineer @ Pune"));

    await click(driver, "[data-remove-adzuna]");
    await waitForToast(driver, "Adzuna key removed");
    await waitFor(driver, "[data-adzuna-card]", "the Adzuna key card again");
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: false } });
  });

  test("a suggestion is followed and then shown followed", async () => {
    const { driver } = session;
    const seed = await driver.executeScript(
      `const button = document.querySelector("[data-seed]:not([disabled])");
       return { key: button.dataset.seed, company: button.textContent };`,
    );
    await click(driver, `[data-seed="${seed.key}"]`);
    await waitUntil(driver, async () => (await boards(driver)).some((board) => `${board.provider}:${board.slug}` === seed.key), "the suggestion to be stored as a board");
    await waitUntil(driver, async () => (await attribute(driver, `[data-seed="${seed.key}"]`, "disabled")) !== null, "the suggestion shown as followed");
    // The filter matches ignoring case.
    await setValue(driver, "[data-seed-filter]", seed.company.toUpperCase());
    const shown = await driver.executeScript(`return [...document.querySelectorAll("[data-seed]")].map((b) => b.dataset.seed)`);
    assert.ok(shown.includes(seed.key));
    await setValue(driver, "[data-seed-filter]", "");
  });

  test("a board's switch pauses it and its trash button stops following it", async () => {
    const { driver } = session;
    const northwind = (await boards(driver)).find((board) => board.slug === "northwind");
    const enabled = async () => (await boards(driver)).find((board) => board.id === northwind.id).enabled;
    await click(driver, `[aria-label="Pause northwind"]`);
    await waitUntil(driver, async () => (await enabled()) === false, "northwind to be stored paused");
    await waitFor(driver, `[aria-label="Resume northwind"]`, "northwind's switch to show it paused");

    // Each outcome of a board's last check gives its own line.
    const day = new Date(Date.now() - 3 * 86_400_000).toISOString();
    store.sql(`UPDATE board SET last_run_at = '${day}', last_count = 0 WHERE slug = 'product designer';
               UPDATE board SET last_run_at = '${day}', last_error = 'HTTP 404 Not Found' WHERE provider = 'ashby';
               UPDATE board SET last_run_at = '${day}', last_count = 7 WHERE provider = 'adzuna';`);
    await click(driver, `[aria-label="Resume northwind"]`);
    await waitUntil(driver, async () => (await enabled()) === true, "northwind to be stored running");
    const lines = () =>
      driver.executeScript(`return [...document.querySelectorAll("[data-board-status]")].map((line) => line.textContent)`);
    // The rows are drawn again from the refreshed list after the switch.
    let shown = [];
    await waitUntil(
      driver,
      async () => (shown = await lines()).includes("7 open roles, checked 3 days ago"),
      "the rows to show the stored checks",
    ).catch((error) => assert.fail(`${error.message}; shown: ${shown.join("|")}`));
    // The empty answer of a saved search is told in search words, not a company's.
    assert.ok(shown.includes("No matching jobs right now. If this lasts, try broader keywords."), shown.join("|"));
    await click(driver, `[aria-label="Pause northwind"]`);
    await waitFor(driver, `[aria-label="Resume northwind"]`, "northwind's switch to show it paused");
    await screenshots(session, "companies");
    await click(driver, `[aria-label="Stop following northwind"]`);
    await waitUntil(driver, async () => !(await boards(driver)).some((board) => board.id === northwind.id), "northwind to be removed from the store");
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
