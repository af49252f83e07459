import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { createServer, type Plugin } from "vite";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL(".", import.meta.url));

// Puts the frame the page shows before its script runs (src/shell/staticShell.tsx) into index.html's
// root element, rendered from the page's own components when the page is built.
function staticShell(): Plugin {
  const empty = '<div id="root"></div>';
  return {
    name: "kestrune-static-shell",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      async handler(html) {
        if (!html.includes(empty)) throw new Error(`index.html has no ${empty} to put the frame into`);
        const server = await createServer({
          configFile: false,
          root,
          plugins: [react()],
          logLevel: "silent",
          appType: "custom",
          server: { middlewareMode: true, hmr: false, ws: false },
        });
        try {
          const { staticShellMarkup } = (await server.ssrLoadModule("/src/shell/staticShell.tsx")) as {
            staticShellMarkup: () => string;
          };
          return html.replace(empty, `<div id="root">${staticShellMarkup()}</div>`);
        } finally {
          await server.close();
        }
      },
    },
  };
}

// The window embeds every file the build writes: index.html with the frame shown before the script
// runs, the page's script with the chunks it loads later (the views not shown at start, the command
// menu, the add-job sheet, the toast library) and one stylesheet, each named with an 8-character content hash. The
// page's policy forbids inline script, so nothing is inlined into the HTML and nothing is copied from
// a public directory.
export default defineConfig({
  plugins: [react(), tailwindcss(), staticShell()],
  publicDir: false,
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    chunkSizeWarningLimit: 1024,
    rolldownOptions: {
      output: {
        entryFileNames: "assets/index-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/index-[hash:8][extname]",
      },
    },
  },
  test: {
    include: ["src/**/*.test.ts"],
    environment: "node",
    // The suite is small; two workers keep it light on a machine that runs other tests beside it.
    maxWorkers: 2,
  },
});
