import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import type { Proposal, ResumeDoc } from "../../api/documents";
import { setTransport, type Transport } from "../../api/transport";
import type { Issue } from "../../api/types";
import { factCheckSummary } from "./DocumentWidgets";
import {
  emptyLetterText,
  emptyResumeText,
  fileNamePart,
  freshChoices,
  headerDrift,
  letterFileName,
  mergeProposal,
  PreviewScheduler,
  RENDER_DELAY_MS,
  resumeFileName,
  rewordedCount,
  roleIssues,
  showsSummaryRow,
  splitCommas,
  splitLines,
  toggleRejected,
  toggleRestored,
  withProfileHeader,
  type ReviewChoices,
} from "./logic";
import { choosePdfPath, PDF_FILTER, showExported } from "./useEditor";
import { stageStates, verdictView, areaView } from "./vocab";

const toasts = vi.hoisted(() => ({ success: vi.fn() }));
vi.mock("sonner", () => ({ toast: toasts }));

const block: Issue = { path: "x", severity: "block", message: "not in your profile" };
const warn: Issue = { path: "x", severity: "warn", message: "check this" };

function doc(overrides: Partial<ResumeDoc> = {}): ResumeDoc {
  return {
    name: "Jane Doe",
    headline: "Engineer",
    contact: ["jane@example.org"],
    summary: "Original summary",
    experience: [
      { company: "Acme", title: "Lead", location: "", start: "2020", end: "now", bullets: ["p0", "p1", "p2"] },
      { company: "Beta", title: "Dev", location: "", start: "2018", end: "2020", bullets: ["b0"] },
    ],
    education: [],
    skills: ["Go"],
    languages: [],
    paper: "a4",
    ...overrides,
  };
}

// Role 0 has three reworded bullets (the middle one blocked) and two omitted highlights; role 1 has no
// entry, so it keeps its bullets whatever the choices.
function proposal(overrides: Partial<Proposal> = {}): Proposal {
  return {
    summary_original: "Original summary",
    summary_proposed: "Proposed summary",
    summary_issues: [],
    roles: [
      {
        role_index: 0,
        company: "Acme",
        title: "Lead",
        bullets: [
          { source_index: 2, original: "o2", proposed: "p0", issues: [] },
          { source_index: 0, original: "o0", proposed: "p1", issues: [block] },
          { source_index: 1, original: "o1", proposed: "p2", issues: [warn] },
        ],
        omitted: [
          [3, "left out three"],
          [4, "left out four"],
        ],
      },
    ],
    skills_proposed: [],
    skill_issues: [],
    rationale: "",
    doc: doc(),
    ...overrides,
  };
}

function choices(rejected: string[] = [], restored: [number, number[]][] = [], useSummary = true): ReviewChoices {
  return { rejected: new Set(rejected), restored: new Map(restored), useSummary };
}

describe("merge of a tailoring proposal with the review's choices", () => {
  test.each<[string, Partial<Proposal>, ReviewChoices, string, string[]]>([
    ["every suggestion taken; the blocked one merges as its original", {}, choices(), "Proposed summary", ["p0", "o0", "p2"]],
    ["a rejected bullet keeps its original", {}, choices(["0-0"]), "Proposed summary", ["o2", "o0", "p2"]],
    ["rejecting a blocked bullet changes nothing", {}, choices(["0-1"]), "Proposed summary", ["p0", "o0", "p2"]],
    ["a key of another role does not touch this one", {}, choices(["1-0"]), "Proposed summary", ["p0", "o0", "p2"]],
    ["restored bullets follow in the order restored", {}, choices([], [[0, [4, 3]]]), "Proposed summary", ["p0", "o0", "p2", "left out four", "left out three"]],
    ["a restored index with no omitted entry adds nothing", {}, choices([], [[0, [9]]]), "Proposed summary", ["p0", "o0", "p2"]],
    ["summary turned down", {}, choices([], [], false), "Original summary", ["p0", "o0", "p2"]],
    ["an empty proposed summary keeps the original", { summary_proposed: "" }, choices(), "Original summary", ["p0", "o0", "p2"]],
    ["a blocked summary keeps the original", { summary_issues: [block] }, choices(), "Original summary", ["p0", "o0", "p2"]],
    ["a summary warning still merges the suggestion", { summary_issues: [warn] }, choices(), "Proposed summary", ["p0", "o0", "p2"]],
  ])("%s", (_, overrides, chosen, summary, bullets) => {
    const merged = mergeProposal(proposal(overrides), chosen);
    expect(merged.summary).toBe(summary);
    expect(merged.experience[0].bullets).toEqual(bullets);
    expect(merged.experience[1].bullets).toEqual(["b0"]);
    expect(merged.skills).toEqual(["Go"]);
    expect(merged.experience[0].company).toBe("Acme");
  });

  test("the choices' toggles undo themselves and keep the restore order", () => {
    let chosen = freshChoices();
    chosen = toggleRejected(chosen, "0-2");
    chosen = toggleRestored(chosen, 0, 4);
    chosen = toggleRestored(chosen, 0, 3);
    expect(mergeProposal(proposal(), chosen).experience[0].bullets).toEqual(["p0", "o0", "o1", "left out four", "left out three"]);
    chosen = toggleRejected(toggleRestored(chosen, 0, 4), "0-2");
    expect(mergeProposal(proposal(), chosen).experience[0].bullets).toEqual(["p0", "o0", "p2", "left out three"]);
  });

  test("the review counts reworded bullets and hides a summary equal to the original", () => {
    const same = proposal({
      summary_proposed: "Original summary",
      roles: [{ ...proposal().roles[0], bullets: [{ source_index: 0, original: "a", proposed: "a", issues: [] }] }],
    });
    expect(rewordedCount(proposal())).toBe(3);
    expect(rewordedCount(same)).toBe(0);
    expect(showsSummaryRow(proposal())).toBe(true);
    expect(showsSummaryRow(same)).toBe(false);
    expect(mergeProposal(same, freshChoices()).summary).toBe("Original summary");
  });
});

