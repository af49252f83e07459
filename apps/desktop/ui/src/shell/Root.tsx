// The whole page: the query cache, the animation features, the interface and its toast host. The
// build renders it into index.html and the script hydrates that markup, so both must render the same
// tree from the same state.
import { type QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { type FeatureBundle, LazyMotion } from "motion/react";
import { StrictMode } from "react";

import { App } from "./App";
import { ToastHost } from "./ToastHost";

export function Root({ client, motionFeatures }: { client: QueryClient; motionFeatures: () => Promise<FeatureBundle> }) {
  return (
    <StrictMode>
      <QueryClientProvider client={client}>
        {/* Only the animation features the page uses are loaded, at the page's first use. */}
        <LazyMotion features={motionFeatures} strict>
          <App />
        </LazyMotion>
        <ToastHost />
      </QueryClientProvider>
    </StrictMode>
  );
}
