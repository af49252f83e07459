import { describe, expect, test, vi } from "vitest";

import { foundJobsText, scanToast } from "./scanText";
import { capFor, discoverHint, isMacPlatform, isSaveChord, matchDiscoverKey, matchShellShortcut, SHELL_SHORTCUTS, shortcutFor } from "./shortcuts";
import { showError, showScanToast } from "./toasts";
import { VIEWS } from "./views";

// The toast library as the toasts reach it: each call in the order it arrives, with its kind.
const raised = vi.hoisted(() => [] as [string, string][]);
vi.mock("sonner", () => {
  const toast = Object.assign((title: string) => raised.push(["plain", title]), {
    error: (title: string) => raised.push(["error", title]),
    success: (title: string) => raised.push(["success", title]),
  });
  return { toast };
});

describe("the window-wide shortcuts", () => {
  test.each([
    [{ key: "k", ctrlKey: true }, { type: "toggle-menu" }],
    [{ key: "K", ctrlKey: true }, { type: "toggle-menu" }],
    [{ key: "k", metaKey: true }, { type: "toggle-menu" }],
    [{ key: "n", ctrlKey: true }, { type: "add-job" }],
    [{ key: "N", metaKey: true }, { type: "add-job" }],
    [{ key: ",", ctrlKey: true }, { type: "go", view: "settings" }],
    [{ key: "1", ctrlKey: true }, { type: "go", view: "discover" }],
    [{ key: "2", ctrlKey: true }, { type: "go", view: "pipeline" }],
    [{ key: "3", metaKey: true }, { type: "go", view: "documents" }],
    [{ key: "4", ctrlKey: true }, { type: "go", view: "companies" }],
    [{ key: "5", ctrlKey: true }, { type: "go", view: "profile" }],
    [{ key: "6", ctrlKey: true }, { type: "go", view: "settings" }],
    [{ key: "7", ctrlKey: true }, undefined],
    [{ key: "k" }, undefined],
    [{ key: "1" }, undefined],
    [{ key: "k", ctrlKey: true, altKey: true }, undefined],
    [{ key: "j", ctrlKey: true }, undefined],
  ])("%j runs %j", (event, action) => {
    expect(matchShellShortcut(event)?.action).toEqual(action);
  });

  test("the number shortcuts follow the sidebar's order", () => {
    const numbered = SHELL_SHORTCUTS.filter((shortcut) => /^\d$/.test(shortcut.key));
    expect(numbered.map((shortcut) => shortcut.action)).toEqual(VIEWS.map((view) => ({ type: "go", view: view.key })));
    expect(VIEWS.map((view) => view.label)).toEqual(["Discover", "Pipeline", "Documents", "Companies", "Profile", "Settings"]);
    expect(VIEWS.map((view) => view.menuDetail)).toEqual([
      undefined,
      undefined,
      "Resume and cover letters",
      undefined,
      undefined,
      undefined,
    ]);
  });

  test("key caps come from the same table, with the key the platform uses", () => {
    const cases: [Parameters<typeof capFor>[0], string, string][] = [
      [{ type: "toggle-menu" }, "⌘K", "Ctrl+K"],
      [{ type: "add-job" }, "⌘N", "Ctrl+N"],
      [{ type: "go", view: "pipeline" }, "⌘2", "Ctrl+2"],
      [{ type: "go", view: "settings" }, "⌘,", "Ctrl+,"],
    ];
    for (const [action, mac, other] of cases) {
      expect(capFor(action, true)).toBe(mac);
      expect(capFor(action, false)).toBe(other);
    }
    // The sidebar names the same shortcuts to assistive technology.
    expect(shortcutFor({ type: "go", view: "pipeline" }, false)).toBe("Control+2");
    expect(shortcutFor({ type: "go", view: "pipeline" }, true)).toBe("Meta+2");
    expect(isMacPlatform("MacIntel")).toBe(true);
    expect(isMacPlatform("Linux x86_64")).toBe(false);
  });

  test.each([
    [{ key: "Enter", ctrlKey: true }, true],
    [{ key: "Enter", metaKey: true }, true],
    [{ key: "Enter" }, false],
    [{ key: "Enter", ctrlKey: true, altKey: true }, false],
  ])("%j saves the sheet: %s", (event, saves) => {
    expect(isSaveChord(event)).toBe(saves);
  });
});

