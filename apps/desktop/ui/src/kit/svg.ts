// The preview's pages come from our own renderer but carry the user's and the posting's text. They are
// shown as images, never as markup of the page: an image runs no script, follows no link and loads
// nothing that is not inside its own text, so no page can reach the page around it.

/** An image source holding the SVG text as it stands; every character is escaped, so none ends the URI. */
export function svgImageSource(markup: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
}

// The window serves a preview's page images below its own origin, each named by its content, so a page
// that did not change keeps its address and is neither fetched nor decoded again.
const pageImageAddress = /^\/page-images\/[0-9a-f]{40}\.png$/;

/** The image source of a page image's address; null for anything but the window's own page images. */
export function pngImageSource(image: string): string | null {
  return pageImageAddress.test(image) ? image : null;
}

/**
 * The image sources of a render's pages: the PNG images when the render made one for every page, since
 * the web view draws a page image several times sooner than an SVG page full of glyphs; else the SVG
 * pages themselves, which every render answers.
 */
export function pageImageSources(pages: string[], images: string[] | undefined): string[] {
  const drawn = images && images.length === pages.length ? images.map(pngImageSource) : [];
  if (drawn.length > 0 && drawn.every((source) => source !== null)) return drawn as string[];
  return pages.map(svgImageSource);
}
