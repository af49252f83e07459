// @vitest-environment happy-dom
// The salary field in a small page: keystrokes that come faster than the window draws frames each
// reach the form, and a value set from elsewhere replaces what was typed.
import { act } from "preact/test-utils";
import { createElement, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, expect, test } from "vitest";

import { SalaryField } from "./fields";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root;
let host: HTMLElement;
let floor: number | null;
let setFloor: (value: number | null) => void;

function Form() {
  const [value, setValue] = useState<number | null>(null);
  floor = value;
  setFloor = setValue;
  return createElement(SalaryField, { value, onChange: setValue });
}

beforeEach(async () => {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(createElement(Form)));
});

afterEach(() => {
  root.unmount();
  host.remove();
});

const input = () => host.querySelector<HTMLInputElement>("[data-field=salary]")!;

// What may come between two keys: nothing, a frame, or a frame and the task that runs the page's
// effects after it.
const gaps = [
  async () => {},
  () => new Promise((resolve) => requestAnimationFrame(resolve)),
  () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => setTimeout(resolve)))),
];

test("each keystroke reaches the form however the window's frames fall between keys", async () => {
  const keys = [..."90000"];
  for (let way = 0; way < gaps.length ** (keys.length - 1); way++) {
    await act(async () => setFloor(null));
    for (const [index, key] of keys.entries()) {
      // A key goes after whatever the field holds when it comes.
      const field = input();
      field.value += key;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      // The page renders in a microtask after each key.
      await Promise.resolve();
      await Promise.resolve();
      await gaps[Math.floor(way / gaps.length ** index) % gaps.length]();
    }
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect([way, input().value, floor]).toEqual([way, "90000", 90000]);
  }
  // Every way the frames can fall between five keys, each given 50 ms to settle: some 4 s when the
  // machine is idle, more when it is busy.
}, 60_000);

test("a value set from elsewhere replaces the text, and typed text that reads the same stays", async () => {
  await act(async () => setFloor(120000));
  expect(input().value).toBe("120000");
  await act(async () => {
    input().value = "120000.0";
    input().dispatchEvent(new Event("input", { bubbles: true }));
  });
  expect(input().value).toBe("120000.0");
  expect(floor).toBe(120000);
  await act(async () => setFloor(null));
  expect(input().value).toBe("");
});
