#pragma once

// Reading PDFs back: the text layer of each page and the page count, from bytes in memory. Resume
// import, the tracking-system check and the export commands all read PDFs through here.

#include "kestrune_core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrune_docs::pdf {

// The text of every page in page order, as poppler extracts it (UTF-8). Fails with "the file is damaged
// or is not a PDF" or "the file is protected by a password".
kestrune_core::Result<std::vector<std::string>> page_texts(std::string_view bytes);

// The number of pages, or 0 when the bytes are not a PDF that opens.
std::uint64_t page_count(std::string_view bytes);

} // namespace kestrune_docs::pdf
