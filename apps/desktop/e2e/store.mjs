// The store of a test session: a data directory of its own, read and written with the sqlite3 shell
// while the program runs.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";

import { evaluation } from "./fixtures.mjs";

export function testStore(prefix) {
  const dataHome = mkdtempSync(path.join(tmpdir(), `kestrune-${prefix}-`));
  const database = path.join(dataHome, "app.kestrune.desktop", "kestrune.db");
  process.on("exit", () => rmSync(dataHome, { recursive: true, force: true }));
  const sql = (statement) =>
    execFileSync("sqlite3", ["-cmd", ".timeout 5000", database, statement], { encoding: "utf8", maxBuffer: 64 << 20 }).trim();
  return { dataHome, database, sql };
}

export function quote(text) {
  return `'${String(text).replaceAll("'", "''")}'`;
}

/**
 * Stores a job from a board straight into the test store, as a scan would have found it; answers its
 * id. The link is made from the company and the title, so each job has its own.
 */
export function storeJob(store, { company, title, status, location = "", description = "Build things." }) {
  const now = new Date().toISOString();
  const url = `https://boards.example.com/${company.toLowerCase().replaceAll(" ", "-")}/${title.length}`;
  return Number(
    store.sql(`INSERT INTO job (dedup_key, url, canonical_url, source, company, title, location, remote, description,
           first_seen_at, last_seen_at, status, status_at)
         VALUES (${quote(`${company}|${title}`)}, ${quote(url)}, ${quote(url)}, 'greenhouse', ${quote(company)},
           ${quote(title)}, ${quote(location)}, 0, ${quote(description)}, ${quote(now)}, ${quote(now)}, ${quote(status)},
           ${quote(now)}) RETURNING id;`),
  );
}

/** Stores an evaluation of a job (the fixtures' payload) with its score and band. */
export function storeEvaluation(store, jobId, score, band) {
  store.sql(`INSERT INTO evaluation (job_id, profile_version, score, band, payload, model, created_at)
       VALUES (${jobId}, 1, ${score}, ${quote(band)}, ${quote(JSON.stringify(evaluation))}, 'test-model',
       ${quote(new Date().toISOString())});`);
}

/**
 * Clicks a view in the sidebar and waits until `ready` matches and the old view is gone: while it fades
 * out, both views are in the page and a selector could find the old one's elements.
 */
export async function goTo(session, view, ready) {
  const { driver, By, until } = session;
  const link = await driver.wait(until.elementLocated(By.css(`[data-view=${view}]`)), 10000, `waited for the ${view} link`);
  await link.click();
  await driver.wait(
    () =>
      driver.executeScript(
        `const roots = document.querySelectorAll("[data-view-root]");
         return roots.length === 1 && roots[0].dataset.viewRoot === arguments[0] && document.querySelector(arguments[1]) !== null;`,
        view,
        ready,
      ),
    10000,
    `waited 10000 ms for the ${view} view alone, with ${ready}`,
  );
}

/** The texts of the toasts shown now. */
export function toasts(driver) {
  return driver.executeScript(`return [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.textContent)`);
}

/**
 * Waits for a toast holding `text` that no earlier wait for that text has answered. The same words said
 * again by a later action are a new toast: the one still shown from before (a toast's time runs out only
 * while the pointer is not over the toasts) does not stand for it.
 */
export async function waitForToast(driver, text, timeout = 10000) {
  let shown = [];
  const fresh = async () => {
    const seen = await driver.executeScript(
      `const awaited = (window.__kestruneAwaitedToasts ??= new WeakMap());
       const toasts = [...document.querySelectorAll("[data-sonner-toast]")];
       const toast = toasts.find((each) => each.textContent.includes(arguments[0]) && !awaited.get(each)?.has(arguments[0]));
       if (toast) awaited.set(toast, (awaited.get(toast) ?? new Set()).add(arguments[0]));
       return { shown: toasts.map((each) => each.textContent), found: toast !== undefined };`,
      text,
    );
    shown = seen.shown;
    return seen.found;
  };
  try {
    await driver.wait(fresh, timeout);
  } catch {
    throw new Error(`no toast "${text}"; shown: ${JSON.stringify(shown)}`);
  }
}

/** Types into a React-controlled field by replacing its value, as a paste would. */
export function setValue(driver, selector, value) {
  return driver.executeScript(
    `const element = document.querySelector(arguments[0]);
     const proto = element instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
     Object.getOwnPropertyDescriptor(proto, "value").set.call(element, arguments[1]);
     element.dispatchEvent(new Event("input", { bubbles: true }));`,
    selector,
    value,
  );
}

/** Opens the Documents view on the job `jobId`, chosen in its picker once the picker lists the job. */
export async function openDocumentsFor(session, jobId) {
  await goTo(session, "documents", `[data-document-picker] option[value="${jobId}"]`);
  await session.driver.executeScript(
    `const select = document.querySelector("[data-document-picker]");
     Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, "value").set.call(select, arguments[0]);
     select.dispatchEvent(new Event("change", { bubbles: true }));`,
    String(jobId),
  );
}

export async function screenshots(session, name) {
  const { driver } = session;
  await session.screenshot(`${name}-light.png`);
  await driver.executeScript(`document.documentElement.classList.add("dark")`);
  await session.screenshot(`${name}-dark.png`);
  await driver.executeScript(`document.documentElement.classList.remove("dark")`);
}

/** The windows a person meets the page in: a laptop's screen, the window's own size and a wide screen. */
export const SIZES = [
  { width: 1366, height: 768 },
  { width: 1320, height: 860 },
  { width: 1920, height: 1080 },
];

/** Sizes the window so that the page's viewport is `width` by `height` pixels. */
export async function resizeWindow(driver, { width, height }) {
  await driver.manage().window().setRect({ width, height });
  await driver.wait(
    async () => (await driver.executeScript("return [innerWidth, innerHeight]")).join("x") === `${width}x${height}`,
    10000,
    `waited for a page of ${width}x${height}`,
  );
}

/**
 * Photographs the page at each of `SIZES`, light and dark, as `{name}-{width}x{height}-{scheme}.png`;
 * `check` runs at each size, once the page has settled there, and the window is left at 1320x860.
 */
export async function screenshotsAtSizes(session, name, check = async () => {}) {
  for (const size of SIZES) {
    await resizeWindow(session.driver, size);
    await check(size);
    await session.screenshot(`${name}-${size.width}x${size.height}-light.png`);
    await session.driver.executeScript(`document.documentElement.classList.add("dark")`);
    await session.screenshot(`${name}-${size.width}x${size.height}-dark.png`);
    await session.driver.executeScript(`document.documentElement.classList.remove("dark")`);
  }
  await resizeWindow(session.driver, SIZES[1]);
}
