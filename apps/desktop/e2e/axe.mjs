// Accessibility checks with axe-core, injected into the page by the test: the engine runs inside the
// window's own page and reports what fails the WCAG rules it knows.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const engine = readFileSync(require.resolve("axe-core/axe.min.js"), "utf8");

/** The impacts a change must never bring: each one stops someone from using the page. */
const BLOCKING = ["serious", "critical"];

/**
 * The serious and critical violations on the page as it stands, each with its rule, what it asks and
 * the elements that fail it (their selector and axe's summary).
 */
export async function axeViolations(driver) {
  await driver.executeScript(`if (!window.axe) { ${engine}\n }`);
  const outcome = await driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     axe.run(document, { resultTypes: ["violations"] }).then(
       (result) => done({ violations: result.violations
         .filter((violation) => arguments[0].includes(violation.impact))
         .map((violation) => ({ rule: violation.id, impact: violation.impact, help: violation.help,
           nodes: violation.nodes.slice(0, 8).map((node) => ({ target: node.target.join(" "), summary: node.failureSummary })) })) }),
       (error) => done({ error: String(error) }));`,
    BLOCKING,
  );
  if (outcome.error) throw new Error(`axe did not run: ${outcome.error}`);
  return outcome.violations;
}
