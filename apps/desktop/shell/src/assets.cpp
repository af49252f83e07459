/*
 * Finds a page file in the asset table by exact path and unpacks its Brotli data on request, into
 * a fresh string each time.
 */
#include "kestrune_desktop_lib/shell/assets.hpp"

#include <brotli/decode.h>

namespace kestrune_desktop_lib::assets {

Asset const* find(std::string_view path)
{
    if (path == "/")
        path = "/index.html";
    for (auto const& asset : table()) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

std::optional<std::string> contents(Asset const& asset)
{
    std::string bytes(asset.size, '\0');
    size_t size = bytes.size();
    auto result = BrotliDecoderDecompress(asset.compressed.size(),
        reinterpret_cast<uint8_t const*>(asset.compressed.data()), &size,
        reinterpret_cast<uint8_t*>(bytes.data()));
    // Brotli writes the decoded length back into `size`, so an entry that unpacks short is refused
    // too.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size)
        return std::nullopt;
    return bytes;
}

} // namespace kestrune_desktop_lib::assets
