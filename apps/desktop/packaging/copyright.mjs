// Writes the package's copyright file (Debian's machine-readable format) from its template, filling in
// what the build knows better than a hand-written list would:
//
//     node copyright.mjs <copyright.in> <bundled packages (JSON)> <the typesetter's NOTICE> <output>
//
// - @PAGE_PACKAGES@: a paragraph for each npm package compiled into the page, as the page's build lists
//   them (vite.config.ts, `bundledPackages`), with the copyright lines and the licence text of the
//   package's own files;
// - @TYPESETTER_GFL@ and @TYPESETTER_BITSTREAM_VERA@: the licences of the faces the typesetter carries,
//   as its own notices give them.
// A part it cannot find (a package without a licence, a notice that no longer reads as expected) fails
// the build rather than leaving a licence out.
import { readFileSync, writeFileSync } from "node:fs";

const [templatePath, packagesPath, noticePath, outputPath] = process.argv.slice(2);
if (!outputPath) {
  console.error("usage: copyright.mjs <copyright.in> <bundled packages> <typesetter NOTICE> <output>");
  process.exit(2);
}

const fail = (message) => {
  console.error(`copyright.mjs: ${message}`);
  process.exit(1);
};

// Text as the body of a field: each line indented by one blank, an empty line written as " .".
const body = (text) =>
  text
    .replace(/\r\n?/g, "\n")
    .replace(/\t/g, "    ")
    .trim()
    .split("\n")
    .map((line) => (line.trim() === "" ? " ." : ` ${line.trimEnd()}`))
    .join("\n");

// The format's names for the licences npm packages give by their SPDX identifiers.
const licenceName = (spdx) => ({ MIT: "Expat" })[spdx] ?? spdx;

const packages = JSON.parse(readFileSync(packagesPath, "utf8"));
if (!Array.isArray(packages) || packages.length === 0) fail(`${packagesPath} lists no packages`);
const pageParagraphs = packages.map((item) => {
  if (!item.license_text?.trim()) fail(`${item.name} ${item.version} ships no licence text`);
  if (item.copyright.length === 0) fail(`${item.name} ${item.version} names no copyright holder`);
  return [
    `Files: apps/desktop/ui/node_modules/${item.name}/*`,
    `Copyright: ${item.copyright.join("\n ")}`,
    `License: ${licenceName(item.license)}`,
    body(item.license_text),
    `Comment: ${item.name} ${item.version}, compiled into the page that usr/bin/kestrune embeds.`,
  ].join("\n");
});

// A part of the typesetter's notices: from the line that starts with `from` up to the line before the
// one that starts with `until`.
const notice = readFileSync(noticePath, "utf8").replace(/\r\n?/g, "\n").split("\n");
const section = (from, until) => {
  const start = notice.findIndex((line) => line.startsWith(from));
  const end = start < 0 ? -1 : notice.findIndex((line, index) => index > start && line.startsWith(until));
  if (start < 0 || end < 0) fail(`the typesetter's notices have no part from "${from}" to "${until}"`);
  return body(notice.slice(start, end).join("\n"));
};

const fields = {
  "@PAGE_PACKAGES@": pageParagraphs.join("\n\n"),
  "@TYPESETTER_GFL@": section("% This is version 1.0, dated 22 June 2009, of the GUST Font License.", "====="),
  "@TYPESETTER_BITSTREAM_VERA@": section("Fonts are (c) Bitstream (see below).", "TeX Gyre DJV Math"),
};
let text = readFileSync(templatePath, "utf8");
for (const [field, value] of Object.entries(fields)) {
  if (!text.includes(field)) fail(`${templatePath} has no ${field}`);
  text = text.replace(field, () => value);
}
writeFileSync(outputPath, text);
