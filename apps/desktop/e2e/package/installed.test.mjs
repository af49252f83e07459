// The program as its package installs it (KESTRUNE_PROGRAM names bin/kestrune of an unpacked package,
// run from a folder the build tree knows nothing of, with a fresh home): it renders and exports a resume
// with the typesetter and fonts it ships and reads it back with the PDF reader it ships, its window
// carries the class its desktop entry names and the icons it installs, and without its typesetter or
// its fonts it still starts and names what is missing and where. Its window shows Inter, from the faces
// it ships, where the system's font configuration has no Inter; it fits a 1366 x 768 screen; and the
// store it creates is its user's alone whatever the umask, while what it exports keeps the umask.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, readlinkSync, renameSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { describe, test } from "node:test";
import assert from "node:assert/strict";

import { janeDoe, pdfText } from "../fixtures.mjs";
import { addJobPlacement, virtualScreen } from "../screen.mjs";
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
async function withProgram(name, body, env = {}) {
  const session = await startProgram({ env: { XDG_DATA_HOME: path.join(scratch, name), ...env } });
  try {
    ok(await invoke(session.driver, "save_profile", { profile: janeDoe }));
    await body(session.driver, session);
  } finally {
    await session.stop();
  }
}

// The properties `names` of the program's own window, as xprop prints them: of the display's windows
// named "Kestrune", the one whose process runs this program (other programs may share the virtual
// display).
function ownWindowProperties(...names) {
  const tree = execFileSync("xwininfo", ["-root", "-tree"], { encoding: "utf8" });
  for (const [, id] of tree.matchAll(/^\s*(0x[0-9a-f]+) "Kestrune"/gm)) {
    const pid = execFileSync("xprop", ["-id", id, "_NET_WM_PID"], { encoding: "utf8" }).match(/= (\d+)/)?.[1];
    let executable;
    try {
      executable = pid && readlinkSync(`/proc/${pid}/exe`);
    } catch {
      continue;
    }
    if (executable === program) return execFileSync("xprop", ["-len", "100000000", "-id", id, ...names], { encoding: "utf8" });
  }
  return "";
}

describe("the unpacked package", () => {
  test("renders and exports a resume in the fonts it ships, in a window its desktop entry names, with the icons it installs", async () => {
    await withProgram("full", async (driver) => {
      const { doc } = ok(await invoke(driver, "resume_load", {}));
      const rendered = ok(await invoke(driver, "resume_render", { doc, template: "clean" }));
      assert.equal(rendered.pages.length, 1);
      assert.match(rendered.pages[0], /^<svg/);
      // The preview's page image is drawn by the PDF engine the package ships as a private library.
      assert.equal(rendered.images.length, 1);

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
        kind: "ai_settings",
      });

      const entry = readFileSync(path.join(prefix, "share", "applications", "app.kestrune.desktop.desktop"), "utf8");
      const startupClass = entry.match(/^StartupWMClass=(.*)$/m)[1];
      assert.equal(ownWindowProperties("WM_CLASS").match(/WM_CLASS\(STRING\) = (.*)/)?.[1], `"${startupClass}", "${startupClass}"`);
      // Its icons are the ones the package installed, at each size up to 256 pixels.
      const icons = [...ownWindowProperties("_NET_WM_ICON").matchAll(/Icon \((\d+) x \1\)/g)].map(([, size]) => Number(size));
      assert.deepEqual(icons, [16, 24, 32, 48, 64, 128, 256]);
    });
  });

  test("keeps the store its user's alone whatever the umask, and exports with the umask", async () => {
    const previous = process.umask(0o002);
    try {
      await withProgram("modes", async (driver) => {
        const data = path.join(scratch, "modes", "app.kestrune.desktop");
        const mode = (file) => (statSync(file).mode & 0o7777).toString(8);
        assert.equal(mode(data), "700");
        for (const file of ["kestrune.db", "kestrune.db-wal", "kestrune.db-shm"]) assert.equal(mode(path.join(data, file)), "600", file);
        const { doc } = ok(await invoke(driver, "resume_load", {}));
        const exported = path.join(scratch, "modes-export.pdf");
        ok(await invoke(driver, "resume_export", { req: { doc, template: "clean", path: exported } }));
        assert.equal(mode(exported), "664");
      });
    } finally {
      process.umask(previous);
    }
  });

  test("shows Inter from its own faces where fontconfig has none, on a 1366 x 768 screen", async () => {
    // A font configuration that sees the system's DejaVu faces and not its fonts-inter.
    const fontconfig = path.join(scratch, "fonts.conf");
    writeFileSync(
      fontconfig,
      `<?xml version="1.0"?>\n<fontconfig>\n  <dir>/usr/share/fonts/truetype/dejavu</dir>\n  <cachedir>${scratch}/fontconfig</cachedir>\n</fontconfig>\n`,
    );
    const reference = readFileSync(path.join(fonts, "Inter-Regular.otf")).toString("base64");
    const screen = await virtualScreen(1366, 768);
    try {
      await withProgram(
        "fonts",
        async (driver, session) => {
          const { box, window } = await addJobPlacement(driver, session.By, session.until);
          assert.ok(window.y + window.height <= 768 && box.bottom <= box.innerHeight, JSON.stringify({ box, window }));
          const seen = await driver.executeAsyncScript(
            `const done = arguments[arguments.length - 1];
            (async () => {
              await document.fonts.ready;
              // What fontconfig offers under the name: nothing, if the system's Inter is out of reach.
              let system = true;
              try { await new FontFace("SystemInter", "local('Inter'), local('Inter Regular')").load(); } catch { system = false; }
              const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
              const inter = new FontFace("InterReference", bytes.buffer);
              await inter.load();
              document.fonts.add(inter);
              const context = document.createElement("canvas").getContext("2d");
              const width = (font) => { context.font = font; return context.measureText("Kestrune keeps every posting once, 1366 x 768").width; };
              // The page's own faces, under their own family name, stand in for the system's Inter.
              const faces = [...document.fonts].filter((face) => face.family.replace(/"/g, "") === "Kestrune Inter" && face.status === "loaded");
              const family = getComputedStyle(document.querySelector("aside")).fontFamily;
              done({
                system,
                family,
                loaded: faces.map((face) => face.weight + " " + face.style).sort(),
                page: width(\`16px \${family}\`),
                reference: width("16px InterReference"),
                fallback: width("16px sans-serif"),
              });
            })().catch((error) => done({ error: String(error) }));`,
            reference,
          );
          assert.equal(seen.system, false, "the system's Inter is out of fontconfig's reach");
          assert.match(seen.family, /^Inter\b/);
          assert.ok(seen.loaded.includes("400 normal"), JSON.stringify(seen));
          assert.ok(Math.abs(seen.page - seen.reference) < 0.01, JSON.stringify(seen));
          assert.ok(Math.abs(seen.page - seen.fallback) > 1, JSON.stringify(seen));
          const shot = await session.screenshot("installed-1366x768.png");
          assert.ok(statSync(shot).size > 0);
        },
        { DISPLAY: screen.display, FONTCONFIG_FILE: fontconfig },
      );
    } finally {
      screen.stop();
    }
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
