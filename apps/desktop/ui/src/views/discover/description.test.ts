import { describe, expect, test } from "vitest";

import { descriptionPieces, firstPieceCount } from "./description";

// What a reader sees: the pieces stacked as blocks, each starting on a new line.
const asRead = (pieces: string[]) => pieces.join("\n");

describe("descriptionPieces", () => {
  test("short text is one piece", () => {
    expect(descriptionPieces("Build things.\n\nWith care.", 100)).toEqual(["Build things.\n\nWith care."]);
    expect(descriptionPieces("", 100)).toEqual([""]);
  });

  test("cuts at line breaks and reads as before", () => {
    const text = Array.from({ length: 40 }, (_, index) => `Paragraph ${index} of the posting.`).join("\n\n");
    const pieces = descriptionPieces(text, 100);
    expect(pieces.length).toBeGreaterThan(10);
    for (const piece of pieces) expect(piece.length).toBeLessThanOrEqual(100);
    expect(asRead(pieces)).toBe(text);
  });

  test.each([
    ["words without breaks", "lorem ipsum dolor ".repeat(500), 97],
    ["one word without spaces", "x".repeat(5_000), 64],
    ["characters beyond the basic plane", "😀".repeat(3_000), 63],
  ])("%s are cut within the bound and lose nothing", (_, text, size) => {
    const pieces = descriptionPieces(text, size);
    for (const piece of pieces) {
      expect(piece.length).toBeLessThanOrEqual(size);
      expect(piece.length).toBeGreaterThan(0);
      // No piece starts or ends inside a surrogate pair.
      expect(piece).toBe(String.fromCodePoint(...[...piece].map((c) => c.codePointAt(0) ?? 0)));
      expect(/^[\uDC00-\uDFFF]|[\uD800-\uDBFF]$/.test(piece)).toBe(false);
    }
    expect(pieces.join("")).toBe(text);
  });

  test("a 5 MB text splits into a bounded number of bounded pieces", () => {
    const text = "y".repeat(5_000_000);
    const pieces = descriptionPieces(text);
    expect(pieces.join("").length).toBe(text.length);
    expect(Math.max(...pieces.map((piece) => piece.length))).toBeLessThanOrEqual(6_000);
  });
});

describe("firstPieceCount", () => {
  test.each([
    [["a"], 10, 1],
    [["aaaa", "bbbb", "cccc"], 8, 2],
    [["aaaa", "bbbb", "cccc"], 100, 3],
    // The first piece is drawn however long it is.
    [["aaaaaaaaaaaa", "b"], 4, 1],
  ])("%j within %i draws %i", (pieces, characters, count) => {
    expect(firstPieceCount(pieces, characters)).toBe(count);
  });
});
