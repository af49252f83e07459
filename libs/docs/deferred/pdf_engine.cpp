// The private library through which the documents library reaches poppler (src/pdf_engine.hpp): text
// extraction and page images. The PDF reader program links it in.

#include "../src/pdf_engine.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <zlib.h>

namespace kestrune_docs::pdf_engine {

namespace {

// Poppler's documents share state inside the library (its global parameters, the colour management
// behind each graphics state, font caches) that it does not guard for use from several threads at
// once, so every call into poppler, from loading a document to destroying it, holds this one lock.
// What takes time beside it, filtering and compressing a page image, runs outside it.
std::mutex& poppler_lock()
{
    static std::mutex lock;
    return lock;
}

// Poppler reports damaged files on standard error; every caller answers an unreadable PDF itself, so
// the messages are dropped.
void quiet(std::string const&, void*) { }

// The document reads from the buffer for its whole life, so the bytes must outlive it. The caller
// holds the poppler lock.
std::unique_ptr<poppler::document> open_pdf(std::string_view pdf)
{
    static std::once_flag silenced;
    std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
    if (pdf.empty() || pdf.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(pdf.data(), static_cast<int>(pdf.size())));
}


// A band of rows of a page image, filtered and compressed as one piece of the image's deflate stream.
struct Band {
    std::string deflated;
    uLong adler = 1;
    uLong length = 0;
};

// Compresses the rows [top, top + rows) of a drawn page as raw deflate data that the next band's
// data can follow: the band starts with an empty history, and ends on a byte boundary, or with the
// stream's final block for the last band. Each row but the band's first is written as its byte-wise
// difference from the row above (PNG filter "up"), mostly zeros on a page that is mostly white, so the
// fastest setting of the compressor makes a band a tenth of its size. Bands of one image can be
// compressed on several threads: they only read the image.
std::optional<Band> compress_band(poppler::image const& image, int top, int rows, bool last)
{
    int const width = image.width();
    // The renderer's rows hold red, green and blue bytes in that order, as a PNG row does.
    auto const row_bytes = 3 * static_cast<std::size_t>(width);
    std::string filtered(static_cast<std::size_t>(rows) * (1 + row_bytes), '\0');
    auto* out = reinterpret_cast<unsigned char*>(filtered.data());
    unsigned char const* above = nullptr;
    for (int y = top; y < top + rows; ++y) {
        auto const* row = reinterpret_cast<unsigned char const*>(image.const_data()
            + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.bytes_per_row()));
        *out++ = above ? 2 : 0;
        for (std::size_t i = 0; i < row_bytes; ++i)
            *out++ = above ? static_cast<unsigned char>(row[i] - above[i]) : row[i];
        above = row;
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

// One page of the PDF drawn as an 8-bit RGB PNG image: drawn whole under the poppler lock, then
// filtered and compressed in bands side by side.
std::optional<std::string> page_image(std::string_view pdf, int index, double ppi)
{
    poppler::image image;
    {
        std::lock_guard hold { poppler_lock() };
        auto document = open_pdf(pdf);
        if (!document || document->is_locked())
            return std::nullopt;
        std::unique_ptr<poppler::page> page { document->create_page(index) };
        if (!page)
            return std::nullopt;
        // The renderer makes a page as many pixels as its size in points at the resolution, rounded up.
        auto box = page->page_rect(poppler::crop_box);
        auto const points_wide = std::ceil(box.width() * ppi / 72);
        auto const points_high = std::ceil(box.height() * ppi / 72);
        if (!(points_wide > 0 && points_high > 0 && points_wide <= 20'000 && points_high <= 20'000))
            return std::nullopt;
        int const width = static_cast<int>(points_wide);
        int const height = static_cast<int>(points_high);
        poppler::page_renderer renderer;
        renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
        renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
        renderer.set_image_format(poppler::image::format_rgb24);
        image = renderer.render_page(page.get(), ppi, ppi, 0, 0, width, height);
        if (!image.is_valid() || image.format() != poppler::image::format_rgb24 || image.width() != width
            || image.height() != height)
            return std::nullopt;
    }
    int const width = image.width();
    int const height = image.height();
    int const bands = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 4);
    std::vector<std::optional<Band>> drawn(static_cast<std::size_t>(bands));
    auto draw = [&](int band) {
        int const top = height * band / bands;
        int const bottom = height * (band + 1) / bands;
        drawn[static_cast<std::size_t>(band)] = compress_band(image, top, bottom - top, band + 1 == bands);
    };
    std::vector<std::thread> helpers;
    for (int band = 1; band < bands; ++band)
        helpers.emplace_back(draw, band);
    draw(0);
    for (auto& helper : helpers)
        helper.join();

    // The zlib stream: its header (fastest compression, no dictionary), the bands, and the checksum of
    // all their rows.
    std::string stream = "\x78\x01";
    uLong adler = 1;
    for (auto const& band : drawn) {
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

class PopplerDocument final : public Document {
public:
    PopplerDocument(std::string_view bytes, std::unique_ptr<poppler::document> document)
        : m_bytes(bytes)
        , m_document(std::move(document))
    { }

    ~PopplerDocument() override
    {
        std::lock_guard hold { poppler_lock() };
        m_document.reset();
    }

    bool locked() const override
    {
        std::lock_guard hold { poppler_lock() };
        return m_document->is_locked();
    }

    int pages() const override
    {
        std::lock_guard hold { poppler_lock() };
        return std::max(m_document->pages(), 0);
    }

    std::string page_text(int index) const override
    {
        std::lock_guard hold { poppler_lock() };
        std::unique_ptr<poppler::page> page { m_document->create_page(index) };
        auto utf8 = page ? page->text().to_utf8() : poppler::byte_array {};
        return std::string(utf8.data(), utf8.size());
    }

    std::optional<std::string> page_image(int index, double ppi) const override
    {
        return pdf_engine::page_image(m_bytes, index, ppi);
    }

private:
    std::string_view m_bytes;
    std::unique_ptr<poppler::document> m_document;
};

std::unique_ptr<Document> open(std::string_view bytes)
{
    std::unique_ptr<poppler::document> document;
    {
        std::lock_guard hold { poppler_lock() };
        document = open_pdf(bytes);
    }
    if (!document)
        return nullptr;
    return std::make_unique<PopplerDocument>(bytes, std::move(document));
}

} // namespace

} // namespace kestrune_docs::pdf_engine

extern "C" __attribute__((visibility("default"))) void const* kestrune_pdf_engine()
{
    static kestrune_docs::pdf_engine::Engine const engine { &kestrune_docs::pdf_engine::open };
    return &engine;
}
