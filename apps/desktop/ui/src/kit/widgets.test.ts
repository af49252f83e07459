// @vitest-environment happy-dom
// The text fields in a small page: what a field shows after a key is what the page took from it.
import { act } from "preact/test-utils";
import { createElement, useState } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, expect, test } from "vitest";

import { GrowingTextArea, TextArea, TextInput } from "./widgets";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let host: HTMLElement;

afterEach(() => {
  root?.unmount();
  host.remove();
});

/** A field of `kind` holding `initial`, whose page keeps what `take` makes of each change. */
async function show(kind: typeof TextInput | typeof TextArea | typeof GrowingTextArea, initial: string, take: (text: string) => string) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  let held = initial;
  function Form() {
    const [text, setText] = useState(initial);
    held = text;
    return createElement(kind as typeof TextInput, {
      value: text,
      onChange: (event: { currentTarget: { value: string } }) => setText(take(event.currentTarget.value)),
    });
  }
  await act(async () => root!.render(createElement(Form)));
  const field = host.querySelector<HTMLInputElement | HTMLTextAreaElement>("input, textarea")!;
  return {
    field,
    held: () => held,
    /** Types `key` after what the field holds, with no frame drawn before the next key. */
    key: async (key: string) => {
      field.value += key;
      field.dispatchEvent(new Event("input", { bubbles: true }));
      await Promise.resolve();
      await Promise.resolve();
    },
  };
}

const withoutAt = (text: string) => text.replace("@", "");

test.each([
  ["a one-line field", TextInput],
  ["a text area", TextArea],
  ["a growing text area", GrowingTextArea],
])("%s shows a change the page refuses as refused, and keeps every key it takes", async (_, kind) => {
  const form = await show(kind, "rust", withoutAt);
  await form.key("@");
  expect([form.field.value, form.held()]).toEqual(["rust", "rust"]);
  for (const key of " and go") await form.key(key);
  expect([form.field.value, form.held()]).toEqual(["rust and go", "rust and go"]);
});
