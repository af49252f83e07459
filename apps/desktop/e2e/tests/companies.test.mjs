// Companies in the window: a careers link detected and followed, a search watched, a suggestion
// followed, the followed boards' rows, and the Adzuna key saved to and removed from the keychain.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshots, setValue, testStore, waitForToast } from "../store.mjs";

const store = testStore("companies");

async function boards(driver) {
  const listed = await invoke(driver, "list_boards");
  assert.equal(listed.ok, true, listed.error);
  return listed.value;
}

const text = (driver, selector) => driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, selector);

describe("the companies view", () => {
  let session;

  before(async () => {
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    await goTo(session, "sources", "[data-companies]");
  });

  after(async () => {
    await session?.stop();
  });

  test("a pasted careers link is detected and followed under the slug", async () => {
    const { driver, By } = session;
    assert.match(await text(driver, "[data-detect-hint]"), /^Paste the company's careers page link, e\.g\. /);
    const field = await driver.findElement(By.css("[data-link-field]"));
    await field.sendKeys("boards.greenhouse.io/northwind");
    // Without https:// nothing is detected and Follow stays disabled.
    assert.match(await text(driver, "[data-detect-hint]"), /^Paste the company's/);
    await setValue(driver, "[data-link-field]", "https://boards.greenhouse.io/northwind");
    await driver.wait(async () => (await text(driver, "[data-detect-hint]")) === "Found a Greenhouse job board", 5000);
    assert.equal(await driver.findElement(By.css("[data-company-field]")).getAttribute("placeholder"), "northwind");
    await driver.findElement(By.xpath("//button[normalize-space()='Follow']")).click();
    await waitForToast(driver, "Following northwind");
    const followed = await boards(driver);
    assert.deepEqual(followed.map((board) => [board.provider, board.slug, board.company]), [["greenhouse", "northwind", "northwind"]]);
    assert.equal(await driver.findElement(By.css("[data-link-field]")).getAttribute("value"), "");
    await driver.wait(async () => (await text(driver, "[data-board-status]")) === "Not checked yet", 5000);
    assert.equal(await text(driver, "[data-companies-caption]"), "Following 1");
  });

  test("a link of no supported board says so", async () => {
    const { driver } = session;
    await setValue(driver, "[data-link-field]", "https://example.com/careers");
    await driver.wait(async () => /isn't one of them yet\.$/.test(await text(driver, "[data-detect-hint]")), 5000);
    await setValue(driver, "[data-link-field]", "");
  });

  test("a keyword search is watched", async () => {
    const { driver, By } = session;
    await driver.findElement(By.xpath("//button[@role='tab'][normalize-space()='Job search']")).click();
    await driver.wait(session.until.elementLocated(By.css("[data-provider=remotive][aria-checked=true]")), 5000);
    assert.match(await text(driver, "[data-coverage]"), /Jobs link back to Remotive, as their terms require\.$/);
    const keywords = await driver.findElement(By.css("[data-keywords]"));
    await keywords.sendKeys("product@ designer");
    assert.equal(await keywords.getAttribute("value"), "product designer");
    await driver.findElement(By.css("[data-watch]")).click();
    await waitForToast(driver, "Watching Remotive: product designer");
    const rows = await boards(driver);
    assert.ok(rows.some((board) => board.provider === "remotive" && board.slug === "product designer" && board.company === "Remotive: product designer"));
  });

  test("Adzuna asks for a key first; the key is saved to the keychain and removed again", async () => {
    const { driver, By, until } = session;
    await driver.findElement(By.css("[data-provider=adzuna]")).click();
    await driver.wait(until.elementLocated(By.css("[data-adzuna-card]")), 5000);
    assert.equal((await driver.findElements(By.css("[data-keywords]"))).length, 0);
    await screenshots(session, "companies-adzuna-key");
    await driver.findElement(By.css("[data-app-id]")).sendKeys("a1b2c3d4");
    await driver.findElement(By.css("[data-app-key]")).sendKeys("0123456789abcdef0123456789abcdef");
    await driver.findElement(By.xpath("//button[normalize-space()='Save key']")).click();
    await waitForToast(driver, "Adzuna key saved to your keychain");
    await driver.wait(until.elementLocated(By.css("[data-country]")), 5000);
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: true } });
    // The key is never shown back.
    assert.equal(await driver.executeScript(`return document.documentElement.outerHTML.includes("0123456789abcdef0123456789abcdef")`), false);
    assert.equal(await driver.findElement(By.css("[data-country]")).getAttribute("value"), "in");

    await driver.findElement(By.css("[data-keywords]")).sendKeys("data engineer");
    await driver.findElement(By.css("[data-place]")).sendKeys("Pune");
    await screenshots(session, "companies-search");
    await driver.findElement(By.css("[data-place]")).sendKeys("\uE007");
    await waitForToast(driver, "Watching Adzuna: data engineer in Pune, India");
    assert.ok((await boards(driver)).some((board) => board.slug === "in:data engineer @ Pune"));

    await driver.findElement(By.css("[data-remove-adzuna]")).click();
    await waitForToast(driver, "Adzuna key removed");
    await driver.wait(until.elementLocated(By.css("[data-adzuna-card]")), 5000);
    assert.deepEqual(await invoke(driver, "source_key_status"), { ok: true, value: { adzuna: false } });
  });

  test("a suggestion is followed and then shown followed", async () => {
    const { driver, By } = session;
    const seed = await driver.executeScript(
      `const button = document.querySelector("[data-seed]:not([disabled])");
       return { key: button.dataset.seed, company: button.textContent };`,
    );
    await driver.findElement(By.css(`[data-seed="${seed.key}"]`)).click();
    await driver.wait(async () => (await boards(driver)).some((board) => `${board.provider}:${board.slug}` === seed.key), 5000);
    await driver.wait(
      async () => (await driver.findElement(By.css(`[data-seed="${seed.key}"]`)).getAttribute("disabled")) !== null,
      5000,
    );
    // The filter matches ignoring case.
    await setValue(driver, "[data-seed-filter]", seed.company.toUpperCase());
    const shown = await driver.executeScript(`return [...document.querySelectorAll("[data-seed]")].map((b) => b.dataset.seed)`);
    assert.ok(shown.includes(seed.key));
    await setValue(driver, "[data-seed-filter]", "");
  });

  test("a board's switch pauses it and its trash button stops following it", async () => {
    const { driver, By } = session;
    const northwind = (await boards(driver)).find((board) => board.slug === "northwind");
    await driver.findElement(By.css(`[aria-label="Pause northwind"]`)).click();
    await driver.wait(async () => (await boards(driver)).find((board) => board.id === northwind.id).enabled === false, 5000);
    await driver.wait(session.until.elementLocated(By.css(`[aria-label="Resume northwind"]`)), 5000);

    // Each outcome of a board's last check gives its own line.
    const day = new Date(Date.now() - 3 * 86_400_000).toISOString();
    store.sql(`UPDATE board SET last_run_at = '${day}', last_count = 0 WHERE slug = 'product designer';
               UPDATE board SET last_run_at = '${day}', last_error = 'HTTP 404 Not Found' WHERE provider = 'ashby';
               UPDATE board SET last_run_at = '${day}', last_count = 7 WHERE provider = 'adzuna';`);
    await driver.findElement(By.css(`[aria-label="Resume northwind"]`)).click();
    await driver.wait(async () => (await boards(driver)).find((board) => board.id === northwind.id).enabled === true, 5000);
    const lines = await driver.executeScript(
      `return [...document.querySelectorAll("[data-board-status]")].map((line) => line.textContent)`,
    );
    assert.ok(lines.includes("No open roles. If this lasts, the company may have moved its job board."), lines.join("|"));
    assert.ok(lines.includes("7 open roles, checked 3 days ago"), lines.join("|"));
    await driver.findElement(By.css(`[aria-label="Pause northwind"]`)).click();
    await driver.wait(session.until.elementLocated(By.css(`[aria-label="Resume northwind"]`)), 5000);
    await screenshots(session, "companies");
    await driver.findElement(By.css(`[aria-label="Stop following northwind"]`)).click();
    await driver.wait(async () => !(await boards(driver)).some((board) => board.id === northwind.id), 5000);
    assert.deepEqual(await session.consoleProblems(), []);
  });
});
