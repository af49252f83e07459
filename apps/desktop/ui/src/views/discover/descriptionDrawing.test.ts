// @vitest-environment happy-dom
// The description as the detail draws it, frame by frame: its first piece in the render that shows the
// detail, the rest of its first part over the next frames, the rest only when asked for, and a new
// description starting again from its own first piece.
import { act } from "preact/test-utils";
import { createElement } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";

import { Description } from "./Description";
import { PIECES_PER_FRAME } from "./description";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// Paragraphs of 4,999 characters: each is one piece, and three of them make the first part.
const paragraphs = (letter: string, count: number) => Array.from({ length: count }, () => letter.repeat(4_999)).join("\n");

let host: HTMLElement;
let root: Root;
let frames: Map<number, FrameRequestCallback>;
let nextFrame: number;

beforeEach(() => {
  frames = new Map();
  nextFrame = 1;
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
    frames.set(nextFrame, callback);
    return nextFrame++;
  });
  vi.stubGlobal("cancelAnimationFrame", (id: number) => frames.delete(id));
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  vi.unstubAllGlobals();
});

function show(text: string) {
  act(() => root.render(createElement(Description, { text })));
}

/** Runs the frames requested so far, as the page's next frame would. */
function frame() {
  const due = [...frames.values()];
  frames.clear();
  act(() => due.forEach((callback) => callback(0)));
}

const drawn = () => [...host.querySelectorAll("[data-description-pieces] > p")].map((piece) => piece.textContent ?? "");
const more = () => host.querySelector<HTMLButtonElement>("[data-description-more]");

describe("Description", () => {
  test("draws its first piece at once and the rest of its first part one piece a frame", () => {
    show(paragraphs("a", 10));
    expect(host.querySelector("[data-description-pieces]")?.getAttribute("data-description-pieces")).toBe("10");
    expect(drawn()).toEqual(["a".repeat(4_999)]);
    // The button tells what lies beyond the first part from the start, not what is still being drawn.
    expect(more()?.textContent).toBe("Show the full description (35k more characters)");
    frame();
    expect(drawn()).toHaveLength(2);
    frame();
    expect(drawn()).toHaveLength(3);
    // The first part is drawn: no further frame is asked for until the reader asks for the rest.
    expect(frames.size).toBe(0);
    expect(more()?.textContent).toBe("Show the full description (35k more characters)");
  });

  test("draws the rest a few pieces a frame once asked for, then drops the button", () => {
    show(paragraphs("a", 10));
    frame();
    frame();
    act(() => more()!.click());
    expect(more()).toBeNull();
    const counts = [drawn().length];
    while (frames.size > 0) {
      frame();
      counts.push(drawn().length);
    }
    expect(counts).toEqual([3, 3 + PIECES_PER_FRAME, 3 + 2 * PIECES_PER_FRAME, 10]);
    expect(drawn().join("\n")).toBe(paragraphs("a", 10));
  });

  test("the rest asked for before the first part is drawn comes on from where the drawing was", () => {
    show(paragraphs("a", 10));
    act(() => more()!.click());
    frame();
    expect(drawn()).toHaveLength(1 + PIECES_PER_FRAME);
    while (frames.size > 0) frame();
    expect(drawn()).toHaveLength(10);
  });

  test("a new description starts again from its first piece in the render that shows it", () => {
    show(paragraphs("a", 10));
    frame();
    act(() => more()!.click());
    frame();
    show(paragraphs("b", 6));
    // None of the old description's pieces is drawn with the new one, not even for one frame.
    expect(drawn()).toEqual(["b".repeat(4_999)]);
    expect(more()?.textContent).toBe("Show the full description (15k more characters)");
    while (frames.size > 0) frame();
    expect(drawn()).toEqual(Array.from({ length: 3 }, () => "b".repeat(4_999)));
  });

  test("a short description is drawn whole at once, with no button and no frame asked for", () => {
    show("Keep the books of a small team.\n\nAnswer its invoices.");
    expect(drawn()).toEqual(["Keep the books of a small team.\n\nAnswer its invoices."]);
    expect(more()).toBeNull();
    expect(frames.size).toBe(0);
  });
});
