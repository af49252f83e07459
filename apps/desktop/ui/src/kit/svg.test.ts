// @vitest-environment happy-dom
import { describe, expect, test } from "vitest";

import { sanitizeSvg } from "./svg";

const open = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" viewBox="0 0 10 10">';

function kept(markup: string): Document {
  return new DOMParser().parseFromString(sanitizeSvg(markup), "image/svg+xml");
}

describe("the preview's SVG sanitiser", () => {
  test("keeps drawing markup, text and in-page references", () => {
    const out = kept(
      `${open}<defs><symbol id="g1"><path d="M0 0L1 1"/></symbol></defs>` +
        `<g transform="matrix(1 0 0 1 0 0)"><use xlink:href="#g1" x="1"/><text>Jane &amp; Co</text>` +
        `<rect fill="url(#grad)" width="2" height="2"/></g></svg>`,
    );
    expect(out.getElementsByTagName("use")[0].getAttributeNS("http://www.w3.org/1999/xlink", "href")).toBe("#g1");
    expect(out.getElementsByTagName("text")[0].textContent).toBe("Jane & Co");
    expect(out.getElementsByTagName("rect")[0].getAttribute("fill")).toBe("url(#grad)");
    expect(out.getElementsByTagName("path")[0].getAttribute("d")).toBe("M0 0L1 1");
  });

  test.each([
    ["script", `${open}<script>alert(1)</script><path d="M0 0"/></svg>`, "script"],
    ["foreign object", `${open}<foreignObject><div xmlns="http://www.w3.org/1999/xhtml">x</div></foreignObject></svg>`, "foreignObject"],
    ["animation that rewrites a link", `${open}<a href="#"><set attributeName="href" to="javascript:alert(1)"/></a></svg>`, "set"],
    ["HTML element in the SVG", `${open}<img xmlns="http://www.w3.org/1999/xhtml" src="x" onerror="alert(1)"/></svg>`, "img"],
    ["style element", `${open}<style>@import url(https://evil.example/x.css);</style></svg>`, "style"],
  ])("drops a %s", (_, markup, tag) => {
    const text = sanitizeSvg(markup);
    expect(text).not.toBe("");
    expect(kept(markup).getElementsByTagName(tag).length).toBe(0);
    expect(text).not.toMatch(/alert|evil/);
  });

  test.each([
    ["an event attribute", `${open}<path d="M0 0" onclick="alert(1)" ONLOAD="alert(2)"/></svg>`],
    ["an external link", `${open}<use href="https://evil.example/a.svg#x"/><image xlink:href="https://evil.example/p.png"/></svg>`],
    ["a script link", `${open}<use xlink:href="javascript:alert(1)"/></svg>`],
    ["an external url() in a style", `${open}<rect style="fill:url(https://evil.example/p.png)"/><rect filter="url(http://evil.example/f)"/></svg>`],
    ["an embedded SVG image", `${open}<image href="data:image/svg+xml;base64,PHN2Zz48c2NyaXB0PmFsZXJ0KDEpPC9zY3JpcHQ+PC9zdmc+"/></svg>`],
  ])("drops %s and keeps its element", (_, markup) => {
    const text = sanitizeSvg(markup);
    expect(text).not.toMatch(/alert|evil|onclick|onload|svg\+xml/i);
    expect(text).toMatch(/<(path|use|rect|image)/);
  });

  test("keeps an embedded raster image", () => {
    const out = kept(`${open}<image href="data:image/png;base64,iVBORw0KGgo=" width="1" height="1"/></svg>`);
    expect(out.getElementsByTagName("image")[0].getAttribute("href")).toBe("data:image/png;base64,iVBORw0KGgo=");
  });

  test.each([
    ["not XML", "<svg <<"],
    ["an HTML document", "<html><body><script>alert(1)</script></body></html>"],
    ["an empty text", ""],
  ])("answers nothing for %s", (_, markup) => {
    expect(sanitizeSvg(markup)).toBe("");
  });
});
