// A drawn page as an 8-bit RGB PNG image (png_image.hpp). The rows are filtered and compressed in bands
// on several threads at once, each band a piece of one deflate stream, so a page costs a fraction of
// the time one compressor would take; the image is the same PNG a viewer reads either way.

#include "png_image.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include <zlib.h>

namespace kestrune_docs::pdf_engine {

namespace {

// A band of rows of the image, filtered and compressed as one piece of the image's deflate stream.
struct Band {
    std::string deflated;
    uLong adler = 1;
    uLong length = 0;
};

// One row of RGB24 pixels as the red, green and blue bytes a PNG row holds.
void rgb_row(unsigned char const* pixels, int width, unsigned char* out)
{
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels + 4 * static_cast<std::size_t>(x), sizeof pixel);
        *out++ = static_cast<unsigned char>(pixel >> 16);
        *out++ = static_cast<unsigned char>(pixel >> 8);
        *out++ = static_cast<unsigned char>(pixel);
    }
}

// Compresses the rows [top, top + rows) as raw deflate data that the next band's data can follow: the
// band starts with an empty history, and ends on a byte boundary, or with the stream's final block for
// the last band. Each row but the band's first is written as its byte-wise difference from the row
// above (PNG filter "up"), mostly zeros on a page that is mostly white, so the fastest setting of the
// compressor makes a band a tenth of its size.
std::optional<Band> compress_band(
    unsigned char const* pixels, int width, int stride, int top, int rows, bool last)
{
    auto const row_bytes = 3 * static_cast<std::size_t>(width);
    std::string filtered(static_cast<std::size_t>(rows) * (1 + row_bytes), '\0');
    std::vector<unsigned char> above(row_bytes);
    std::vector<unsigned char> row(row_bytes);
    auto* out = reinterpret_cast<unsigned char*>(filtered.data());
    for (int y = top; y < top + rows; ++y) {
        rgb_row(pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride), width, row.data());
        bool const first = y == top;
        *out++ = first ? 0 : 2;
        for (std::size_t i = 0; i < row_bytes; ++i)
            *out++ = first ? row[i] : static_cast<unsigned char>(row[i] - above[i]);
        std::swap(row, above);
    }

    Band band;
    band.length = static_cast<uLong>(filtered.size());
    band.adler
        = ::adler32(1, reinterpret_cast<Bytef const*>(filtered.data()), static_cast<uInt>(filtered.size()));
    z_stream stream {};
    if (::deflateInit2(&stream, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    band.deflated.resize(::deflateBound(&stream, band.length) + 16);
    stream.next_in = reinterpret_cast<Bytef*>(filtered.data());
    stream.avail_in = static_cast<uInt>(filtered.size());
    stream.next_out = reinterpret_cast<Bytef*>(band.deflated.data());
    stream.avail_out = static_cast<uInt>(band.deflated.size());
    int const done = ::deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
    band.deflated.resize(stream.total_out);
    ::deflateEnd(&stream);
    if (last ? done != Z_STREAM_END : (done != Z_OK || stream.avail_in != 0))
        return std::nullopt;
    return band;
}

void append_big_endian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((value >> shift) & 0xff));
}

void append_chunk(std::string& png, std::string_view type, std::string_view data)
{
    append_big_endian(png, static_cast<std::uint32_t>(data.size()));
    png.append(type);
    png.append(data);
    auto crc = ::crc32(0, reinterpret_cast<Bytef const*>(type.data()), static_cast<uInt>(type.size()));
    // A null buffer asks zlib for the initial value instead, and an empty chunk's data may be null.
    if (!data.empty())
        crc = ::crc32(crc, reinterpret_cast<Bytef const*>(data.data()), static_cast<uInt>(data.size()));
    append_big_endian(png, static_cast<std::uint32_t>(crc));
}

} // namespace

std::optional<std::string> png_image(unsigned char const* pixels, int width, int height, int stride)
{
    int const bands = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    std::vector<std::optional<Band>> compressed(static_cast<std::size_t>(bands));
    auto compress = [&](int band) {
        int const top = height * band / bands;
        int const bottom = height * (band + 1) / bands;
        compressed[static_cast<std::size_t>(band)]
            = compress_band(pixels, width, stride, top, bottom - top, band + 1 == bands);
    };
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; ++band)
        helpers.emplace_back(compress, band);
    compress(0);
    for (auto& helper : helpers)
        helper.join();

    // The zlib stream: its header (fastest compression, no dictionary), the bands, and the checksum of
    // all their rows.
    std::string stream = "\x78\x01";
    uLong adler = 1;
    for (auto const& band : compressed) {
        if (!band)
            return std::nullopt;
        stream += band->deflated;
        adler = ::adler32_combine(adler, band->adler, static_cast<z_off_t>(band->length));
    }
    append_big_endian(stream, static_cast<std::uint32_t>(adler));

    std::string header;
    append_big_endian(header, static_cast<std::uint32_t>(width));
    append_big_endian(header, static_cast<std::uint32_t>(height));
    header.append({ 8, 2, 0, 0, 0 }); // 8 bits a sample, RGB, deflate, row filters, no interlace
    std::string png = "\x89PNG\r\n\x1a\n";
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", stream);
    append_chunk(png, "IEND", {});
    return png;
}

} // namespace kestrune_docs::pdf_engine
