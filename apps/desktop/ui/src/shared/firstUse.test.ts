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

describe("the page's first use", () => {
  test.each([
    ["the pointer moving over the page", "pointermove", true],
    ["a press", "pointerdown", true],
    ["a key", "keydown", true],
    ["a turn of the wheel", "wheel", true],
    ["a touch", "touchstart", true],
    ["the window gaining the focus", "focus", false],
    ["the window resized", "resize", false],
    ["a key let go, without its press", "keyup", false],
  ])("%s: %s", async (_, kind, counts) => {
    const target = new CountingTarget();
    const use = watchFirstUse(target);
    target.dispatchEvent(new Event(kind));
    expect(await settled(use.happened)).toBe(counts);
  });

  test("a use the page reports counts, and the input is no longer watched after either", async () => {
    for (const way of ["reported", "input"] as const) {
      const target = new CountingTarget();
      const use = watchFirstUse(target);
      expect(target.listeners).toBe(5);
      expect(await settled(use.happened)).toBe(false);
      if (way === "reported") use.mark();
      else target.dispatchEvent(new Event("keydown"));
      expect(await settled(use.happened)).toBe(true);
      expect(target.listeners).toBe(0);
      // A second use changes nothing.
      use.mark();
      expect(await settled(use.happened)).toBe(true);
    }
  });
});
