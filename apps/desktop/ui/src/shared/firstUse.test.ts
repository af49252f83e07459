import { describe, expect, test } from "vitest";

import { watchFirstUse } from "./firstUse";

/** Whether the first use has come once the events and jobs queued so far have run. */
async function settled(happened: Promise<void>): Promise<boolean> {
  let done = false;
  void happened.then(() => (done = true));
  await new Promise((resolve) => setTimeout(resolve, 0));
  return done;
}

/** An event target that counts the listeners still on it. */
class CountingTarget extends EventTarget {
  listeners = 0;
  override addEventListener(...args: Parameters<EventTarget["addEventListener"]>) {
    this.listeners += 1;
    super.addEventListener(...args);
  }
  override removeEventListener(...args: Parameters<EventTarget["removeEventListener"]>) {
    this.listeners -= 1;
    super.removeEventListener(...args);
  }
}

/** An input event of `kind`, at a place in the page for the pointer's. */
function input(kind: string, at?: [number, number]): Event {
  const event = new Event(kind);
  return at ? Object.assign(event, { clientX: at[0], clientY: at[1] }) : event;
}

describe("the page's first use", () => {
  test.each<[string, Event[], boolean]>([
    ["a press", [input("pointerdown")], true],
    ["a key", [input("keydown")], true],
    ["a turn of the wheel", [input("wheel")], true],
    ["a touch", [input("touchstart")], true],
    ["the pointer moving over the page", [input("pointermove", [10, 10]), input("pointermove", [11, 10])], true],
    ["the pointer at rest where the window opened", [input("pointermove", [10, 10])], false],
    ["the pointer heard again where it rests", [input("pointermove", [10, 10]), input("pointermove", [10, 10])], false],
    ["the window gaining the focus", [input("focus")], false],
    ["the window resized", [input("resize")], false],
    ["a key let go, without its press", [input("keyup")], false],
  ])("%s", async (_, events, counts) => {
    const target = new CountingTarget();
    const use = watchFirstUse(target);
    for (const event of events) target.dispatchEvent(event);
    expect(await settled(use.happened)).toBe(counts);
  });

  test("a use the page reports counts, and the input is no longer watched after either", async () => {
    for (const way of ["reported", "input"] as const) {
      const target = new CountingTarget();
      const use = watchFirstUse(target);
      expect(target.listeners).toBe(5);
      expect(await settled(use.happened)).toBe(false);
      if (way === "reported") use.mark();
      else target.dispatchEvent(input("keydown"));
      expect(await settled(use.happened)).toBe(true);
      expect(target.listeners).toBe(0);
    }
  });
});
