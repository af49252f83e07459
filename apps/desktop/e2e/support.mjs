// Starting the real program under WebKitWebDriver, and calling its commands from the page.
import { execFileSync, spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import net from "node:net";
import path from "node:path";

import { Builder, By, until } from "selenium-webdriver";

import { virtualScreen } from "./screen.mjs";

const program = process.env.KESTRUNE_PROGRAM;
// The test build: the same program with the job sources answered from recorded answers.
const testProgram = process.env.KESTRUNE_TEST_PROGRAM;
const outDir = process.env.KESTRUNE_E2E_OUT ?? ".";
// The programs of one test file keep their window's size and place in a folder of the file's own (each
// file runs in a process of its own): the files run side by side, and one that narrows its window
// would otherwise open another file's window narrow, with the pipeline's later columns out of reach.
const configHome = process.env.XDG_CONFIG_HOME && path.join(process.env.XDG_CONFIG_HOME, `file-${process.pid}`);
if (configHome) mkdirSync(configHome, { recursive: true });
// The windows of one test file open on a screen of the file's own: on a screen the files share, a window
// another file opens or closes moves the screen's pointer in or out of this file's window, and the
// crossing it sends ends a double-click or a drag that a test is making there.
const fileScreen = await virtualScreen(1920, 1200);
process.env.DISPLAY = fileScreen.display;
process.on("exit", () => fileScreen.stop());

async function freePort() {
  const server = net.createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

async function waitForPort(port, child) {
  for (let attempt = 0; attempt < 200; attempt++) {
    if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    const connected = await new Promise((resolve) => {
      const socket = net.connect(port, "127.0.0.1");
      socket.once("connect", () => socket.end(() => resolve(true)));
      socket.once("error", () => resolve(false));
    });
    if (connected) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`WebKitWebDriver did not listen on port ${port}`);
}

// The system's text for an error number's name ("ENOENT"), as the program writes it: in the language of
// the locale the tests run in, since the window's toolkit takes its locale from the environment. Perl's
// POSIX module, which every Debian machine has, asks the C library the program asks.
export function systemMessage(name) {
  return execFileSync("perl", ["-MPOSIX", "-e", `setlocale(LC_ALL, ""); print strerror(${name})`], {
    encoding: "utf8",
  });
}

// Options: `testBuild` starts the test build instead of the release program; `env` adds environment
// variables for the program (KESTRUNE_RECORDED_ANSWERS names the test build's recorded answers); `wrap`
// is a command the driver and the program run inside.
export async function startProgram({ testBuild = false, env = {}, wrap = [] } = {}) {
  const binary = testBuild ? testProgram : program;
  if (!binary) throw new Error(testBuild ? "KESTRUNE_TEST_PROGRAM names the test build" : "KESTRUNE_PROGRAM names the program to test");
  const port = await freePort();
  // `wrap` is a command that sets something up (a session bus of its own, say) and then executes the
  // driver with the arguments it was given, so the driver is still the process stopped at the end.
  const driverCommand = [...wrap, "/usr/bin/WebKitWebDriver", `--port=${port}`, "--host=127.0.0.1"];
  const webdriver = spawn(driverCommand[0], driverCommand.slice(1), {
    stdio: ["ignore", "inherit", "inherit"],
    env: { ...process.env, ...(configHome ? { XDG_CONFIG_HOME: configHome } : {}), ...env },
  });
  await waitForPort(port, webdriver);
  let driver;
  try {
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({
        browserName: "Kestrune",
        "webkitgtk:browserOptions": { binary, args: ["--automation"] },
      })
      .build();
    await driver.manage().setTimeouts({ script: 15000 });
    await driver.wait(async () => (await driver.executeScript("return document.readyState")) === "complete", 15000);
  } catch (error) {
    webdriver.kill();
    throw error;
  }
  return {
    driver,
    By,
    until,
    // Under automation the program keeps the page's console errors and warnings, its uncaught errors
    // and the policy's refusals; these are the ones since the page was loaded.
    consoleProblems() {
      return driver.executeScript("return [...(window.__KESTRUNE_CONSOLE__ ?? ['the console recorder is missing'])]");
    },
    async clearConsoleProblems() {
      await driver.executeScript("window.__KESTRUNE_CONSOLE__.length = 0");
    },
    async screenshot(name) {
      // The DOM may be ahead of what has been painted: let two frames pass first.
      // Running transitions (a view fading in) settle first, within a second.
      await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const settled = Promise.all(document.getAnimations().map((animation) => animation.finished.catch(() => {})));
        Promise.race([settled, new Promise((resolve) => setTimeout(resolve, 1000))])
          .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`);
      const file = path.join(outDir, name);
      await writeFile(file, Buffer.from(await driver.takeScreenshot(), "base64"));
      return file;
    },
    // The keyboard goes to the window shown last, which may be one of another test file running beside
    // this one. Minimizing the window and showing it again hands the keyboard back to it, for checks
    // that need it: the focus ring is drawn only in the window that has the keyboard.
    async focusWindow() {
      const rect = await driver.manage().window().getRect();
      await driver.manage().window().minimize();
      await driver.manage().window().setRect(rect);
      await driver.wait(() => driver.executeScript("return document.hasFocus()"), 5000, "the window to have the keyboard");
    },
    async stop() {
      try {
        await driver.quit();
      } finally {
        webdriver.kill();
      }
    },
  };
}

// Calls a command through the page's bridge and answers {ok, value} or {ok, error}, with the failure's
// kind beside its text when the back end names one ({ok, error, kind}).
export function invoke(driver, name, args = {}) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     window.__KESTRUNE_BRIDGE__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) =>
         done(typeof error === "string"
           ? { ok: false, error }
           : typeof error?.kind === "string"
             ? { ok: false, error: String(error.message), kind: error.kind }
             : { ok: false, error: String(error) }));`,
    name,
    args,
  );
}
