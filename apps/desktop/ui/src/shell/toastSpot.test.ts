import { describe, expect, test } from "vitest";

import { CORNER, FOCUS_WEIGHT, stackBox, toastSpot, type Box, type Control, type ToastSpot } from "./toastSpot";

// The Discover view at 1320 x 860 with a scored job, as the window draws it: the header's switch,
// filter and scan button at the top, the detail's step buttons, and the row of Score again, Cover letter
// and Tailor resume at the bottom right.
const viewport = { width: 1320, height: 860 };
const one = { width: 356, height: 76 };
const three = { width: 356, height: 3 * 76 + 2 * 14 };
const control = (left: number, top: number, right: number, bottom: number, weight = 1): Control => ({ left, top, right, bottom, weight });
const header = [control(848, 14, 886, 38), control(898, 10, 1122, 42), control(1134, 10, 1300, 42)];
const steps = [control(1160, 188, 1210, 214), control(1222, 188, 1288, 214)];
const actions = [control(958, 830, 1040, 856), control(1048, 830, 1149, 856), control(1157, 830, 1267, 856)];
const sidebar = [control(12, 52, 219, 84), control(12, 96, 219, 128), control(12, 820, 219, 845)];
const discover = [...header, ...steps, ...actions, ...sidebar];

const covers = (spot: ToastSpot, stack: { width: number; height: number }, box: Box) => {
  const toast = stackBox(spot, stack, viewport);
  return toast.left < box.right && box.left < toast.right && toast.top < box.bottom && box.top < toast.bottom;
};

describe("where the toasts stand", () => {
  test("at the corner while nothing is under them there", () => {
    expect(toastSpot([], one, viewport)).toEqual(CORNER);
    expect(toastSpot(header, three, viewport)).toEqual(CORNER);
  });

  test.each([
    ["one toast", one],
    ["a stack of three", three],
  ])("%s over the Discover view covers none of its controls, and stands as near the corner as it can", (_what, stack) => {
    const spot = toastSpot(discover, stack, viewport);
    for (const box of discover) expect(covers(spot, stack, box), JSON.stringify(box)).toBe(false);
    // Straight above the row of actions, on the right edge.
    expect(spot.right).toBe(24);
    expect(viewport.height - spot.bottom).toBeLessThanOrEqual(830);
    expect(viewport.height - spot.bottom).toBeGreaterThan(830 - 16);
  });

  test("a right edge full of controls sends the toasts along the bottom", () => {
    // A list of switches down the right, as Companies shows the boards it follows.
    const switches = Array.from({ length: 20 }, (_, row) => control(1240, 60 + row * 40, 1290, 84 + row * 40));
    const spot = toastSpot(switches, one, viewport);
    expect(spot.bottom).toBe(24);
    for (const box of switches) expect(covers(spot, one, box)).toBe(false);
    expect(stackBox(spot, one, viewport).right).toBeLessThan(1240);
  });

  test("where every place covers something, the focused control is the last one covered", () => {
    // Controls tiled over the whole window, the focused one at the corner.
    const tiles: Control[] = [];
    for (let top = 0; top < viewport.height; top += 50)
      for (let left = 0; left < viewport.width; left += 100) tiles.push(control(left + 10, top + 10, left + 90, top + 40));
    const focused = tiles.find((tile) => tile.right > 1280 && tile.bottom > 820)!;
    focused.weight = FOCUS_WEIGHT;
    const spot = toastSpot(tiles, one, viewport);
    expect(covers(spot, one, focused)).toBe(false);
  });

  test("a stack that covers nothing stays where it is; one that would cover something moves", () => {
    const away = { right: 500, bottom: 300 };
    expect(toastSpot(discover, one, viewport, away)).toEqual(away);
    // A button appears under it.
    const appeared = [...discover, control(700, 470, 800, 500)];
    const moved = toastSpot(appeared, one, viewport, away);
    expect(moved).not.toEqual(away);
    for (const box of appeared) expect(covers(moved, one, box)).toBe(false);
    // A stack grown past the window's top is placed again.
    expect(toastSpot([], { width: 356, height: 700 }, viewport, { right: 24, bottom: 400 })).toEqual(CORNER);
  });
});
