// Start-up: the root element's classes, the query cache, then the interface, hydrated from the markup
// the build rendered into index.html.
import "./shell/scriptStart";
import { createRoot, hydrateRoot } from "react-dom/client";

import { createQueryClient } from "./api/queries";
import "./kit/fonts.css";
import "./kit/tokens.css";
import { ON_MAC } from "./shared/shortcuts";
import { showError } from "./shared/toasts";
import { Root } from "./shell/Root";
import { followColorScheme, markVibrant } from "./shell/startup";

markVibrant(document.documentElement, navigator.userAgent);
followColorScheme(document.documentElement);
// A write that fails, anywhere on the page, ends in its error toast.
const client = createQueryClient({ onWriteFailed: (error, context) => showError(error, context?.toastId) });

// Every module has run: what follows is the first render.
performance.mark("kestrune:modules-run");
const root = document.getElementById("root")!;
const page = <Root client={client} />;
// The built markup shows the key caps of a machine without a Command key; on a Mac the interface is
// drawn afresh, since hydration keeps the markup it finds.
if (ON_MAC) {
  root.replaceChildren();
  createRoot(root).render(page);
} else {
  hydrateRoot(root, page);
}
