// The frame the page shows before its script runs: the sidebar beside an empty main area, rendered
// at build time into index.html from the same components the script renders, so the window shows the
// frame as soon as the document and its stylesheet are in, and the script's first render replaces it
// with the same frame and the first view. It takes no input: the elements carry no data attributes
// (what tests and the window's drag regions look for belongs to the live frame) and the whole is inert.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { renderToStaticMarkup } from "react-dom/server";

import { Frame } from "./Frame";
import { Sidebar } from "./Sidebar";

export function staticShellMarkup(): string {
  const nothing = () => {};
  const markup = renderToStaticMarkup(
    <QueryClientProvider client={new QueryClient()}>
      <Frame sidebar={<Sidebar view="discover" onNavigate={nothing} onSearch={nothing} onAddJob={nothing} />} />
    </QueryClientProvider>,
  );
  return markup.replace(/ data-[a-z-]+="[^"]*"/g, "").replace(/^<div /, '<div inert="" ');
}
