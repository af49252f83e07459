// The whole page: the query cache, the interface and its toast host. The build renders it into
// index.html and the script hydrates that markup, so both must render the same tree from the same state.
import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { StrictMode } from "react";

import { App } from "./App";
import { ToastHost } from "./ToastHost";

export function Root({ client }: { client: QueryClient }) {
  return (
    <StrictMode>
      <QueryClientProvider client={client}>
        <App />
        <ToastHost />
      </QueryClientProvider>
    </StrictMode>
  );
}
