// The interface as it first shows, rendered when the page is built into index.html's root element: the
// sidebar and the first view with nothing loaded yet, exactly what the script's first render makes. So
// the window draws the interface as soon as the document and its stylesheet are in, and the script only
// hydrates it, attaching its handlers to the elements already on screen, instead of drawing it again.
import { renderToString } from "react-dom/server";

import { createQueryClient } from "../api/queries";
import { Root } from "./Root";

/** The page as the build renders it: nothing is fetched meanwhile. */
export function builtPage() {
  return <Root client={createQueryClient()} />;
}

export function prerenderedMarkup(): string {
  return renderToString(builtPage());
}
