import { describe, expect, it } from "vitest";

import type { Profile } from "../../api/types";
import {
  canReadPaste,
  EMPTY_PREFERENCES,
  isDirty,
  joinList,
  languagesText,
  parseLanguages,
  parseSalary,
  splitList,
  toDraft,
} from "./draft";

const stored: Profile = {
  name: "Ada",
  email: "ada@example.test",
  headline: "Engineer",
  location: "Pune",
  summary: "Builds things.",
  links: ["https://ada.example.test"],
  experience: [{ company: "Acme", title: "Dev", location: "Pune", start: "2020", end: "", highlights: ["Shipped 3 apps"] }],
  education: [{ institution: "IIT", degree: "BTech", start: "2012", end: "2016" }],
  skills: ["Go", "SQL"],
  languages: [{ name: "English", level: "C1" }],
  preferences: { ...EMPTY_PREFERENCES, target_roles: ["Backend"], salary_floor: 50000, salary_currency: "INR" },
};

describe("profile draft", () => {
  it("round-trips a stored profile unchanged and clean", () => {
    const draft = toDraft(stored);
    expect(JSON.parse(JSON.stringify(draft))).toEqual(stored);
    expect(isDirty(draft, stored)).toBe(false);
  });

  it("keeps the fields the form does not show", () => {
    const draft = toDraft(stored);
    const edited = { ...draft, name: "Ada L." };
    expect(edited.links).toEqual(stored.links);
    expect(edited.education).toEqual(stored.education);
    expect(edited.experience[0].location).toBe("Pune");
    expect(isDirty(edited, stored)).toBe(true);
  });

  it("fills preferences a profile lacks", () => {
    const bare = { ...stored, preferences: undefined };
    expect(toDraft(bare).preferences).toEqual(EMPTY_PREFERENCES);
  });

  it("is clean again once the stored profile equals it", () => {
    const draft = { ...toDraft(stored), skills: ["Go", "SQL", "Rust"] };
    expect(isDirty(draft, stored)).toBe(true);
    expect(isDirty(draft, JSON.parse(JSON.stringify(draft)))).toBe(false);
  });
});

describe("list fields", () => {
  it.each<["comma" | "lines", string, string[]]>([
    ["comma", " Go, , SQL ,Rust,", ["Go", "SQL", "Rust"]],
    ["lines", "Led a team\n\n  Cut costs 20%  \r\nShipped", ["Led a team", "Cut costs 20%", "Shipped"]],
    ["comma", "   ", []],
  ])("%s mode splits %j", (mode, text, items) => {
    expect(splitList(text, mode)).toEqual(items);
  });

  it("joins by mode", () => {
    expect(joinList(["Go", "SQL"], "comma")).toBe("Go, SQL");
    expect(joinList(["Go", "SQL"], "lines")).toBe("Go\nSQL");
  });
});

describe("languages", () => {
  it("read the name before the first comma and keep later commas in the level", () => {
    expect(parseLanguages("English, C1, fluent\n\n Hindi \nGerman,A2")).toEqual([
      { name: "English", level: "C1, fluent" },
      { name: "Hindi", level: "" },
      { name: "German", level: "A2" },
    ]);
  });

  it("show the name alone without a level", () => {
    expect(languagesText([{ name: "English", level: "C1" }, { name: "Hindi", level: "" }])).toBe("English, C1\nHindi");
  });
});

describe("other fields", () => {
  it.each([
    ["", null],
    ["  ", null],
    ["120000", 120000],
    ["0", 0],
  ])("salary %j gives %j", (text, value) => {
    expect(parseSalary(text)).toBe(value);
  });

  it("reads pasted text from 200 characters after trimming", () => {
    expect(canReadPaste(`  ${"x".repeat(199)}  `)).toBe(false);
    expect(canReadPaste("x".repeat(200))).toBe(true);
  });
});
