import { describe, expect, test } from "vitest";

import { isolatedText, revealControls, showsNothing, titleText, UNTITLED_JOB, withoutDirectionalControls } from "./bidi";

const RLO = "\u202E";
const PDF = "\u202C";

describe("withoutDirectionalControls", () => {
  test.each([
    [`${RLO}gnp.exe${PDF}`, "gnp.exe"],
    ["\u202Aa\u202Bb\u202Dc\u2066d\u2067e\u2068f\u2069", "abcdef"],
    // Marks and zero-width characters are no embeddings: they stay for the text's own shaping.
    ["a\u200Fb\u200Bc", "a\u200Fb\u200Bc"],
    ["שלום world", "שלום world"],
    ["", ""],
  ])("%j gives %j", (text, expected) => {
    expect(withoutDirectionalControls(text)).toBe(expected);
  });
});

test("isolatedText wraps the cleaned text in one first-strong isolate", () => {
  expect(isolatedText(`${RLO}gnp.exe`)).toBe("\u2068gnp.exe\u2069");
  // An isolate the text closes early cannot end the wrapper's: its own controls are gone.
  expect(isolatedText("a\u2069b")).toBe("\u2068ab\u2069");
});

describe("revealControls", () => {
  test.each([
    ["plain", [{ text: "plain" }]],
    ["", []],
    [
      `${RLO}gnp.exe${PDF}`,
      [{ control: "RLO", code: "U+202E" }, { text: "gnp.exe" }, { control: "PDF", code: "U+202C" }],
    ],
    [
      "pay\u200Bpal \uFEFFinc\u200D",
      [
        { text: "pay" },
        { control: "ZWSP", code: "U+200B" },
        { text: "pal " },
        { control: "ZWNBSP", code: "U+FEFF" },
        { text: "inc" },
        { control: "ZWJ", code: "U+200D" },
      ],
    ],
    ["a\u200E\u200F\u061Cb", [{ text: "a" }, { control: "LRM", code: "U+200E" }, { control: "RLM", code: "U+200F" }, { control: "ALM", code: "U+061C" }, { text: "b" }]],
    // Characters beyond the basic plane pass through whole.
    ["😀\u2066x", [{ text: "😀" }, { control: "LRI", code: "U+2066" }, { text: "x" }]],
  ])("%j", (text, parts) => {
    expect(revealControls(text)).toEqual(parts);
  });
});

describe("a title that shows nothing", () => {
  test.each([
    ["", true],
    ["  \t", true],
    // Zero-width space, non-joiner, joiner and no-break space, word joiner, soft hyphen, a mark, an
    // override and its end, a variation selector and the Hangul filler.
    ["\u200B\u200C\u200D\uFEFF\u2060\u00AD\u200F\u202E\u202C\uFE0F\u3164", true],
    [" \u200B ", true],
    ["\u200BA\u200B", false],
    ["·", false],
    ["שלום", false],
  ])("%j shows nothing: %s", (title, nothing) => {
    expect(showsNothing(title)).toBe(nothing);
    expect(titleText(title)).toBe(nothing ? UNTITLED_JOB : title);
  });
});
