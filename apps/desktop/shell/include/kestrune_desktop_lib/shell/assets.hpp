#pragma once

// The page's files, compiled into the program at build time and served to the web view from memory.
// Each entry holds the file's bytes compressed with Brotli; the table is read-only for the life of the
// process and "/index.html" is its first entry.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::assets {

struct Asset {
    std::string_view path; // from the page root, with a leading slash: "/assets/index-1a2b3c4d.js"
    std::string_view mime_type;
    std::string_view compressed; // a Brotli stream (RFC 7932)
    std::size_t size; // the file's size before compression
};

// Every embedded file (generated at build time).
std::span<Asset const> table();

// The entry stored under exactly this path, if any; "/" names "/index.html".
Asset const* find(std::string_view path);

// The file's original bytes; none if the stored stream does not decode to the recorded size.
std::optional<std::string> contents(Asset const& asset);

} // namespace kestrune_desktop_lib::assets
