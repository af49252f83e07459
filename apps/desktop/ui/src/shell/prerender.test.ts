// @vitest-environment happy-dom
// The interface the build renders into index.html is the one the script's first render makes, element
// for element: hydration keeps the markup it finds, so any difference would stay on screen.
import { act } from "preact/test-utils";
import { createRoot } from "react-dom/client";
import { expect, test } from "vitest";

import { builtPage, prerenderedMarkup } from "./prerender";

/** The markup of `root` with what the two write differently but means the same written one way: an
 * inline style as its declarations, a field's value as an attribute. */
function normalized(root: Element): string {
  for (const element of root.querySelectorAll<HTMLElement>("[style]")) element.setAttribute("style", element.style.cssText);
  for (const input of root.querySelectorAll("input")) {
    const value = input.value;
    input.removeAttribute("value");
    input.setAttribute("value", value);
  }
  return root.innerHTML;
}

test("the built markup is the first render's", async () => {
  const built = document.createElement("div");
  built.innerHTML = prerenderedMarkup();
  const rendered = document.createElement("div");
  await act(() => {
    createRoot(rendered).render(builtPage());
  });
  expect(built.querySelector("aside nav [data-view='discover']")).not.toBeNull();
  expect(normalized(rendered)).toBe(normalized(built));
});
