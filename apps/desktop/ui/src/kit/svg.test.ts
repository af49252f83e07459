import { describe, expect, test } from "vitest";

import { pageImageSources, svgImageSource } from "./svg";

describe("the preview's page images", () => {
  test.each([
    ["a plain page", '<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0L1 1"/></svg>'],
    ["references and percent signs", '<svg><use xlink:href="#g1"/><rect width="50%"/></svg>'],
    ["characters that would end or split the URI", "<svg><!-- \" ' ) ( ? & = + , ; # --></svg>"],
    ["text beyond ASCII", "<svg><title>Jörg Müller · 東京 — 💼</title></svg>"],
    ["an empty page", ""],
  ])("%s comes back whole from its data URI", (_, markup) => {
    const source = svgImageSource(markup);
    expect(source.startsWith("data:image/svg+xml;charset=utf-8,")).toBe(true);
    expect(source.slice(source.indexOf(",") + 1)).not.toMatch(/[\s"#<>]/);
    expect(decodeURIComponent(source.slice(source.indexOf(",") + 1))).toBe(markup);
  });
});

describe("the sources of a render's pages", () => {
  const pages = ["<svg>1</svg>", "<svg>2</svg>"];
  const svg = pages.map(svgImageSource);
  const first = `/page-images/${"0a".repeat(20)}.png`;
  const second = `/page-images/${"9f".repeat(20)}.png`;
  test.each([
    ["a PNG for every page", [first, second], [first, second]],
    ["no images", undefined, svg],
    ["fewer images than pages", [first], svg],
    ["an address of another origin", [first, `https://example.com/page-images/${"9f".repeat(20)}.png`], svg],
    ["an address outside the page images", [first, `/page-images/../index.html`], svg],
    ["a data URI", [first, "data:image/png;base64,iVBORw0K"], svg],
    ["a name that is not a content hash", [first, `/page-images/${"9F".repeat(20)}.png`], svg],
  ])("%s", (_, images, expected) => {
    expect(pageImageSources(pages, images)).toEqual(expected);
  });
});
