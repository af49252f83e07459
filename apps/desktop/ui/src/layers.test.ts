// The page's modules stand on floors, and imports only go down or stay on the same floor: the transport,
// the command map and the kit at the bottom, then what several views share, then the views, then the
// shell that shows them, then the entry point. A view imports no other view either, so each one can be
// read, changed and loaded on its own. These tests read every source file and hold the tree to that.
import { describe, expect, test } from "vitest";

const FLOORS: Record<string, number> = { api: 0, kit: 0, test: 0, shared: 1, views: 2, shell: 3, "main.tsx": 4 };

/** A module's room: its top folder under src/, and for a view the view's own folder. */
function roomOf(path: string): { floor: number; room: string } {
  const parts = path.replace(/^\.\//, "").split("/");
  const top = parts[0];
  if (!(top in FLOORS)) throw new Error(`${path} is in no known folder of the page`);
  return { floor: FLOORS[top], room: top === "views" ? `views/${parts[1]}` : top };
}

/** The relative modules a source imports, statically, dynamically or by re-export, resolved from src/. */
function importsOf(path: string, text: string): string[] {
  const found: string[] = [];
  const pattern = /(?:\bfrom\s*|\bimport\s*\(\s*|^\s*import\s+)["'](\.{1,2}\/[^"']+)["']/gm;
  for (const match of text.matchAll(pattern)) {
    const parts = path.replace(/^\.\//, "").split("/").slice(0, -1);
    for (const step of match[1].split("/")) {
      if (step === "..") parts.pop();
      else if (step !== ".") parts.push(step);
    }
    found.push(parts.join("/"));
  }
  return found;
}

/** Each import of `path` that climbs a floor or reaches into another view, as "from -> to". */
function wrongWay(path: string, text: string): string[] {
  const from = roomOf(path);
  return importsOf(path, text)
    .filter((target) => {
      const to = roomOf(target);
      const intoAnotherView = from.room.startsWith("views/") && to.room.startsWith("views/") && to.room !== from.room;
      return to.floor > from.floor || intoAnotherView;
    })
    .map((target) => `${path.replace(/^\.\//, "")} -> ${target}`);
}

describe("the direction of the page's imports", () => {
  test.each<[string, string, string, string[]]>([
    [
      "a view imports the kit, the api and the shared modules",
      "views/pipeline/Pipeline.tsx",
      'import { cx } from "../../kit/widgets";\n' +
        'import { api } from "../../api/commands";\n' +
        'import { showError } from "../../shared/toasts";',
      [],
    ],
    [
      "a view imports its own files",
      "views/documents/LetterEditor.tsx",
      'import { usePreview } from "./usePreview";',
      [],
    ],
    [
      "the shell loads a view when first shown",
      "shell/App.tsx",
      'const Pipeline = lazyNamed(() => import("../views/pipeline/Pipeline"), "Pipeline");',
      [],
    ],
    [
      "a view imports the shell",
      "views/discover/Discover.tsx",
      'import { Sidebar } from "../../shell/Sidebar";',
      ["views/discover/Discover.tsx -> shell/Sidebar"],
    ],
    [
      "a view imports another view",
      "views/discover/JobDetail.tsx",
      'import { board } from "../pipeline/board";',
      ["views/discover/JobDetail.tsx -> views/pipeline/board"],
    ],
    [
      "a shared module re-exports from a view",
      "shared/toasts.ts",
      'export { x } from "../views/settings/settings";',
      ["shared/toasts.ts -> views/settings/settings"],
    ],
    [
      "the kit loads the shell",
      "kit/modal.ts",
      'const { App } = await import("../shell/App");',
      ["kit/modal.ts -> shell/App"],
    ],
    [
      "the api imports a shared module for its side effects",
      "api/queries.ts",
      'import "../shared/views";',
      ["api/queries.ts -> shared/views"],
    ],
  ])("%s", (_, path, text, expected) => {
    expect(wrongWay(path, text)).toEqual(expected);
  });

  test("no module of the page imports upwards or into another view", () => {
    const sources = import.meta.glob<string>(["./*/**/*.ts", "./*/**/*.tsx", "./main.tsx"], {
      query: "?raw",
      import: "default",
      eager: true,
    });
    const paths = Object.keys(sources);
    // The glob must have found the tree, or the check below proves nothing.
    const landmarks = ["./main.tsx", "./shell/App.tsx", "./shared/views.ts", "./api/queries.ts"];
    expect(paths).toEqual(expect.arrayContaining(landmarks));
    expect(paths.flatMap((path) => importsOf(path, sources[path])).length).toBeGreaterThan(100);
    expect(paths.flatMap((path) => wrongWay(path, sources[path]))).toEqual([]);
  });
});
