#pragma once

// A drawn page as an 8-bit RGB PNG image, compressed in bands side by side.

#include <optional>
#include <string>

namespace kestrune_docs::pdf_engine {

// The image of `height` rows of `width` pixels starting at `pixels`, each row `stride` bytes after the
// one above, in cairo's RGB24 layout: a 32-bit word a pixel in the machine's byte order, its top byte
// unused, then red, green and blue. Nothing when the compressor fails. It only reads the pixels.
std::optional<std::string> png_image(unsigned char const* pixels, int width, int height, int stride);

} // namespace kestrune_docs::pdf_engine
