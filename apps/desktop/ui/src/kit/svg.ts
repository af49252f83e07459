// The preview's pages come from our own renderer but carry the user's and the posting's text. They are
// shown as images, never as markup of the page: an SVG image runs no script, follows no link and loads
// nothing that is not inside its own text, so no page can reach the page around it.

/** An image source holding the SVG text as it stands; every character is escaped, so none ends the URI. */
export function svgImageSource(markup: string): string {
  return `data:image/svg+xml;charset=utf-8,${encodeURIComponent(markup)}`;
}
