// The drawer (src/pdf_engine.hpp): the live preview's pages drawn from a PDF the compiler wrote. Each
// page is drawn once, by poppler's cairo output onto white in a recording at the image's resolution,
// under the poppler lock; outside it the recording is played into an image, which becomes the PNG, and
// then into an SVG document while the image is compressed. So the image is exactly the page as poppler
// draws it straight onto white at that resolution, and the SVG page is the same drawing.

#include "../src/pdf_engine.hpp"

#include <climits>
#include <cmath>
#include <memory>
#include <thread>

#include <cairo-svg.h>
#include <cairo.h>
#include <poppler.h>

#include "png_image.hpp"
#include "poppler_lock.hpp"

namespace kestrune_docs::pdf_engine {

namespace {

// Owners of the GLib and cairo values, so that no early return leaks one.
template<auto release> struct Release {
    template<class T> void operator()(T* value) const { release(value); }
};
using Bytes = std::unique_ptr<GBytes, Release<g_bytes_unref>>;
template<class T> using Object = std::unique_ptr<T, Release<g_object_unref>>;
using Surface = std::unique_ptr<cairo_surface_t, Release<cairo_surface_destroy>>;
using Context = std::unique_ptr<cairo_t, Release<cairo_destroy>>;

// A page as poppler drew it. The recording holds the fonts poppler made for the page, and poppler
// frees a font's FreeType face when cairo drops the font, so the recording is destroyed under the
// poppler lock as well.
class Recording {
public:
    explicit Recording(Surface surface)
        : m_surface(std::move(surface))
    { }
    Recording(Recording&&) noexcept = default;
    Recording& operator=(Recording&&) = delete;
    ~Recording()
    {
        if (!m_surface)
            return;
        std::lock_guard hold { poppler_lock() };
        m_surface.reset();
    }

    cairo_surface_t* get() const { return m_surface.get(); }

private:
    Surface m_surface;
};

struct RecordedPage {
    Recording recording;
    // The page's size in points, and the image's in pixels.
    double points_wide = 0;
    double points_high = 0;
    int pixels_wide = 0;
    int pixels_high = 0;
};

cairo_status_t append_to(void* closure, unsigned char const* data, unsigned int length)
{
    try {
        static_cast<std::string*>(closure)->append(reinterpret_cast<char const*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    } catch (...) {
        return CAIRO_STATUS_NO_MEMORY;
    }
}

// The recording played into an image of its size.
Surface image_of(RecordedPage const& page)
{
    Surface image { cairo_image_surface_create(CAIRO_FORMAT_RGB24, page.pixels_wide, page.pixels_high) };
    Context context { cairo_create(image.get()) };
    cairo_set_source_surface(context.get(), page.recording.get(), 0, 0);
    cairo_paint(context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return nullptr;
    context.reset();
    cairo_surface_flush(image.get());
    return image;
}

// The recording played into an SVG document of the page's size in points.
std::optional<std::string> svg_of(RecordedPage const& page, double scale)
{
    std::string svg;
    Surface document { cairo_svg_surface_create_for_stream(
        append_to, &svg, page.points_wide, page.points_high) };
    cairo_svg_surface_set_document_unit(document.get(), CAIRO_SVG_UNIT_PT);
    Context context { cairo_create(document.get()) };
    cairo_scale(context.get(), 1 / scale, 1 / scale);
    cairo_set_source_surface(context.get(), page.recording.get(), 0, 0);
    cairo_paint(context.get());
    if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    context.reset();
    cairo_surface_finish(document.get());
    if (cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    // The page starts at its svg element, as the compiler's own SVG pages do: the XML declaration
    // before it states only what a reader assumes anyway (version 1.0, UTF-8).
    if (svg.starts_with("<?xml")) {
        auto const end = svg.find("?>\n");
        svg.erase(0, end == std::string::npos ? 0 : end + 3);
    }
    return svg;
}

class PopplerDrawing final : public Drawing {
public:
    PopplerDrawing(Bytes bytes, Object<PopplerDocument> document, int pages)
        : m_bytes(std::move(bytes))
        , m_document(std::move(document))
        , m_pages(pages)
    { }

    ~PopplerDrawing() override
    {
        std::lock_guard hold { poppler_lock() };
        m_document.reset();
    }

    int pages() const override { return m_pages; }

    std::optional<DrawnPage> draw(int index, double ppi) const override
    {
        double const scale = ppi / 72;
        auto page = record(index, scale);
        if (!page)
            return std::nullopt;
        // The recording is played into one surface at a time: cairo keeps notes on a surface while it
        // is read from (its snapshots), which two readers at once would race on. The SVG document is
        // written while the image is compressed, which reads only the image's pixels.
        auto image = image_of(*page);
        if (!image)
            return std::nullopt;
        std::optional<std::string> svg;
        std::thread svg_writer([&] { svg = svg_of(*page, scale); });
        auto png = png_image(cairo_image_surface_get_data(image.get()), page->pixels_wide, page->pixels_high,
            cairo_image_surface_get_stride(image.get()));
        svg_writer.join();
        if (!png || !svg)
            return std::nullopt;
        return DrawnPage { std::move(*png), std::move(*svg) };
    }

private:
    // Poppler draws page `index` into a recording at `scale` pixels a point, under the poppler lock. The
    // white comes first in the recording itself: cairo plays a recording into an image by way of an
    // image of its own, which is then laid over the target, and an antialiased edge laid over white
    // that way rounds differently from one drawn onto it.
    std::optional<RecordedPage> record(int index, double scale) const
    {
        std::lock_guard hold { poppler_lock() };
        Object<PopplerPage> page { poppler_document_get_page(m_document.get(), index) };
        if (!page)
            return std::nullopt;
        double width = 0;
        double height = 0;
        poppler_page_get_size(page.get(), &width, &height);
        auto const wide = std::ceil(width * scale);
        auto const high = std::ceil(height * scale);
        if (!(wide > 0 && high > 0 && wide <= 20'000 && high <= 20'000))
            return std::nullopt;
        cairo_rectangle_t const extents { 0, 0, wide, high };
        Surface surface { cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents) };
        Context context { cairo_create(surface.get()) };
        cairo_set_source_rgb(context.get(), 1, 1, 1);
        cairo_paint(context.get());
        cairo_scale(context.get(), scale, scale);
        poppler_page_render(page.get(), context.get());
        if (cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            return std::nullopt;
        return RecordedPage { Recording { std::move(surface) }, width, height, static_cast<int>(wide),
            static_cast<int>(high) };
    }

    Bytes m_bytes;
    Object<PopplerDocument> m_document;
    int m_pages;
};

std::unique_ptr<Drawing> open(std::string_view pdf)
{
    if (pdf.empty() || pdf.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    // The document reads the caller's bytes, which outlive it, in place.
    Bytes bytes { g_bytes_new_static(pdf.data(), pdf.size()) };
    std::lock_guard hold { poppler_lock() };
    GError* error = nullptr;
    Object<PopplerDocument> document { poppler_document_new_from_bytes(bytes.get(), nullptr, &error) };
    g_clear_error(&error);
    if (!document)
        return nullptr;
    int const pages = poppler_document_get_n_pages(document.get());
    return std::make_unique<PopplerDrawing>(std::move(bytes), std::move(document), pages);
}

} // namespace

} // namespace kestrune_docs::pdf_engine

extern "C" __attribute__((visibility("default"))) void const* kestrune_pdf_drawer()
{
    static kestrune_docs::pdf_engine::Drawer const drawer { &kestrune_docs::pdf_engine::open };
    return &drawer;
}