describe("live preview scheduling", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function deferred<T>() {
    let resolve!: (value: T) => void;
    let reject!: (error: unknown) => void;
    const promise = new Promise<T>((ok, fail) => {
      resolve = ok;
      reject = fail;
    });
    return { promise, resolve, reject };
  }

  test("quick typing sends one render, the delay after the last change", async () => {
    const render = vi.fn(async (text: string) => text.toUpperCase());
    const shown: string[] = [];
    const scheduler = new PreviewScheduler(render, (result) => shown.push(result), () => {});
    for (const text of ["a", "ab", "abc"]) {
      scheduler.change(text);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(render).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(RENDER_DELAY_MS - 100);
    expect(render.mock.calls).toEqual([["abc"]]);
    expect(shown).toEqual(["ABC"]);
  });

  test("a late answer to an earlier render is dropped, answers or failures alike", async () => {
    const answers = [deferred<string>(), deferred<string>(), deferred<string>()];
    let call = 0;
    const shown: string[] = [];
    const errors: unknown[] = [];
    const scheduler = new PreviewScheduler(
      () => answers[call++].promise,
      (result) => shown.push(result),
      (error) => errors.push(error),
    );
    scheduler.change("first");
    await vi.advanceTimersByTimeAsync(RENDER_DELAY_MS);
    scheduler.change("second");
    await vi.advanceTimersByTimeAsync(RENDER_DELAY_MS);
    answers[1].resolve("second page");
    await vi.advanceTimersByTimeAsync(0);
    answers[0].resolve("first page");
    await vi.advanceTimersByTimeAsync(0);
    expect(shown).toEqual(["second page"]);

    scheduler.change("third");
    await vi.advanceTimersByTimeAsync(RENDER_DELAY_MS);
    scheduler.change("fourth");
    answers[2].reject("typesetting failed");
    await vi.advanceTimersByTimeAsync(0);
    expect(errors).toEqual([]);
  });

  test("a current failure is reported; disposing drops what is pending", async () => {
    const errors: unknown[] = [];
    const render = vi.fn(() => Promise.reject("unknown variant `fancy`"));
    const scheduler = new PreviewScheduler(render, () => {}, (error) => errors.push(error));
    scheduler.change("x");
    await vi.advanceTimersByTimeAsync(RENDER_DELAY_MS);
    expect(errors).toEqual(["unknown variant `fancy`"]);
    scheduler.change("y");
    scheduler.dispose();
    await vi.advanceTimersByTimeAsync(RENDER_DELAY_MS * 2);
    expect(render).toHaveBeenCalledTimes(1);
  });
});

