// Waits the user cannot see the end of, in the real window: an AI server that takes the call and does
// not answer, and a keychain that waits on an unlock prompt nobody answers. The page lets the user stop
// waiting, and drops the answer that comes after; a locked keychain holds up neither start-up nor
// Settings, which tell the keys stored without asking to unlock it.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { once } from "node:events";
import { mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import http from "node:http";
import os from "node:os";
import path from "node:path";

import { axeViolations, failsCheck, settle } from "../axe.mjs";
import { janeDoe } from "../fixtures.mjs";
import { button, click, count, press, type, waitFor, waitUntil } from "../page.mjs";
import { invoke, startProgram } from "../support.mjs";
import { goTo, screenshots, storeEvaluation, storeJob, testStore } from "../store.mjs";

const DESCRIPTION =
  "We are hiring a platform engineer to build our telemetry platform in Go and keep our Bazel builds fast, " +
  "with Kubernetes in production and a small, friendly team.";

/** A chat-completions server that takes every call and answers only when the test says so. */
async function startSilentModel() {
  const held = [];
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => held.push(response));
  });
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  return {
    baseUrl: `http://127.0.0.1:${server.address().port}/v1`,
    held: () => held.length,
    /** Answers every call held so far with a model text that is not the record asked for. */
    answerAll() {
      for (const response of held.splice(0)) {
        response.writeHead(200, { "content-type": "application/json" });
        response.end(
          JSON.stringify({
            model: "late-model",
            choices: [{ index: 0, finish_reason: "stop", message: { role: "assistant", content: '{"late":true}' } }],
            usage: { prompt_tokens: 1, completion_tokens: 1 },
          }),
        );
      }
    },
    close() {
      for (const response of held.splice(0)) response.destroy();
      return new Promise((resolve) => server.close(resolve));
    },
  };
}

/** The texts of the toasts shown now. */
const toastTexts = (driver) =>
  driver.executeScript(`return [...document.querySelectorAll("[data-sonner-toast]")].map((toast) => toast.innerText)`);

/** Calls a command and answers how it answered and how long it took, or `null` after `limit` ms. */
function timedInvoke(driver, name, args = {}, limit = 5000) {
  return driver.executeAsyncScript(
    `const [name, args, limit, done] = arguments;
     const started = performance.now();
     const late = new Promise((resolve) => setTimeout(() => resolve(null), limit));
     const answer = window.__KESTRUNE_BRIDGE__.invoke(name, args).then(
       (value) => ({ ok: true, value, ms: performance.now() - started }),
       (error) => ({ ok: false, error: String(error?.message ?? error), ms: performance.now() - started }),
     );
     Promise.race([answer, late]).then(done);`,
    name,
    args,
    limit,
  );
}

describe("a call whose answer does not come", () => {
  const store = testStore("waits");
  let session;
  let model;
  let jobId;

  before(async () => {
    model = await startSilentModel();
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome } });
    const { driver } = session;
    assert.equal((await invoke(driver, "save_profile", { profile: janeDoe })).ok, true);
    const saved = await invoke(driver, "save_ai_settings", { config: { provider: "ollama", model: "slow-model", base_url: model.baseUrl } });
    assert.equal(saved.ok, true, saved.error);
    jobId = storeJob(store, { company: "Acme", title: "Platform Engineer", status: "new", description: DESCRIPTION });
    storeEvaluation(store, jobId, 82, "Strong Fit");
    await driver.navigate().refresh();
    await waitFor(driver, `[data-job-detail="${jobId}"]`, "the job's detail", 20000);
  });

  after(async () => {
    await session?.stop();
    await model?.close();
  });

  test("scoring and tailoring can be stopped while the model is silent, and its late answer is dropped", async () => {
    const { driver } = session;
    await click(driver, button("Score again"));
    await waitUntil(driver, () => model.held() === 1, "the model to hold the call", 20000);
    await waitFor(driver, "[data-stop-waiting]", "a way to stop waiting");
    await screenshots(session, "waits-scoring");
    // The wait and its Stop waiting read to everyone, light and dark.
    for (const dark of [false, true]) {
      await driver.executeScript(`document.documentElement.classList.toggle("dark", arguments[0])`, dark);
      await settle(driver);
      const failing = (await axeViolations(driver)).filter(failsCheck);
      assert.deepEqual(failing, [], dark ? "dark" : "light");
    }
    await driver.executeScript(`document.documentElement.classList.remove("dark")`);
    await click(driver, "[data-stop-waiting]");
    await waitUntil(driver, async () => (await count(driver, "[data-stop-waiting]")) === 0, "the wait to end");
    assert.equal(await driver.executeScript(`return document.querySelector("[aria-busy=true]") === null`), true);

    await click(driver, button("Tailor resume"));
    await press(driver, "[data-tailor]", 20000);
    await waitUntil(driver, () => model.held() === 2, "the model to hold the second call", 20000);
    await click(driver, "[data-stop-waiting]");
    await waitUntil(driver, async () => (await count(driver, "[data-stop-waiting]")) === 0, "the tailoring's wait to end");
    assert.equal(await count(driver, "[data-tailor]:not([disabled])"), 1, "Tailor can be pressed again");

    // The answers come after all: of the wrong shape, each would be an error toast were it not dropped.
    model.answerAll();
    await driver.sleep(1500);
    assert.deepEqual(await toastTexts(driver), []);
    assert.equal(await count(driver, "[data-tailor-review]"), 0);
  });
});

