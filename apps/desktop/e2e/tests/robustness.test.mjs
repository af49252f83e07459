// Hostile outside text in the real window: postings with 5 MB descriptions from a recorded board
// answer, a title that carries a right-to-left override, and an AI provider that echoes the key it was
// sent in its error bodies. How soon a long description's detail shows and how long the page went
// without answering are printed; only generous bounds are asserted (the figures depend on the machine).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import http from "node:http";
import { once } from "node:events";

import { button, click, count, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshots, testStore, toasts } from "../store.mjs";

const FIVE_MB = 5 * 1024 * 1024;
const RLO = "\u202E";
const PDF = "\u202C";

// The list opens the detail of its first row as it loads, and a detail opened again is drawn from the
// page's cache: the short posting is the newest, so that both long ones are first opened by the test.
const postings = [
  { id: 1, title: "Words Engineer", age: 60, content: `<p>${"lorem ipsum dolor sit amet ".repeat(Math.ceil(FIVE_MB / 27))}</p>` },
  { id: 2, title: "Spaceless Engineer", age: 60, content: `<p>${"x".repeat(FIVE_MB)}</p>` },
  {
    id: 3,
    title: `Invoice ${RLO}gnp.exe${PDF} Clerk`,
    location: `Berlin ${RLO}gnp.exe${PDF} Mitte`,
    age: 0,
    content: "<p>Keep the books of a small team and answer its invoices, calmly, on time and with care.</p>",
  },
  // A title of zero-width characters alone: a space, a joiner and a word joiner.
  { id: 4, title: "\u200B\u200D\u2060", age: 30, content: "<p>A posting whose title shows nothing.</p>" },
];

const board = {
  url: "https://boards-api.greenhouse.io/v1/boards/longtext/jobs?content=true",
  body: {
    jobs: postings.map(({ id, title, location, age, content }) => ({
      id,
      title,
      absolute_url: `https://boards.greenhouse.io/longtext/jobs/${id}`,
      location: { name: location ?? "Berlin" },
      // Minutes before now.
      updated_at: new Date(Date.now() - age * 60_000).toISOString(),
      content,
    })),
  },
};

const KEY = "sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs";

// A chat-completions server that answers every call with `status` and an error body echoing the
// Authorization header it got: whole, as a bearer header and masked as providers print keys.
async function startEchoingProvider() {
  const state = { status: 401 };
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      const sent = String(request.headers.authorization ?? "");
      const key = sent.replace(/^Bearer /, "");
      const masked = `${key.slice(0, 8)}...${key.slice(-4)}`;
      const message = `Incorrect API key provided: ${masked}. You sent ${sent} (${key}).`;
      response.writeHead(state.status, { "content-type": "application/json" });
      response.end(JSON.stringify({ error: { message } }));
    });
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    answerWith: (status) => (state.status = status),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}

// Opens the job's detail by clicking its row, and answers how soon its description showed (to the
// frame after it was committed) and the longest the page's timer waited past its 10 ms beat while the
// detail opened and for a second after.
async function openTimed(driver, id) {
  await driver.executeScript(
    `const id = arguments[0];
     window.__open = { shown: null, late: 0 };
     let last = performance.now();
     window.__beat = setInterval(() => {
       const now = performance.now();
       window.__open.late = Math.max(window.__open.late, now - last - 10);
       last = now;
     }, 10);
     const start = performance.now();
     const observer = new MutationObserver(() => {
       if (!document.querySelector('[data-job-detail="' + id + '"] [data-description-pieces]')) return;
       observer.disconnect();
       requestAnimationFrame(() => (window.__open.shown = performance.now() - start));
     });
     observer.observe(document.body, { subtree: true, childList: true });
     document.querySelector('[data-job="' + id + '"]').click();`,
    id,
  );
  await waitUntil(driver, () => driver.executeScript("return window.__open.shown !== null"), `the detail of job ${id}`, 60000);
  await new Promise((resolve) => setTimeout(resolve, 1000));
  return driver.executeScript("clearInterval(window.__beat); return window.__open");
}