describe("Discover's triage keys", () => {
  const body = { tagName: "BODY" };
  test.each([
    [{ key: "j" }, body, "down"],
    [{ key: "ArrowDown" }, body, "down"],
    [{ key: "k" }, body, "up"],
    [{ key: "ArrowUp" }, body, "up"],
    [{ key: "s" }, body, "save"],
    [{ key: "x" }, body, "skip"],
    [{ key: "x" }, { tagName: "BUTTON" }, "skip"],
    [{ key: "q" }, body, undefined],
    // While typing, and with a modifier, the keys are the field's or the shell's.
    [{ key: "s" }, { tagName: "INPUT" }, undefined],
    [{ key: "j" }, { tagName: "textarea" }, undefined],
    [{ key: "x" }, { tagName: "DIV", isContentEditable: true }, undefined],
    [{ key: "k", ctrlKey: true }, body, undefined],
    [{ key: "s", metaKey: true }, body, undefined],
    [{ key: "j", altKey: true }, body, undefined],
  ])("%j on %j is %s", (event, target, action) => {
    expect(matchDiscoverKey(event, target)).toBe(action);
  });

  test("the list's hint names the keys", () => {
    expect(discoverHint()).toBe("J and K to move, S to save, X to skip");
  });
});

describe("scan toasts", () => {
  test.each([
    [0, "No new jobs since the last check"],
    [1, "Found 1 new job"],
    [12, "Found 12 new jobs"],
  ])("%i new jobs read %j", (count, text) => {
    expect(foundJobsText(count)).toBe(text);
  });

  test.each([
    [{ boards: 0, fetched: 0, new_jobs: 0, errors: 0 }, {
      kind: "plain",
      title: "Pick some companies to follow first",
      description: "Open Companies to choose where Kestrune looks.",
      place: "companies",
    }],
    [{ boards: 3, fetched: 10, new_jobs: 2, errors: 0 }, {
      kind: "success",
      title: "Found 2 new jobs",
      description: undefined,
      place: undefined,
    }],
    [{ boards: 3, fetched: 0, new_jobs: 0, errors: 1 }, {
      kind: "success",
      title: "No new jobs since the last check",
      description: "1 company couldn't be reached. See Companies for details.",
      place: "companies",
    }],
    [{ boards: 3, fetched: 4, new_jobs: 1, errors: 2 }, {
      kind: "success",
      title: "Found 1 new job",
      description: "2 companies couldn't be reached. See Companies for details.",
      place: "companies",
    }],
    // No board answered: not a quiet "no new jobs", but a failure that says how many and where to look.
    [{ boards: 3, fetched: 0, new_jobs: 0, errors: 3 }, {
      kind: "error",
      title: "3 companies couldn't be reached",
      description: "See Companies for details.",
      place: "companies",
    }],
    [{ boards: 1, fetched: 0, new_jobs: 0, errors: 1 }, {
      kind: "error",
      title: "1 company couldn't be reached",
      description: "See Companies for details.",
      place: "companies",
    }],
  ])("%j shows %j", (summary, shown) => {
    expect(scanToast(summary)).toEqual(shown);
  });
});

describe("toasts raised while the toast library loads", () => {
  test("each reaches the library in its kind and in the order raised", async () => {
    raised.length = 0;
    showError(new Error("the store is locked"));
    showScanToast({ kind: "success", title: "Found 2 new jobs" });
    showScanToast({ kind: "plain", title: "No new jobs" });
    showError("HTTP 500");
    await vi.waitFor(() => expect(raised).toHaveLength(4));
    expect(raised).toEqual([
      ["error", "the store is locked"],
      ["success", "Found 2 new jobs"],
      ["plain", "No new jobs"],
      ["error", "HTTP 500"],
    ]);
  });
});