describe("default export names", () => {
  test.each<[string, string, string | null, string]>([
    ["resume with a company", "Jane Doe", "Acme", "Jane Doe - Acme.pdf"],
    ["resume without a name", "", "Acme", "Resume - Acme.pdf"],
    ["base resume", "Jane Doe", null, "Jane Doe.pdf"],
    ["separators in the name and company", "Jane/Doe", "A\\B/C", "Jane-Doe - A-B-C.pdf"],
    ["a name that escapes upwards", "../../etc/passwd", null, "..-..-etc-passwd.pdf"],
    ["control characters and line breaks", "Jane\u0000\nDoe", "Ac\u001bme\t", "Jane Doe - Ac me.pdf"],
    ["a name of only separators and spaces", " \u0007 ", "", "Resume.pdf"],
  ])("resume: %s", (_, name, company, expected) => {
    expect(resumeFileName(name, company)).toBe(expected);
  });

  test.each<[string, string | null, string]>([
    ["", "Acme", "Cover letter - Cover letter - Acme.pdf"],
    ["Jane Doe", "Acme", "Jane Doe - Cover letter - Acme.pdf"],
    ["Jane Doe", null, "Jane Doe - Cover letter.pdf"],
    ["Jane\\Doe", "Acme/EU", "Jane-Doe - Cover letter - Acme-EU.pdf"],
  ])("letter: %j at %j", (name, company, expected) => {
    expect(letterFileName(name, company)).toBe(expected);
  });

  test("no part keeps a separator or a control character", () => {
    for (let code = 0; code < 0xa0; code++) {
      const part = fileNamePart(`a${String.fromCharCode(code)}b`);
      expect(part).not.toMatch(/[/\\\u0000-\u001f\u007f-\u009f]/);
    }
  });
});

describe("fields and findings", () => {
  test("comma lists drop empty parts and trim; recipient lines keep empty lines", () => {
    expect(splitCommas(" a@b.org,, Berlin ,  ,x ")).toEqual(["a@b.org", "Berlin", "x"]);
    expect(splitCommas("")).toEqual([]);
    expect(splitLines("Acme\n\n Street ")).toEqual(["Acme", "", " Street "]);
  });

  test("a role's own findings leave its bullets' findings out", () => {
    const issue = (path: string): Issue => ({ path, severity: "warn", message: path });
    const issues = ["experience.1", "experience.1.title", "experience.1.bullets.0", "experience.10", "experience.0"].map(issue);
    expect(roleIssues(issues, 1).map((each) => each.path)).toEqual(["experience.1", "experience.1.title"]);
  });

  test("stages, verdicts and areas", () => {
    expect(stageStates(null)).toEqual(["pending", "pending", "pending"]);
    expect(stageStates("reviewing")).toEqual(["done", "running", "pending"]);
    expect(stageStates("revising")).toEqual(["done", "done", "running"]);
    expect(verdictView("maybe")).toEqual({ label: "maybe", tone: "amber" });
    expect(verdictView("needs_work")).toEqual({ label: "Needs work", tone: "coral" });
    expect(areaView("grounding")).toEqual({ label: "Facts", tone: "coral" });
    expect(areaView("style")).toEqual({ label: "style", tone: "neutral" });
  });
});

describe("the fact-check banner", () => {
  const issue = (severity: string) => ({ path: "summary", severity, message: "m" });
  test.each([
    [[], "teal", "All clear"],
    [[issue("warn")], "amber", "Every fact checks out. 1 thing is worth a second look."],
    [[issue("warn"), issue("info")], "amber", "Every fact checks out. 2 things are worth a second look."],
    [[issue("block"), issue("warn")], "coral", "1 claim isn't backed by your profile. Fix it to export."],
    [[issue("block"), issue("block")], "coral", "2 claims aren't backed by your profile. Fix them to export."],
  ])("%j is %s: %j", (issues, tone, text) => {
    expect(factCheckSummary(issues, "All clear")).toEqual({ tone, text });
  });
});

describe("the PDF export", () => {
  let calls: { command: string; args: Record<string, unknown> }[];
  let chosen: string | null;
  let previous: Transport;
  beforeEach(() => {
    calls = [];
    toasts.success.mockClear();
    previous = setTransport({
      invoke: async (command, args) => {
        calls.push({ command, args });
        return command === "plugin:dialog|save" ? chosen : null;
      },
      listen: async () => () => {},
    });
  });
  afterEach(() => {
    setTransport(previous);
  });

  test("a cancelled save dialog chooses nothing", async () => {
    chosen = null;
    expect(await choosePdfPath("Jane Doe resume.pdf")).toBeNull();
    expect(calls).toEqual([
      { command: "plugin:dialog|save", args: { options: { defaultPath: "Jane Doe resume.pdf", filters: PDF_FILTER } } },
    ]);
  });

  test("the chosen path is the one to write", async () => {
    chosen = "/home/jane/chosen.pdf";
    expect(await choosePdfPath("letter.pdf")).toBe("/home/jane/chosen.pdf");
  });

  test("the exported toast offers to show the file written", async () => {
    showExported("Cover letter", "/home/jane/written.pdf");
    expect(toasts.success).toHaveBeenCalledTimes(1);
    const [message, options] = toasts.success.mock.calls[0] as [string, { action: { label: string; onClick: () => void } }];
    expect(message).toBe("Cover letter exported");
    expect(options.action.label).toBe("Show file");
    options.action.onClick();
    await Promise.resolve();
    expect(calls.at(-1)).toEqual({ command: "plugin:opener|reveal_item_in_dir", args: { paths: ["/home/jane/written.pdf"] } });
  });
});