describe("outside text in the window", () => {
  const store = testStore("robustness");
  let session;
  let dir;
  let provider;
  const ids = {};

  before(async () => {
    dir = await mkdtemp(path.join(os.tmpdir(), "kestrune-e2e-robustness-"));
    const answers = path.join(dir, "answers.json");
    await writeFile(answers, JSON.stringify({ answers: [board] }));
    provider = await startEchoingProvider();
    session = await startProgram({ testBuild: true, env: { KESTRUNE_RECORDED_ANSWERS: answers, XDG_DATA_HOME: store.dataHome } });
    const { driver } = session;
    const added = await invoke(driver, "add_board", { provider: "greenhouse", slug: "longtext", company: "Longtext" });
    assert.equal(added.ok, true, added.error);
    const scanned = await invoke(driver, "scan_all");
    assert.equal(scanned.ok, true, scanned.error);
    assert.equal(scanned.value.new_jobs, postings.length);
    for (const { id, title } of postings) {
      ids[title] = Number(store.sql(`SELECT id FROM job WHERE url = 'https://boards.greenhouse.io/longtext/jobs/${id}'`));
    }
    await driver.navigate().refresh();
    await waitUntil(driver, async () => (await count(driver, "[data-job]")) === postings.length, "every posting in the list", 30000);
    await waitFor(driver, `[data-job-detail="${ids[postings[2].title]}"]`, "the short posting's detail, opened with the list");
  });

  // Opens the posting's detail from its row in the list and answers its id.
  async function openDetail(driver, posting) {
    const id = ids[posting.title];
    await click(driver, `[data-job="${id}"]`);
    await waitFor(driver, `[data-job-detail="${id}"]`);
    return id;
  }

  after(async () => {
    await session?.stop();
    await provider?.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("a 5 MB description is stored bounded and its detail shows at once, with and without spaces", async () => {
    const { driver } = session;
    for (const title of ["Words Engineer", "Spaceless Engineer"]) {
      const id = ids[title];
      const stored = Number(store.sql(`SELECT length(CAST(description AS BLOB)) FROM job WHERE id = ${id}`));
      assert.ok(stored <= 1 << 20, `${title}: ${stored} bytes stored`);
      assert.ok(store.sql(`SELECT description LIKE '%The description was cut here%' FROM job WHERE id = ${id}`) === "1");

      const opened = await openTimed(driver, id);
      console.log(`# ${title}: detail shown ${opened.shown.toFixed(0)} ms after the click (aim 300 ms); longest page wait ${opened.late.toFixed(0)} ms (aim 100 ms)`);
      assert.ok(opened.shown < 5000, `${title}: the detail took ${opened.shown} ms`);
      assert.ok(opened.late < 2000, `${title}: the page went ${opened.late} ms without answering`);

      // The rest comes on demand, drawn a few pieces a frame while the page keeps answering.
      const revealed = await driver.executeScript(
        `window.__reveal = { late: 0, done: null };
         let last = performance.now();
         const start = last;
         window.__beat = setInterval(() => {
           const now = performance.now();
           window.__reveal.late = Math.max(window.__reveal.late, now - last - 10);
           last = now;
           const pieces = document.querySelector("[data-description-pieces]");
           const drawn = pieces ? pieces.querySelectorAll(":scope > p").length : 0;
           if (pieces && drawn === Number(pieces.dataset.descriptionPieces) && window.__reveal.done === null) window.__reveal.done = now - start;
         }, 10);
         document.querySelector("[data-description-more]").click();
         return true;`,
      );
      assert.equal(revealed, true);
      await waitUntil(driver, () => driver.executeScript("return window.__reveal.done !== null"), "the whole description", 60000);
      const reveal = await driver.executeScript("clearInterval(window.__beat); return window.__reveal");
      console.log(`# ${title}: whole description drawn in ${reveal.done.toFixed(0)} ms; longest page wait meanwhile ${reveal.late.toFixed(0)} ms`);
      assert.ok(reveal.late < 2000, `${title}: the page went ${reveal.late} ms without answering while the rest was drawn`);
      const pieces = await driver.executeScript(
        `return document.querySelectorAll('[data-job-detail="' + arguments[0] + '"] [data-description-pieces] > p').length`,
        id,
      );
      assert.ok(pieces > 100, `${title}: ${pieces} pieces drawn`);
    }
  });

  test("a title with a right-to-left override reads in its logical order in the list and the detail", async () => {
    const { driver } = session;
    const id = await openDetail(driver, postings[2]);
    const shown = await driver.executeScript(
      `const id = arguments[0];
       const row = document.querySelector('[data-job="' + id + '"]');
       const title = document.querySelector('[data-job-detail="' + id + '"] h2');
       // Where "gnp" and "exe" stand on screen: read in logical order, "gnp" lies left of "exe".
       const place = (root, word) => {
         const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
         for (let node = walker.nextNode(); node; node = walker.nextNode()) {
           const at = node.data.indexOf(word);
           if (at < 0) continue;
           const range = document.createRange();
           range.setStart(node, at);
           range.setEnd(node, at + word.length);
           return range.getBoundingClientRect().left;
         }
         return null;
       };
       return {
         rowText: row.innerText,
         rowOrder: place(row, "gnp") < place(row, "exe"),
         rowClerk: place(row, "Invoice") < place(row, "Clerk"),
         marks: [...title.querySelectorAll("[data-control]")].map((mark) => mark.dataset.control + ":" + mark.textContent),
         titleOrder: place(title, "gnp") < place(title, "exe"),
         titleClerk: place(title, "Invoice") < place(title, "Clerk"),
         ...(() => {
           const chip = [...document.querySelectorAll('[data-job-detail="' + id + '"] header span')].find(
             (span) => span.textContent.includes("Mitte") && !span.querySelector("span"),
           );
           if (!chip) return { chipOrder: null };
           return {
             chipOrder: place(chip, "gnp") < place(chip, "exe"),
             chipWords: place(chip, "Berlin") < place(chip, "Mitte"),
             chipMarks: [...chip.querySelectorAll("[data-control]")].map((mark) => mark.dataset.control),
           };
         })(),
       };`,
      id,
    );
    assert.equal(shown.rowText.includes(RLO), false, shown.rowText);
    assert.equal(shown.rowOrder, true, "the list row shows gnp.exe in its logical order");
    assert.equal(shown.rowClerk, true, "the words around the title stay in their order in the row");
    assert.deepEqual(shown.marks, ["U+202E:RLO", "U+202C:PDF"]);
    assert.equal(shown.titleOrder, true, "the detail shows gnp.exe in its logical order");
    assert.equal(shown.titleClerk, true, "the words around the override stay in their order in the detail");
    // The location chip, outside text too, gets the same treatment as the title beside it.
    assert.equal(shown.chipOrder, true, "the location chip shows gnp.exe in its logical order");
    assert.equal(shown.chipWords, true, "the words around the override stay in their order in the chip");
    assert.deepEqual(shown.chipMarks, ["U+202E", "U+202C"]);
    await screenshots(session, "robustness-bidi-title");
  });

  test("a title of zero-width characters alone shows as untitled in the list and the detail", async () => {
    const { driver } = session;
    const id = await openDetail(driver, postings[3]);
    const shown = await driver.executeScript(
      `const id = arguments[0];
       const row = document.querySelector('[data-job="' + id + '"]');
       const title = document.querySelector('[data-job-detail="' + id + '"] h2');
       return { row: row.innerText, title: title.innerText, height: title.getBoundingClientRect().height };`,
      id,
    );
    assert.match(shown.row, /Untitled job/);
    assert.equal(shown.title, "Untitled job");
    assert.ok(shown.height > 10, `the detail's title line is ${shown.height} px high`);
    await screenshots(session, "robustness-untitled");
  });

  test("a provider that echoes its key puts no key text in any toast or answer", async () => {
    const { driver } = session;
    const saved = await invoke(driver, "save_profile", {
      profile: { name: "Jane Doe", headline: "Bookkeeper", summary: "Keeps the books of small teams.", skills: ["bookkeeping"] },
    });
    assert.equal(saved.ok, true, saved.error);
    const settings = await invoke(driver, "save_ai_settings", {
      config: { provider: "openai", model: "echo-model", base_url: provider.baseUrl },
      apiKey: KEY,
    });
    assert.equal(settings.ok, true, settings.error);
    const id = ids[postings[2].title];
    await click(driver, `[data-job="${id}"]`);
    await waitFor(driver, `[data-job-detail="${id}"]`);

    for (const [status, expected] of [
      [401, "the API key was rejected"],
      [429, "rate limited by the provider"],
      [500, "provider error 500"],
    ]) {
      provider.answerWith(status);
      const answer = await invoke(driver, "evaluate_job", { jobId: id });
      assert.equal(answer.ok, false);
      assert.ok(answer.error.includes(expected), answer.error);
      assert.equal(answer.error.includes("Q7vX2m"), false, answer.error);
      assert.equal(answer.error.includes("1dHs"), false, answer.error);

      await click(driver, button("Score this job"));
      await waitUntil(driver, async () => (await toasts(driver)).some((toast) => toast.includes(expected)), `the ${status} toast`, 20000);
      const page = await driver.executeScript("return document.body.innerText");
      assert.equal(page.includes("Q7vX2m"), false, `${status}: the key is on the page`);
      assert.equal(page.includes("1dHs"), false, `${status}: the key's tail is on the page`);
    }
    await screenshots(session, "robustness-key-toast");
  });
});
