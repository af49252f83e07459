// A virtual screen of a given size, of its own: a program started with `env: { DISPLAY: screen.display }`
// opens its window there, on a monitor of exactly that size.
import { spawn } from "node:child_process";

export async function virtualScreen(width, height) {
  // The server runs under a shell that ends it once this process's end closes the shell's input, so a
  // test process that was killed leaves no screen behind.
  const server = spawn(
    "sh",
    ["-c", `Xvfb -displayfd 1 -screen 0 ${width}x${height}x24 -nolisten tcp & trap "kill $!" EXIT; read -r _`],
    { stdio: ["pipe", "pipe", "inherit"] },
  );
  const number = await new Promise((resolve, reject) => {
    let out = "";
    server.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("\n")) resolve(out.trim());
    });
    server.once("exit", (code) => reject(new Error(`Xvfb ended with ${code} before it named its display`)));
  });
  // The screen does not keep this process alive: its end closes the shell's input.
  server.stdout.destroy();
  server.stdin.unref();
  server.unref();
  return {
    display: `:${number}`,
    stop() {
      server.stdin.end();
    },
  };
}

// Where the sidebar's "Add a job" lies, against the page's viewport and the window's place on the screen.
export async function addJobPlacement(driver, By, until) {
  const button = await driver.wait(until.elementLocated(By.xpath("//aside//button[.//span[normalize-space(.)='Add a job']]")), 15000);
  const box = await driver.executeScript(
    "const r = arguments[0].getBoundingClientRect(); return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, innerWidth, innerHeight };",
    button,
  );
  const window = await driver.manage().window().getRect();
  return { box, window };
}
