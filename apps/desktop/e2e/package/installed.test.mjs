// The program as its package installs it (KESTRUNE_PROGRAM names bin/kestrune of an unpacked package,
// run from a folder the build tree knows nothing of, with a fresh home): it renders and exports a resume
// with the typesetter and fonts it ships and reads it back with the PDF reader it ships, its window
// carries the class its desktop entry names, and without its typesetter or its fonts it still starts
// and names what is missing and where.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, renameSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { janeDoe, pdfText } from "../fixtures.mjs";
import { invoke, startProgram } from "../support.mjs";

const program = process.env.KESTRUNE_PROGRAM;
const prefix = path.dirname(path.dirname(program));
const typesetter = path.join(prefix, "lib", "kestrune", "typst");
const fonts = path.join(prefix, "share", "kestrune", "fonts");
const scratch = mkdtempSync(path.join(tmpdir(), "kestrune-installed-"));
process.on("exit", () => rmSync(scratch, { recursive: true, force: true }));

function ok(answer) {
  assert.equal(answer.ok, true, answer.error);
  return answer.value;
}

// Runs `body` with the program started afresh, with a store of its own holding Jane Doe's profile; the
// program is stopped however the body ends.
async function withProgram(name, body) {
  const session = await startProgram({ env: { XDG_DATA_HOME: path.join(scratch, name) } });
  try {
    ok(await invoke(session.driver, "save_profile", { profile: janeDoe }));
    await body(session.driver);
  } finally {
    await session.stop();
  }
}

// The WM_CLASS of the program's own window: of the display's windows named "Kestrune", the one whose
// process runs this program (other programs may share the virtual display).
function windowClass() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  for (const [, id] of tree.matchAll(/^\s*(0x[0-9a-f]+) "Kestrune"/gm)) {
    const properties = execFileSync("xprop", ["-id", id, "_NET_WM_PID", "WM_CLASS"], { encoding: "utf8" });
    const pid = properties.match(/_NET_WM_PID\(CARDINAL\) = (\d+)/)?.[1];
    let executable;
    try {
      executable = pid && readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (executable === program) return properties.match(/WM_CLASS\(STRING\) = (.*)/)?.[1];
  }
  return undefined;
}

describe("the unpacked package", () => {
  test("renders and exports a resume in the fonts it ships, in a window its desktop entry names", async () => {
    await withProgram("full", async (driver) => {
      const { doc } = ok(await invoke(driver, "resume_load", {}));
      const rendered = ok(await invoke(driver, "resume_render", { doc, template: "clean" }));
      // The preview's page image is drawn by the PDF engine the package ships as a private library, so
      // the answer needs no SVG page beside it.
      assert.equal(rendered.images.length, 1);
      assert.deepEqual(rendered.pages, []);

      const file = path.join(scratch, "Jane Doe resume.pdf");
      ok(await invoke(driver, "resume_export", { req: { doc, template: "clean", path: file } }));
      assert.match(pdfText(file), /Jane Doe/);
      // pdffonts: a header of two lines, then one line per font; "emb" is the fifth column from the end.
      const fontLines = execFileSync("pdffonts", [file], { encoding: "utf8" }).trim().split("\n").slice(2);
      const faces = fontLines.map((line) => ({ name: line.split(/\s+/)[0], embedded: line.split(/\s+/).at(-5) }));
      assert.ok(faces.some((face) => /^[A-Z]{6}\+Inter/.test(face.name)), JSON.stringify(faces));
      assert.deepEqual(faces.filter((face) => face.embedded !== "yes"), []);
      // The PDF reader it ships reads the resume back: the import gets as far as the AI settings.
      assert.deepEqual(await invoke(driver, "import_resume", { path: file }), {
        ok: false,
        error: "Choose an AI provider in Settings first.",
      });

      const entry = readFileSync(path.join(prefix, "share", "applications", "app.kestrune.desktop.desktop"), "utf8");
      const startupClass = entry.match(/^StartupWMClass=(.*)$/m)[1];
      assert.equal(windowClass(), `"${startupClass}", "${startupClass}"`);
    });
  });

  test("without its typesetter or its fonts it starts, and a render names what is missing", async () => {
    const cases = [
      { moved: typesetter, message: `couldn't start the typesetter: ${typesetter} is missing` },
      { moved: fonts, message: `couldn't start the typesetter: the built-in fonts are missing from ${fonts}` },
    ];
    for (const [index, { moved, message }] of cases.entries()) {
      renameSync(moved, `${moved}.away`);
      try {
        await withProgram(`missing-${index}`, async (driver) => {
          const { doc } = ok(await invoke(driver, "resume_load", {}));
          assert.deepEqual(await invoke(driver, "resume_render", { doc, template: "clean" }), { ok: false, error: message });
          // The program keeps answering.
          assert.equal(ok(await invoke(driver, "resume_load", {})).doc.name, janeDoe.name);
        });
      } finally {
        renameSync(`${moved}.away`, moved);
      }
    }
    assert.deepEqual(readdirSync(fonts).sort(), ["Inter-Bold.otf", "Inter-Italic.otf", "Inter-Medium.otf", "Inter-Regular.otf", "Inter-SemiBold.otf"]);
  });
});
