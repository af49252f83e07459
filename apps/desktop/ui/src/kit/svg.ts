// The preview's pages come from our own renderer but carry the user's and the posting's text. They are
// shown as images, never as markup of the page: an image runs no script, follows no link and loads
// nothing that is not inside its own text, so no page can reach the page around it.

/** An image source holding the SVG text as it stands; every character is escaped, so none ends the URI. */
export function svgImageSource(markup: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
}

// One character class and no repeated group: a page image is a few hundred thousand characters long.
const base64 = /^[A-Za-z0-9+/]+={0,2}$/;

/** An image source holding a PNG image given in base64; null for any text that is not plain base64. */
export function pngImageSource(image: string): string | null {
  return image.length % 4 === 0 && base64.test(image) ? `data:image/png;base64,${image}` : null;
}

/**
 * The image sources of a render's pages: the PNG images when the render made one for every page, since
 * the web view draws a page image several times sooner than an SVG page full of glyphs; else the SVG
 * pages themselves.
 */
export function pageImageSources(pages: string[], images: string[] | undefined): string[] {
  const drawn = images?.length === pages.length ? images.map(pngImageSource) : [];
  if (drawn.length > 0 && drawn.every((source) => source !== null)) return drawn as string[];
  return pages.map(svgImageSource);
}
