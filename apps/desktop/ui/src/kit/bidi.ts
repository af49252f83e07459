// Text from outside (job boards, pasted postings) is shown without letting its invisible controls act
// on the page. An explicit embedding, override or isolate inside a title can reorder the characters
// after it ("U+202E gnp.exe" reads as "exe.png") and, unclosed, the text around it; zero-width
// characters hide inside words. Rows, cards and menus drop the directional controls and isolate what
// is left; the job detail shows every control it finds as a visible mark. A title made of nothing
// but such characters would show as an empty line: it is shown as untitled instead.

/** The explicit directional embeddings, overrides and isolates (with their terminators). */
const DIRECTIONAL = /[\u202A-\u202E\u2066-\u2069]/g;

const FIRST_STRONG_ISOLATE = "\u2068";
const POP_DIRECTIONAL_ISOLATE = "\u2069";

/** Short names of the controls the detail reveals, by code point. */
const CONTROL_NAMES: ReadonlyMap<number, string> = new Map([
  [0x061c, "ALM"],
  [0x200b, "ZWSP"],
  [0x200c, "ZWNJ"],
  [0x200d, "ZWJ"],
  [0x200e, "LRM"],
  [0x200f, "RLM"],
  [0x202a, "LRE"],
  [0x202b, "RLE"],
  [0x202c, "PDF"],
  [0x202d, "LRO"],
  [0x202e, "RLO"],
  [0x2060, "WJ"],
  [0x2066, "LRI"],
  [0x2067, "RLI"],
  [0x2068, "FSI"],
  [0x2069, "PDI"],
  [0xfeff, "ZWNBSP"],
]);

const REVEALED = new RegExp(
  `[${[...CONTROL_NAMES.keys()].map((code) => `\\u${code.toString(16).padStart(4, "0")}`).join("")}]`,
  "g",
);

/** White space, format characters and the other default-ignorable ones: none of them shows a glyph. */
const SHOWS_NOTHING = /^[\s\p{Cf}\p{Default_Ignorable_Code_Point}]*$/u;

/** The stand-in for a job's title that would show nothing. */
export const UNTITLED_JOB = "Untitled job";

/** True when the text shows nothing at all: empty, or only white space and invisible characters. */
export function showsNothing(text: string): boolean {
  return SHOWS_NOTHING.test(text);
}

/** A job's title as a plain string: the title, or the stand-in when it would show nothing. */
export function titleText(title: string): string {
  return showsNothing(title) ? UNTITLED_JOB : title;
}

/** The text without explicit directional controls, which a row or menu must not let act. */
export function withoutDirectionalControls(text: string): string {
  return text.replace(DIRECTIONAL, "");
}

/**
 * The text for places that take a plain string (an option, a label, a sentence built around it):
 * its directional controls dropped and the rest wrapped in a first-strong isolate, so that text of
 * either direction reads in its own order and cannot move the words beside it.
 */
export function isolatedText(text: string): string {
  return FIRST_STRONG_ISOLATE + withoutDirectionalControls(text) + POP_DIRECTIONAL_ISOLATE;
}

export type RevealedPart = { text: string } | { control: string; code: string };

/** Splits the text into plain runs and the invisible controls between them, each named. */
export function revealControls(text: string): RevealedPart[] {
  const parts: RevealedPart[] = [];
  let from = 0;
  for (const match of text.matchAll(REVEALED)) {
    const at = match.index;
    if (at > from) parts.push({ text: text.slice(from, at) });
    const point = match[0].codePointAt(0) ?? 0;
    parts.push({
      control: CONTROL_NAMES.get(point) ?? "",
      code: `U+${point.toString(16).toUpperCase().padStart(4, "0")}`,
    });
    from = at + match[0].length;
  }
  if (from < text.length) parts.push({ text: text.slice(from) });
  return parts;
}
