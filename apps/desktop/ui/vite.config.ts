import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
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

// The npm packages whose code the build puts into the page, as the Debian package's copyright file lists
// them (apps/desktop/packaging/copyright.mjs): each with its version, licence and copyright lines, read
// from its own files. The build writes the list to the file KESTRUNE_BUNDLED_PACKAGES names, when set.
// `styles` names the packages whose code reaches the page through the stylesheet's compiler rather than
// through modules the bundle lists (Tailwind's base styles and utilities).
function bundledPackages(styles: string[]): Plugin {
  const packageRoot = (id: string) => {
    const at = id.lastIndexOf("/node_modules/");
    if (at < 0) return undefined;
    const rest = id.slice(at + "/node_modules/".length).split("/");
    const name = rest[0].startsWith("@") ? `${rest[0]}/${rest[1]}` : rest[0];
    return join(id.slice(0, at), "node_modules", name);
  };
  const describe = (directory: string) => {
    const manifest = JSON.parse(readFileSync(join(directory, "package.json"), "utf8")) as {
      name: string;
      version: string;
      license?: string;
      author?: string | { name?: string };
      homepage?: string;
    };
    const licenceFile = readdirSync(directory).find((name) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(name));
    const licenceText = licenceFile ? readFileSync(join(directory, licenceFile), "utf8") : "";
    const copyright = [...licenceText.matchAll(/^[ \t]*copyright\b[ \t]*(?:\(c\)|©)?[ \t]*(.+?)[ \t]*$/gim)]
      .map((line) => line[1].replace(/^(\(c\)|©)\s*/i, ""))
      .filter((line) => /\d{4}|[A-Za-z]{3}/.test(line) && !/notice|holder/i.test(line));
    const author = typeof manifest.author === "string" ? manifest.author : manifest.author?.name;
    if (!manifest.license) throw new Error(`${manifest.name} names no licence`);
    return {
      name: manifest.name,
      version: manifest.version,
      license: manifest.license,
      copyright: copyright.length > 0 ? copyright : author ? [author] : [],
      license_text: licenceText,
      homepage: manifest.homepage ?? "",
    };
  };
  return {
    name: "kestrune-bundled-packages",
    apply: "build",
    generateBundle(_options, bundle) {
      const output = process.env.KESTRUNE_BUNDLED_PACKAGES;
      if (!output) return;
      const roots = new Set<string>();
      for (const item of Object.values(bundle)) {
        if (item.type !== "chunk") continue;
        for (const [id, rendered] of Object.entries(item.modules)) {
          const root = rendered.renderedLength > 0 ? packageRoot(id) : undefined;
          if (root) roots.add(root);
        }
      }
      for (const name of styles) roots.add(join(root, "node_modules", name));
      const packages = [...roots].map(describe).sort((a, b) => a.name.localeCompare(b.name));
      writeFileSync(output, `${JSON.stringify(packages, null, 2)}\n`);
    },
  };
}

// The window embeds every file the build writes: index.html with the stylesheet and the interface in it,
// and the page's script with the chunks it loads later (the views not shown at start, the command menu,
// the add-job sheet, the toast library), each named with an 8-character content hash. The page's policy
// forbids inline script, so no script is inlined into the HTML, and nothing is copied from a public
// directory.
export default defineConfig({
  plugins: [react(), tailwindcss(), prerender(), inlineStylesheet(), bundledPackages(["tailwindcss"])],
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
