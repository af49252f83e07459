// Reading and driving the page without holding element handles across its redraws. React may replace
// any element between two WebDriver commands, and a handle to the old one then fails as stale. So
// values and counts are read inside the page in one script, and an element is looked up afresh right
// before each interaction.
import { By } from "selenium-webdriver";

/** The text of the first element matching `css`, or null when there is none. */
export function text(driver, css) {
  return driver.executeScript(`return document.querySelector(arguments[0])?.textContent ?? null`, css);
}

/**
 * The rendered text (innerText, trimmed) of the first element matching `css`, one line per line break,
 * or null when there is none. Releases of the engine part paragraphs by one line break or by two (the
 * blank line the standard now asks for), so runs of them read as one.
 */
export function shownText(driver, css) {
  return driver.executeScript(`return document.querySelector(arguments[0])?.innerText.trim().replace(/\\n{2,}/g, "\\n") ?? null`, css);
}

/** The current value of a field, or null when there is none. */
export function value(driver, css) {
  return driver.executeScript(`return document.querySelector(arguments[0])?.value ?? null`, css);
}

/** An attribute of the first element matching `css`, or null when it or the element is missing. */
export function attribute(driver, css, name) {
  return driver.executeScript(`return document.querySelector(arguments[0])?.getAttribute(arguments[1]) ?? null`, css, name);
}

/** Whether the first element matching `css` exists and is not disabled. */
export function enabled(driver, css) {
  return driver.executeScript(
    `const element = document.querySelector(arguments[0]);
     return element !== null && !element.disabled;`,
    css,
  );
}

/** How many elements match `css`. */
export function count(driver, css) {
  return driver.executeScript(`return document.querySelectorAll(arguments[0]).length`, css);
}

/** Waits until `condition` holds; a timeout names what was awaited. */
export function waitUntil(driver, condition, what, timeout = 10000) {
  return driver.wait(async () => Boolean(await condition()), timeout, `waited ${timeout} ms for ${what}`);
}

/** Waits until an element matches `css`. */
export function waitFor(driver, css, what = css, timeout = 10000) {
  return waitUntil(driver, async () => (await count(driver, css)) > 0, what, timeout);
}

const locator = (target) => (typeof target === "string" ? By.css(target) : target);

// Runs one interaction on an element found just before it. A stale reference fails before the command
// acts, so when the page redrew the element in between, finding it again and repeating is safe.
async function withFresh(driver, target, act) {
  for (let attempt = 0; ; attempt++) {
    const element = await driver.wait(
      async () => {
        try {
          return (await driver.findElements(locator(target)))[0] ?? null;
        } catch (error) {
          // The page redrew the match while its handle was made: look again.
          if (error?.name === "StaleElementReferenceError") return null;
          throw error;
        }
      },
      10000,
      `waited for ${target} to act on it`,
    );
    try {
      return await act(element);
    } catch (error) {
      if (attempt >= 4) throw error;
      // A click that something lies over (a toast on its way out) does nothing either: try it again
      // once that has had a moment to go.
      if (error?.name === "ElementClickInterceptedError") await new Promise((resolve) => setTimeout(resolve, 500));
      else if (error?.name !== "StaleElementReferenceError") throw error;
    }
  }
}

/** Clicks the element matching `target` (a CSS selector or a locator). */
export function click(driver, target) {
  return withFresh(driver, target, (element) => element.click());
}

/** Clicks the element matching the CSS selector once it is there and enabled. */
export async function press(driver, css, timeout = 15000) {
  await waitUntil(driver, () => enabled(driver, css), `${css} to be enabled`, timeout);
  await click(driver, css);
}

/** Types keys into the element matching `target` (a CSS selector or a locator). */
export function type(driver, target, ...keys) {
  return withFresh(driver, target, (element) => element.sendKeys(...keys));
}

/** Clears the field matching `target`. */
export function clear(driver, target) {
  return withFresh(driver, target, (element) => element.clear());
}

/** A button by its visible label. */
export function button(label) {
  return By.xpath(`//button[normalize-space()=${JSON.stringify(label)}]`);
}

/**
 * Times a command's round trip inside the page, through the bridge and the parse of its answer, as the
 * views see it: the WebDriver transfer of a large answer back to the test would swamp the figure.
 * Answers the median of `rounds` calls in milliseconds and the size of the answer's JSON in bytes.
 */
export async function timeCommand(driver, name, args, rounds = 3) {
  return driver.executeAsyncScript(
    `const [name, args, rounds, done] = arguments;
     (async () => {
       const times = [];
       let size = 0;
       for (let round = 0; round < rounds; round++) {
         const started = performance.now();
         const value = await window.__KESTRUNE_BRIDGE__.invoke(name, args);
         times.push(performance.now() - started);
         size = JSON.stringify(value).length;
       }
       times.sort((a, b) => a - b);
       return { ms: times[Math.floor(times.length / 2)], bytes: size };
     })().then(done, (error) => done({ error: String(error) }));`,
    name,
    args,
    rounds,
  );
}

/**
 * Drags the pipeline card of job `id` onto the column of `status`: presses on it, moves past the 4 px
 * threshold in small steps and releases over the column.
 */
export async function dragCard(driver, id, status) {
  // The board scrolls sideways: bring the card's column to the middle, so the columns beside it are in
  // view and the pointer stays clear of the edges, where the board would scroll itself while dragging.
  // Two frames first: a board that has just opened puts itself back at its first stage on the next frame.
  await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     requestAnimationFrame(() => requestAnimationFrame(() => {
       document.querySelector("[data-card='${id}']").closest("[data-column]").scrollIntoView({ inline: "center", block: "nearest" });
       done();
     }));`,
  );
  const card = await driver.findElement(By.css(`[data-card='${id}']`));
  const column = await driver.findElement(By.css(`[data-column=${status}]`));
  const actions = driver.actions({ async: true });
  await actions
    .move({ origin: card })
    .press()
    .move({ origin: card, x: 3, y: 0 })
    .move({ origin: card, x: 8, y: 2 })
    .move({ origin: card, x: 20, y: 4 })
    .move({ origin: column, duration: 150 })
    .move({ origin: column, x: 2, y: 2 })
    .release()
    .perform();
}

/**
 * How far a job detail's score ring and dimension bars are drawn once their growth has ended: the arc's
 * length in percent of its track, and each bar's width in percent of its own.
 */
export function drawnScores(driver, detail) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const detail = document.querySelector(arguments[0]);
     const [track, arc] = [...detail.querySelectorAll("[data-score-ring] circle")].slice(-2);
     const bars = [...detail.querySelectorAll("[data-dimension] [style*=width]")];
     const dash = (circle) => parseFloat(getComputedStyle(circle).strokeDasharray);
     const width = (element) => element.getBoundingClientRect().width;
     const growing = [arc, ...bars].flatMap((element) => element.getAnimations()).map((animation) => animation.finished);
     Promise.all(growing).then(
       () => done({ arc: Math.round((100 * dash(arc)) / dash(track)), bars: bars.map((bar) => Math.round((100 * width(bar)) / width(bar.parentElement))) }),
       (error) => done(String(error)),
     );`,
    detail,
  );
}
