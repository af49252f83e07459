import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";

// The window embeds exactly three files: index.html, one script and one stylesheet, each named with
// an 8-character content hash. The page's policy forbids inline script, so nothing is inlined into
// the HTML, nothing is split into chunks and nothing is copied from a public directory.
export default defineConfig({
  plugins: [react(), tailwindcss()],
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
        codeSplitting: false,
        entryFileNames: "assets/index-[hash:8].js",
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
