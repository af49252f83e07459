// Discover and the interface shell end to end: the page as the user meets it in the real window,
// with the store behind it.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { Key } from "selenium-webdriver";

import { click } from "../page.mjs";
import { startProgram } from "../support.mjs";

async function chord(driver, key) {
  await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

async function press(driver, key) {
  await driver.actions().sendKeys(key).perform();
}

// How many elements match, counted in the page: a handle search can fail while the page redraws.
async function count(driver, css) {
  return driver.executeScript("return document.querySelectorAll(arguments[0]).length", css);
}

async function currentView(driver) {
  return driver.executeScript(`return document.querySelector("[aria-current=page]")?.dataset.view ?? null`);
}

describe("the interface shell", () => {
  let session;
  let dataHome;

  before(async () => {
    // A store of its own: the other test files add jobs and boards to theirs.
    dataHome = mkdtempSync(path.join(tmpdir(), "kestrune-shell-"));
    session = await startProgram({ env: { XDG_DATA_HOME: dataHome } });
    await session.driver.wait(session.until.elementLocated(session.By.css("[data-discover]")), 10000);
  });

  after(async () => {
    await session?.stop();
    if (dataHome) rmSync(dataHome, { recursive: true, force: true });
  });

  test("the page loads with no console error and opens on Discover", async () => {
    const { driver, By } = session;
    assert.equal(await currentView(driver), "discover");
    assert.equal(await driver.findElement(By.css("[data-discover] h1")).getText(), "Discover");
    // With no job stored at all, Discover offers the set-up steps instead of its lists.
    const setup = await driver.wait(session.until.elementLocated(By.css("[data-setup] h2")), 15000);
    assert.equal(await setup.getText(), "Set up your search");
    // One script from the page's own origin; the stylesheet is inside the document itself.
    const assets = await driver.executeScript(`return [...document.querySelectorAll("script[src], link[rel=stylesheet]")]
      .map((element) => element.src || element.href)`);
    assert.equal(assets.length, 1);
    assert.match(assets[0], /^kestrune:\/\/localhost\/assets\/index-[\w-]{8}\.js$/);
    const inlineRules = await driver.executeScript(
      `return [...document.querySelectorAll("head style")].reduce((count, style) => count + style.sheet.cssRules.length, 0)`,
    );
    assert.ok(inlineRules > 50, `the document's own stylesheet holds ${inlineRules} rules`);
    await session.screenshot("discover-light.png");
    assert.deepEqual(await session.consoleProblems(), []);
    // The timing mark of the first render, from the start of the page's navigation (reported only).
    const firstRender = await driver.executeScript(
      `return performance.getEntriesByName("kestrune:first-render")[0]?.startTime ?? null`,
    );
    assert.equal(typeof firstRender, "number");
    console.log(`first render ${firstRender.toFixed(0)} ms after navigation (aim: under 400 ms from exec)`);
  });

  test("an error on the page's console would be seen", async () => {
    const { driver } = session;
    await driver.executeScript(`console.error("console probe")`);
    assert.deepEqual(await session.consoleProblems(), ["error: console probe"]);
    await session.clearConsoleProblems();
  });

  test("the sidebar and the number shortcuts switch views", async () => {
    const { driver, By, until } = session;
    const views = ["discover", "pipeline", "documents", "companies", "profile", "settings"];
    for (const view of views.toReversed()) {
      await click(driver, `aside [data-view=${view}]`);
      await driver.wait(async () => (await currentView(driver)) === view, 15000);
    }
    for (const [index, view] of views.entries()) {
      await chord(driver, String(index + 1));
      await driver.wait(async () => (await currentView(driver)) === view, 3000, `Mod+${index + 1}`);
      await driver.wait(async () => (await count(driver, `[data-view-root=${view}]`)) === 1, 15000);
    }
    await chord(driver, ",");
    await driver.wait(async () => (await currentView(driver)) === "settings", 15000);
    // The shortcuts work while typing in a field too.
    await chord(driver, "1");
    await driver.wait(async () => (await currentView(driver)) === "discover", 15000);
    await chord(driver, "n");
    await driver.wait(until.elementLocated(By.css("[aria-label='Add a job'] input[name=title]")), 15000);
    // The sheet focuses its first field.
    await driver.wait(async () => (await driver.executeScript("return document.activeElement?.name")) === "title", 15000);
    await chord(driver, "2");
    await driver.wait(async () => (await currentView(driver)) === "pipeline", 15000, "Mod+2 from a text field");
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await count(driver, "[aria-label='Add a job']")) === 0, 15000);
    await chord(driver, "1");
    await driver.wait(async () => (await currentView(driver)) === "discover", 15000);
  });

  test("Mod+K toggles the command menu, Escape closes it", async () => {
    const { driver, By, until } = session;
    await chord(driver, "k");
    await driver.wait(until.elementLocated(By.css("[role=dialog][aria-label='Command menu'] input")), 15000, "Mod+K opens the menu");
    // Read in the page, not through a handle: the menu may draw its input again while it opens.
    const placeholder = await driver.executeScript(
      `return document.querySelector("[role=dialog][aria-label='Command menu'] input").getAttribute("placeholder")`,
    );
    assert.equal(placeholder, "Search jobs, or type a command");
    const groups = await driver.executeScript(
      `return [...document.querySelectorAll("[cmdk-group-heading]")].map((heading) => heading.textContent)`,
    );
    assert.deepEqual(groups, ["Go to", "Actions"]);
    await session.screenshot("command-menu-light.png");
    await chord(driver, "k");
    await driver.wait(async () => (await count(driver, "[aria-label='Command menu']")) === 0, 15000, "Mod+K closes the menu");

    // The menu's own filter picks a view; choosing it navigates and closes the menu.
    await chord(driver, "k");
    await typeIntoMenu(driver, By, until, "Compan");
    await driver.wait(async () => (await count(driver, "[cmdk-item]")) === 1, 15000, "one item matches");
    await typeIntoMenu(driver, By, until, Key.ENTER);
    await driver.wait(async () => (await currentView(driver)) === "companies", 15000, "the menu goes to Companies");
    await driver.wait(async () => (await count(driver, "[aria-label='Command menu']")) === 0, 15000, "the menu closes");

    await chord(driver, "k");
    await driver.wait(until.elementLocated(By.css("[aria-label='Command menu'] input")), 15000, "Mod+K opens the menu again");
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await count(driver, "[aria-label='Command menu']")) === 0, 15000, "Escape closes the menu");
    await chord(driver, "1");
  });

  test("Mod+N opens the add-job sheet with empty fields and Save disabled", async () => {
    const { driver, By, until } = session;
    await chord(driver, "n");
    const sheet = await driver.wait(until.elementLocated(By.css("[role=dialog][aria-label='Add a job']")), 15000, "the sheet opens");
    const title = await sheet.findElement(By.css("input[name=title]"));
    await driver.wait(async () => (await driver.executeScript("return document.activeElement?.name")) === "title", 15000, "the title field has the focus");
    const save = await sheet.findElement(By.xpath(".//button[normalize-space()='Save job']"));
    assert.equal(await save.isEnabled(), false);
    await title.sendKeys("Staff Engineer");
    await sheet.findElement(By.css("input[name=company]")).sendKeys("Acme");
    assert.equal(await save.isEnabled(), true);
    await session.screenshot("add-job-light.png");
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await count(driver, "[aria-label='Add a job']")) === 0, 15000, "Escape closes the sheet");
    // Each opening starts empty.
    await chord(driver, "n");
    const reopened = await driver.wait(until.elementLocated(By.css("[aria-label='Add a job'] input[name=title]")), 15000, "the sheet opens again");
    assert.equal(await reopened.getAttribute("value"), "");
    // The sheet hangs from the top in the middle and may cover the backdrop's centre: click near its
    // lower left corner, where only the backdrop is.
    const corner = await driver.executeScript(
      `const box = document.querySelector("[data-testid=sheet-backdrop]").getBoundingClientRect();
       return { x: Math.round(box.left + 20), y: Math.round(box.bottom - 20) };`,
    );
    await driver.actions().move({ origin: "viewport", x: corner.x, y: corner.y }).click().perform();
    await driver.wait(async () => (await count(driver, "[aria-label='Add a job']")) === 0, 15000, "a click on the backdrop closes the sheet");
  });

  test("the menu and the sheet keep the focus, close on Escape from anywhere and give the focus back", async () => {
    const { driver, By } = session;
    // Where the focus is: inside which dialog, or which element outside one.
    const focus = () =>
      driver.executeScript(`const active = document.activeElement;
        const dialog = active?.closest("[role=dialog]");
        return dialog ? "in " + dialog.getAttribute("aria-label") : (active?.innerText?.trim().split("\\n")[0] || active?.tagName);`);
    const cases = [
      { opener: "aside button:first-of-type", dialog: "Command menu", opened: "Search", tabs: 4 },
      { opener: "aside > div:last-child button", dialog: "Add a job", opened: "Add a job", tabs: 9 },
    ];
    for (const c of cases) {
      await driver.findElement(By.css(c.opener)).click();
      await driver.wait(async () => (await count(driver, `[role=dialog][aria-label='${c.dialog}']`)) === 1, 15000, `${c.dialog} opens`);
      await driver.wait(async () => (await focus()) === `in ${c.dialog}`, 15000, `the focus moves into ${c.dialog}`);
      // Tab and Shift+Tab cycle inside, more times than there are controls.
      for (let i = 0; i < c.tabs; i++) {
        await press(driver, Key.TAB);
        assert.equal(await focus(), `in ${c.dialog}`, `Tab ${i + 1} in ${c.dialog}`);
      }
      await driver.actions().keyDown(Key.SHIFT).sendKeys(Key.TAB).keyUp(Key.SHIFT).perform();
      assert.equal(await focus(), `in ${c.dialog}`, `Shift+Tab in ${c.dialog}`);
      // Escape closes from whatever inside has the focus, a button as well as a field.
      await press(driver, Key.ESCAPE);
      await driver.wait(async () => (await count(driver, `[aria-label='${c.dialog}']`)) === 0, 15000, `Escape closes ${c.dialog}`);
      assert.equal(await focus(), c.opened, `the focus is back on what opened ${c.dialog}`);
    }
    // Escape from the sheet's Cancel button.
    await chord(driver, "n");
    await driver.wait(async () => (await focus()) === "in Add a job", 15000);
    await driver.executeScript(`[...document.querySelectorAll("[aria-label='Add a job'] button")].find((b) => b.innerText === "Cancel").focus()`);
    await press(driver, Key.ESCAPE);
    await driver.wait(async () => (await count(driver, "[aria-label='Add a job']")) === 0, 15000, "Escape on Cancel closes the sheet");
  });

  test("the dark scheme applies the dark tokens", async () => {
    const { driver } = session;
    await driver.executeScript(`document.documentElement.classList.add("dark")`);
    const background = await driver.executeScript(`return getComputedStyle(document.querySelector("main")).backgroundColor`);
    assert.equal(background, "rgb(28, 28, 30)");
    await session.screenshot("discover-dark.png");
    // Each layer is photographed once it has come to rest, and is gone before the next opens.
    for (const [key, dialog, name] of [
      ["k", "Command menu", "command-menu-dark.png"],
      ["n", "Add a job", "add-job-dark.png"],
    ]) {
      await chord(driver, key);
      await driver.wait(async () => (await count(driver, `[role=dialog][aria-label='${dialog}']`)) === 1, 15000, `${dialog} opens`);
      await atRest(driver, `[role=dialog][aria-label='${dialog}']`);
      await session.screenshot(name);
      await press(driver, Key.ESCAPE);
      await driver.wait(async () => (await count(driver, `[aria-label='${dialog}']`)) === 0, 15000, `Escape closes ${dialog}`);
    }
    await driver.executeScript(`document.documentElement.classList.remove("dark")`);
    assert.deepEqual(await session.consoleProblems(), []);
  });
});

// Waits until the element of `css` is wholly opaque and stands still from one frame to the next: the
// layers open with a spring the script drives, which the page's list of running animations leaves out.
function atRest(driver, css) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const element = document.querySelector(arguments[0]);
     const look = () => {
       let opacity = 1;
       for (let each = element; each; each = each.parentElement) opacity *= Number(getComputedStyle(each).opacity);
       const box = element.getBoundingClientRect();
       return [opacity, box.x, box.y, box.width, box.height].join(" ");
     };
     let last = look();
     const next = () => requestAnimationFrame(() => {
       const now = look();
       if (now === last && now.startsWith("1 ")) done();
       else (last = now), next();
     });
     next();`,
    css,
  );
}

// Types into the command menu's input, finding it afresh when the menu drew it again in between.
async function typeIntoMenu(driver, By, until, keys) {
  for (let attempt = 0; ; attempt++) {
    try {
      const input = await driver.wait(until.elementLocated(By.css("[aria-label='Command menu'] input")), 15000);
      await input.sendKeys(keys);
      return;
    } catch (error) {
      if (error?.name !== "StaleElementReferenceError" || attempt >= 4) throw error;
    }
  }
}
