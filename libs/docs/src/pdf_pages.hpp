#pragma once

// Which pages of two PDFs the compiler wrote draw the same, read from the PDFs' own structure, so that a
// live preview draws again only the pages an edit changed. It reads only what the compiler writes: one
// cross-reference table, one page tree, and each page's content in one stream with the resources the
// pages share. Anything else gives no answer, and every page then counts as changed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_docs::render {

// For each page of `pdf` in page order, a text that two pages share only when they draw the same: the
// resources every page draws from with the graphics states they name, the page's own dictionary and the
// bytes of its content stream. A
// glyph the compiler renumbers or a font it names differently changes the content stream, so an
// unchanged text never hides a changed page. Nothing when the PDF is not laid out as described above.
std::optional<std::vector<std::string>> page_prints(std::string_view pdf);

} // namespace kestrune_docs::render