describe("documents with nothing to export", () => {
  test.each([
    ["", true],
    ["   ", true],
    ["Jane Doe", false],
  ])("a resume named %j is refused: %s", (name, refused) => {
    const text = emptyResumeText({ name });
    expect(text !== null).toBe(refused);
    // The refusal says what to add and where, and names the profile, so its toast offers that view.
    if (text) expect(text).toMatch(/name.*About you.*your profile/);
  });

  test.each([
    [{ opening: "", highlights: [], body: [] }, true],
    [{ opening: " ", highlights: ["  "], body: ["\n"] }, true],
    [{ opening: "", highlights: [], body: ["One paragraph."] }, false],
    [{ opening: "", highlights: ["Built it."], body: [] }, false],
    [{ opening: "Hello.", highlights: [], body: [] }, false],
  ])("a letter %j is refused: %s", (doc, refused) => {
    expect(emptyLetterText(doc) !== null).toBe(refused);
  });
});

describe("a header against the profile's", () => {
  const old = { name: "Ada Lovelace", contact: ["ada@example.org", "London", "github.com/ada"] };

  test("a header the profile still gives, or one the user edited since, stands", () => {
    expect(headerDrift(old, old, old)).toBeNull();
    // The user left the place out and added a link of their own: the profile changed nothing.
    expect(headerDrift({ ...old, contact: ["ada@example.org", "ada.dev"] }, old, old)).toBeNull();
    // Spaces around an item are not a change.
    expect(headerDrift({ ...old, contact: [" ada@example.org ", "London", "github.com/ada"] }, old, old)).toBeNull();
    // Without the profile there is nothing to compare with.
    expect(headerDrift(old, null, old)).toBeNull();
  });

  test("what the profile changed since the document was saved is told", () => {
    const now = { name: "Ada King", contact: ["ada.king@example.org", "London", "github.com/ada", "+44 20 7946 0000"] };
    expect(headerDrift(old, now, old)).toEqual({
      name: "Ada King",
      outdated: ["ada@example.org"],
      added: ["ada.king@example.org", "+44 20 7946 0000"],
    });
    // A profile without a name gives none to take.
    expect(headerDrift(old, { ...old, name: " " }, old)).toBeNull();
    // A version kept with the old name after the profile changed is still told: no editor changes a name.
    expect(headerDrift(old, { ...old, name: "Ada King" }, { ...old, name: "Ada King" })).toEqual({
      name: "Ada King",
      outdated: [],
      added: [],
    });
    // An item the user removed stays removed though the profile gives it still.
    expect(headerDrift({ ...old, contact: ["ada@example.org"] }, { ...old, name: "Ada King" }, old)).toEqual({
      name: "Ada King",
      outdated: [],
      added: [],
    });
  });

  test("without the profile's header at the save, every difference counts", () => {
    const now = { name: "Ada Lovelace", contact: ["ada@example.org", "Paris"] };
    expect(headerDrift(old, now, null)).toEqual({ name: null, outdated: ["London", "github.com/ada"], added: ["Paris"] });
    expect(headerDrift(now, now, undefined)).toBeNull();
  });

  test("taking the profile's header", () => {
    const now = { name: "Ada King", contact: ["ada.king@example.org"] };
    const resume = { name: "Ada Lovelace", contact: ["ada@example.org"], headline: "Engineer" };
    expect(withProfileHeader(resume, now)).toEqual({ name: "Ada King", contact: ["ada.king@example.org"], headline: "Engineer" });
    // A letter signed with the old name is signed with the new one; another signature is the user's.
    expect(withProfileHeader({ ...resume, signature: "Ada Lovelace" }, now).signature).toBe("Ada King");
    expect(withProfileHeader({ ...resume, signature: "" }, now).signature).toBe("Ada King");
    expect(withProfileHeader({ ...resume, signature: "A. L." }, now).signature).toBe("A. L.");
    expect(withProfileHeader(resume, { name: "", contact: [] })).toEqual({ ...resume, contact: [] });
  });
});
