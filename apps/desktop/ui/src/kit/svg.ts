// The preview's SVG pages come from our own renderer, but they carry the user's and the posting's text.
// Before a page reaches the document it is parsed as XML and rebuilt from plain drawing markup only:
// no script, no event attributes, no foreign (HTML) content, no animation that could rewrite a link,
// and no reference that leaves the page.

const SVG_NS = "http://www.w3.org/2000/svg";
const XLINK_NS = "http://www.w3.org/1999/xlink";
const XML_NS = "http://www.w3.org/XML/1998/namespace";
const XMLNS_NS = "http://www.w3.org/2000/xmlns/";

const ALLOWED_ELEMENTS = new Set([
  "svg",
  "g",
  "defs",
  "symbol",
  "use",
  "path",
  "rect",
  "circle",
  "ellipse",
  "line",
  "polyline",
  "polygon",
  "text",
  "tspan",
  "textPath",
  "title",
  "desc",
  "clipPath",
  "mask",
  "pattern",
  "marker",
  "linearGradient",
  "radialGradient",
  "stop",
  "image",
  "filter",
  "feGaussianBlur",
  "feOffset",
  "feBlend",
  "feColorMatrix",
  "feFlood",
  "feComposite",
  "feMerge",
  "feMergeNode",
]);

/** Raster images embedded in the page itself; an embedded SVG could carry its own script. */
const SAFE_DATA_IMAGE = /^data:image\/(png|jpeg|gif|webp);base64,[a-z0-9+/=\s]*$/i;

function safeReference(value: string): boolean {
  const trimmed = value.trim();
  return trimmed.startsWith("#") || SAFE_DATA_IMAGE.test(trimmed);
}

/** Every url(...) in a value points inside the page. */
function safeUrls(value: string): boolean {
  const urls = value.match(/url\s*\(([^)]*)\)/gi) ?? [];
  return urls.every((each) => /^url\s*\(\s*['"]?#/i.test(each));
}

function keepAttribute(attribute: Attr): boolean {
  const name = attribute.localName.toLowerCase();
  const space = attribute.namespaceURI;
  if (space !== null && space !== XLINK_NS && space !== XML_NS && space !== XMLNS_NS) return false;
  if (name.startsWith("on")) return false;
  if (name === "href") return safeReference(attribute.value);
  if (/javascript:|expression\s*\(/i.test(attribute.value)) return false;
  return safeUrls(attribute.value);
}

function clean(element: Element): void {
  for (const attribute of Array.from(element.attributes)) {
    if (!keepAttribute(attribute)) element.removeAttributeNS(attribute.namespaceURI, attribute.localName);
  }
  for (const child of Array.from(element.childNodes)) {
    if (child.nodeType === 1) {
      const childElement = child as Element;
      if (childElement.namespaceURI !== SVG_NS || !ALLOWED_ELEMENTS.has(childElement.localName)) {
        element.removeChild(child);
        continue;
      }
      clean(childElement);
    } else if (child.nodeType !== 3) {
      // Comments, processing instructions and CDATA carry nothing a drawing needs.
      element.removeChild(child);
    }
  }
}

/**
 * The page as an element of `into` with only SVG drawing elements and safe attributes left; null when
 * the input is not an SVG document. The parsed tree itself is moved into the document, so a large page
 * is not written out as text and parsed a second time.
 */
export function sanitizedSvgElement(markup: string, into: Document = document): SVGSVGElement | null {
  const parsed = new DOMParser().parseFromString(markup, "image/svg+xml");
  const root = parsed.documentElement;
  if (!root || root.namespaceURI !== SVG_NS || root.localName !== "svg") return null;
  if (parsed.getElementsByTagName("parsererror").length > 0) return null;
  clean(root);
  return into.adoptNode(root) as unknown as SVGSVGElement;
}

/** The page's markup as `sanitizedSvgElement` leaves it; the empty text when it is not an SVG document. */
export function sanitizeSvg(markup: string): string {
  const root = sanitizedSvgElement(markup);
  return root ? new XMLSerializer().serializeToString(root) : "";
}