describe("a keychain waiting on an unlock prompt nobody answers", () => {
  const store = testStore("waits-keychain");
  let session;
  let dir;
  let busPid;

  before(async () => {
    // A session bus and a keyring of their own, holding the program's OpenAI key, locked: every call that
    // needs the key opens the desktop's unlock prompt, which nobody here answers. The tests' shared
    // keyring stays unlocked for the files running beside this one.
    dir = await mkdtemp(path.join(os.tmpdir(), "kestrune-e2e-keychain-"));
    const wrapper = path.join(dir, "locked-keyring.sh");
    await writeFile(
      wrapper,
      `#!/bin/bash
set -e
export HOME="${dir}/home" XDG_DATA_HOME="${store.dataHome}"
mkdir -p "$HOME"
read -r DBUS_SESSION_BUS_ADDRESS bus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | paste -sd ' ')
export DBUS_SESSION_BUS_ADDRESS
echo "$bus_pid" > "${dir}/bus.pid"
eval "$(printf kestrune | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"
eval "$(gnome-keyring-daemon --start --components=secrets 2>/dev/null)"
printf sk-stored | secret-tool store --label="Kestrune test key" service app.kestrune.desktop username api-key:openai target default
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \\
  --method org.freedesktop.Secret.Service.Lock "[objectpath '/org/freedesktop/secrets/collection/login']" >/dev/null
exec "$@"
`,
      { mode: 0o755 },
    );
    const started = Date.now();
    session = await startProgram({ env: { XDG_DATA_HOME: store.dataHome }, wrap: [wrapper] });
    busPid = Number((await readFile(path.join(dir, "bus.pid"), "utf8")).trim());
    // Start-up: the page is up and Discover drawn, a key stored in the locked keyring notwithstanding.
    await waitFor(session.driver, "[data-view-root=discover]", "Discover", 20000);
    assert.ok(Date.now() - started < 30000, `start-up took ${Date.now() - started} ms`);
  });

  after(async () => {
    await session?.stop();
    if (busPid) process.kill(busPid);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  test("Settings and the key status tell the stored keys at once, without the prompt", async () => {
    const { driver } = session;
    const settings = await timedInvoke(driver, "get_ai_settings");
    assert.ok(settings, "get_ai_settings answered within 5 s");
    assert.deepEqual(settings.value.keys, [
      ["anthropic", false],
      ["openai", true],
      ["openrouter", false],
    ]);
    const sources = await timedInvoke(driver, "source_key_status");
    assert.deepEqual(sources?.value, { adzuna: false });

    await goTo(session, "settings", "[data-settings]");
    await click(driver, "[data-ai-provider=openai]");
    await waitUntil(
      driver,
      async () => (await driver.executeScript(`return document.querySelector("[data-api-key]")?.placeholder`)) === "Saved. Paste a new key to replace it.",
      "the stored key shown as saved",
    );
  });

  test("saving a key waits on the prompt, and the user can stop waiting and go on", async () => {
    const { driver } = session;
    await type(driver, "[data-api-key]", "sk-new");
    await click(driver, "[data-save-settings]");
    await waitFor(driver, "[data-stop-waiting]", "a way to stop waiting for the keychain", 10000);
    assert.equal(await count(driver, "[data-save-settings][aria-busy=true]"), 1);
    await screenshots(session, "waits-keychain-save");
    await click(driver, "[data-stop-waiting]");
    await waitUntil(driver, async () => (await count(driver, "[data-save-settings][aria-busy=true]")) === 0, "Save to be free again");
    assert.deepEqual(await toastTexts(driver), []);
    // The view goes on answering.
    await click(driver, "[data-ai-provider=ollama]");
    await waitUntil(driver, async () => (await count(driver, "[data-ai-provider=ollama][aria-checked=true]")) === 1, "another provider chosen");
  });
});
