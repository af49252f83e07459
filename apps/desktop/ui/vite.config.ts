import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { createServer, type Plugin } from "vite";
import { defineConfig } from "vitest/config";

const root = fileURLToPath(new URL(".", import.meta.url));

// The page is written against React's API and runs on Preact's compatibility layer, which does the same
// job in a fraction of the script: the window parses and runs less before the interface answers. The
// page, its libraries, the build's rendering of the first view and the tests all take it from here.
const preact = {
  react: "preact/compat",
  "react-dom/client": "preact/compat/client",
  "react-dom/server": "preact/compat/server",
  "react-dom/test-utils": "preact/test-utils",
  "react-dom": "preact/compat",
  "react/jsx-runtime": "preact/jsx-runtime",
  "react/jsx-dev-runtime": "preact/jsx-dev-runtime",
};

// Puts the interface as it first shows (src/shell/prerender.tsx) into index.html's root element,
// rendered from the page's own components when the page is built; the script hydrates it.
function prerender(): Plugin {
  const empty = '<div id="root"></div>';
  return {
    name: "kestrune-prerender",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      async handler(html) {
        if (!html.includes(empty)) throw new Error(`index.html has no ${empty} to put the interface into`);
        const server = await createServer({
          configFile: false,
          root,
          plugins: [react()],
          resolve: { alias: preact },
          // The libraries go through the same aliases, so one Preact renders the whole tree.
          ssr: { noExternal: true },
          logLevel: "silent",
          appType: "custom",
          server: { middlewareMode: true, hmr: false, ws: false },
        });
        try {
          const { prerenderedMarkup } = (await server.ssrLoadModule("/src/shell/prerender.tsx")) as {
            prerenderedMarkup: () => string;
          };
          return html.replace(empty, `<div id="root">${prerenderedMarkup()}</div>`);
        } finally {
          await server.close();
        }
      },
    },
  };
}

// Puts the page's one stylesheet into index.html itself: the window then lays the interface out as soon
// as the document is in, without asking for a second file first (the policy allows inline styles,
// never inline script).
function inlineStylesheet(): Plugin {
  return {
    name: "kestrune-inline-stylesheet",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, { bundle }) {
        const link = /<link rel="stylesheet" crossorigin href="\/(assets\/[^"]+\.css)">/.exec(html);
        const sheet = link && bundle?.[link[1]];
        if (!link || !sheet || sheet.type !== "asset") throw new Error("index.html names no stylesheet of the build");
        delete bundle[link[1]];
        return html.replace(link[0], () => `<style>${String(sheet.source)}</style>`);
      },
    },
  };
}

// The window embeds every file the build writes: index.html with the stylesheet and the interface in it,
// and the page's script with the chunks it loads later (the views not shown at start, the command menu,
// the add-job sheet, the toast library), each named with an 8-character content hash. The page's policy
// forbids inline script, so no script is inlined into the HTML, and nothing is copied from a public
// directory.
export default defineConfig({
  plugins: [react(), tailwindcss(), prerender(), inlineStylesheet()],
  publicDir: false,
  resolve: { alias: preact },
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
    // The libraries are transformed with the page, so those that import React reach Preact through the
    // aliases too.
    server: { deps: { inline: true } },
    // The suite is small; two workers keep it light on a machine that runs other tests beside it.
    maxWorkers: 2,
  },
});
