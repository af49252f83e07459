// Accessibility checks with axe-core, injected into the page by the test: the engine runs inside the
// window's own page and reports what fails the WCAG rules it knows.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const engine = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

/** The impacts a change must never bring: each one stops someone from using the page. */
const BLOCKING = ["serious", "critical"];

/**
 * Moderate findings that are accepted, by rule, each with the reason. Every other moderate finding
 * fails like a serious one; minor findings are reported and fail nothing.
 */
export const ACCEPTED_MODERATE = new Map([]);

/**
 * Every violation on the page as it stands, of every impact, each with its rule, its impact, what it
 * asks and the elements that fail it (their selector and axe's summary).
 */
export async function axeViolations(driver) {
  await driver.executeScript(`if (!window.axe) { ${engine}\n }`);
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     axe.run(document, { resultTypes: ["violations"] }).then(
       (result) => done({ violations: result.violations
         .map((violation) => ({ rule: violation.id, impact: violation.impact, help: violation.help,
           nodes: violation.nodes.slice(0, 8).map((node) => ({ target: node.target.join(" "), summary: node.failureSummary })) })) }),
       (error) => done({ error: String(error) }));`,
  );
  if (outcome.error) throw new Error(`axe did not run: ${outcome.error}`);
  return outcome.violations;
}

/**
 * Lets transitions end and two frames pass, so that axe reads the page at rest: a colour on its way
 * from one scheme to the other fails the contrast check for what it is not.
 */
export function settle(driver) {
  return driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
    Promise.race([Promise.all(document.getAnimations().map((a) => a.finished.catch(() => {}))), new Promise((r) => setTimeout(r, 1000))])
      .then(() => requestAnimationFrame(() => requestAnimationFrame(() => done())));`);
}

/** Whether a violation fails the check: serious and critical ones, and moderate ones not accepted. */
export function failsCheck(violation) {
  if (BLOCKING.includes(violation.impact)) return true;
  return violation.impact === "moderate" && !ACCEPTED_MODERATE.has(violation.rule);
}
