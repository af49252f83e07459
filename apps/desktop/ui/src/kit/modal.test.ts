// @vitest-environment happy-dom
// A modal layer answers the keyboard from the moment it is shown: a key pressed right after it opens, as
// a quick hand or a busy machine does before the page has painted, reaches it.
import { createElement, useRef } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, test, vi } from "vitest";

import { useModalLayer } from "./modal";

let root: Root | null = null;
let host: HTMLElement;

afterEach(() => {
  root?.unmount();
  root = null;
  host.remove();
});

/** Shows a layer with a field and a button, rendered once with no frame painted after it. */
function showLayer(onClose: () => void) {
  host = document.createElement("div");
  document.body.append(host);
  function Layer() {
    const panel = useRef<HTMLDivElement>(null);
    useModalLayer(panel, onClose, true);
    return createElement(
      "div",
      { ref: panel, role: "dialog" },
      createElement("input", { "aria-label": "Search", autoFocus: true }),
      createElement("button", { type: "button" }, "Cancel"),
    );
  }
  root = createRoot(host);
  root.render(createElement(Layer));
}

const press = (key: string) => document.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true }));

test("a layer just shown has the focus and closes on Escape before any frame is painted", () => {
  const onClose = vi.fn();
  showLayer(onClose);
  expect(document.activeElement?.getAttribute("aria-label")).toBe("Search");
  press("Escape");
  expect(onClose).toHaveBeenCalledTimes(1);
});
