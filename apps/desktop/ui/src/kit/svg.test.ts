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
  test.each([
    ["a PNG for every page", ["iVBORw0K", "iVBORw0KGgo="], ["data:image/png;base64,iVBORw0K", "data:image/png;base64,iVBORw0KGgo="]],
    ["no images", undefined, svg],
    ["fewer images than pages", ["iVBORw0K"], svg],
    ["an image that is not plain base64", ["iVBORw0K", "iVBO\"><script>"], svg],
    ["an image of a length base64 never has", ["iVBORw0K", "iVBORw0"], svg],
  ])("%s", (_, images, expected) => {
    expect(pageImageSources(pages, images)).toEqual(expected);
  });
});
