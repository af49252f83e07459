// Start-up: the root element's classes, the query cache, then the interface and its toast host.
import "./shell/scriptStart";
import { QueryClientProvider } from "@tanstack/react-query";
import { LazyMotion } from "motion/react";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";

import { createQueryClient } from "./api/queries";
import "./kit/fonts.css";
import "./kit/tokens.css";
import { App } from "./shell/App";
import { afterFirstDraw, followColorScheme, markVibrant } from "./shell/startup";
import { ToastHost } from "./shell/ToastHost";

markVibrant(document.documentElement, navigator.userAgent);
followColorScheme(document.documentElement);
const client = createQueryClient();
const loadMotionFeatures = () =>
  afterFirstDraw()
    .then(() => import("./shell/motionFeatures"))
    .then((module) => module.default);

// Every module has run: what follows is React's first render.
performance.mark("kestrune:modules-run");
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <QueryClientProvider client={client}>
      {/* Only the animation features the page uses are loaded, once the first view has drawn. */}
      <LazyMotion features={loadMotionFeatures} strict>
        <App />
      </LazyMotion>
      <ToastHost />
    </QueryClientProvider>
  </StrictMode>,
);

