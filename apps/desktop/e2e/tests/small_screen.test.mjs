// The window on a laptop's 1366 x 768 screen: it opens within the screen, not at its taller default
// size, so the bottom of the sidebar ("Add a job") is on screen and in the page's view.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";

import { addJobPlacement, virtualScreen } from "../screen.mjs";
import { startProgram } from "../support.mjs";

describe("on a 1366 x 768 screen", () => {
  let screen;
  let session;

  before(async () => {
    screen = await virtualScreen(1366, 768);
    session = await startProgram({ env: { DISPLAY: screen.display } });
  });

  after(async () => {
    await session?.stop();
    screen?.stop();
  });

  test("the window fits the screen and shows Add a job", async () => {
    const { driver, By, until } = session;
    const { box, window } = await addJobPlacement(driver, By, until);
    assert.ok(window.width <= 1366 && window.height <= 768, JSON.stringify(window));
    assert.ok(window.x >= 0 && window.y >= 0 && window.x + window.width <= 1366 && window.y + window.height <= 768, JSON.stringify(window));
    assert.ok(box.top >= 0 && box.bottom <= box.innerHeight && box.right <= box.innerWidth, JSON.stringify(box));
    await session.screenshot("small-screen-1366x768.png");
  });
});
