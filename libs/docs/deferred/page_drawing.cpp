// The drawer (src/pdf_engine.hpp): the live preview's pages drawn from a PDF the compiler wrote. Poppler
// draws each page twice under the poppler lock, through its cairo output: onto white into an image at
// the image's resolution, whose pixels become the PNG, and into an SVG document. So the image is
// exactly the page as poppler draws it straight onto white at that resolution.
//
// Every cairo object of the drawing, and every poppler document and page (which hold cairo's fonts), is
// made, used and released on one thread of the drawer's own, one drawing after the other: cairo keeps
// notes inside the objects it reads (the glyphs a font has drawn) and caches shared between them (its
// fonts, its pools of small objects), none of which two threads may touch without an order between
// them. What leaves that thread is memory of the drawer's own: the image's pixels, which other threads
// compress into the PNG while the drawing thread writes the SVG document, and the SVG text.

#include "../src/pdf_engine.hpp"

#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>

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

// The thread every cairo and poppler-glib call of the drawing runs on. It lives as long as the process.
class DrawingThread {
public:
    static DrawingThread& get()
    {
        // Never destroyed: a job may still be waited for while the program ends.
        static auto* const thread = new DrawingThread;
        return *thread;
    }

    // Runs `job` on the drawing thread and answers what it returned, once it has.
    template<class Job> std::invoke_result_t<Job&> run(Job job)
    {
        std::packaged_task<std::invoke_result_t<Job&>()> task(std::move(job));
        auto answer = task.get_future();
        post([&task] { task(); }, false);
        return answer.get();
    }

    // Runs `job` on the drawing thread without waiting for it: after the jobs already given it, or
    // before them when `first`.
    void post(std::function<void()> job, bool first)
    {
        {
            std::lock_guard lock(m_mutex);
            if (first)
                m_jobs.push_front(std::move(job));
            else
                m_jobs.push_back(std::move(job));
        }
        m_posted.notify_one();
    }

private:
    DrawingThread()
    {
        std::thread([this] { serve(); }).detach();
    }

    [[noreturn]] void serve()
    {
        for (;;) {
            std::unique_lock lock(m_mutex);
            m_posted.wait(lock, [this] { return !m_jobs.empty(); });
            auto job = std::move(m_jobs.front());
            m_jobs.pop_front();
            lock.unlock();
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_jobs;
};

// The pixels of a page's image, in memory of the drawer's own that cairo draws into, so that other
// threads may read them once cairo is done with them, without touching a cairo object. The memory is
// mapped for the image alone and unmapped with it, not taken from malloc: glibc serves a block of several
// megabytes from its heaps once one such block has been freed (it raises its mapping threshold to the
// freed size) and then keeps twice that free in each heap, the heaps of the compressing threads
// included, which would hold some 20 MB the preview no longer uses.
struct Unmap {
    std::size_t size = 0;
    void operator()(unsigned char* data) const { ::munmap(data, size); }
};
struct Pixels {
    std::unique_ptr<unsigned char, Unmap> data;
    int width = 0;
    int height = 0;
    int stride = 0;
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

// Poppler draws `page` onto white into an image of `scale` pixels a point. The caller holds the poppler
// lock.
std::optional<Pixels> draw_image(PopplerPage* page, double width, double height, double scale)
{
    auto const wide = std::ceil(width * scale);
    auto const high = std::ceil(height * scale);
    if (!(wide > 0 && high > 0 && wide <= 20'000 && high <= 20'000))
        return std::nullopt;
    Pixels pixels;
    pixels.width = static_cast<int>(wide);
    pixels.height = static_cast<int>(high);
    pixels.stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, pixels.width);
    if (pixels.stride <= 0)
        return std::nullopt;
    auto const size = static_cast<std::size_t>(pixels.stride) * static_cast<std::size_t>(pixels.height);
    void* const mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return std::nullopt;
    pixels.data = { static_cast<unsigned char*>(mapped), Unmap { size } };
    Surface image { cairo_image_surface_create_for_data(
        pixels.data.get(), CAIRO_FORMAT_RGB24, pixels.width, pixels.height, pixels.stride) };
    Context context { cairo_create(image.get()) };
    cairo_set_source_rgb(context.get(), 1, 1, 1);
    cairo_paint(context.get());
    cairo_scale(context.get(), scale, scale);
    poppler_page_render(page, context.get());
    bool const drawn = cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
    context.reset();
    cairo_surface_finish(image.get());
    if (!drawn || cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return pixels;
}

// Poppler draws `page` into an SVG document of its size in points. The caller holds the poppler lock.
std::optional<std::string> draw_svg(PopplerPage* page, double width, double height)
{
    std::string svg;
    Surface document { cairo_svg_surface_create_for_stream(append_to, &svg, width, height) };
    cairo_svg_surface_set_document_unit(document.get(), CAIRO_SVG_UNIT_PT);
    Context context { cairo_create(document.get()) };
    poppler_page_render(page, context.get());
    bool const drawn = cairo_status(context.get()) == CAIRO_STATUS_SUCCESS;
    context.reset();
    cairo_surface_finish(document.get());
    if (!drawn || cairo_surface_status(document.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    // The page starts at its svg element, as the compiler's own SVG pages do: the XML declaration
    // before it states only what a reader assumes anyway (version 1.0, UTF-8).
    if (svg.starts_with("<?xml")) {
        auto const end = svg.find("?>\n");
        svg.erase(0, end == std::string::npos ? 0 : end + 3);
    }
    return svg;
}

// Cairo keeps the last 256 scaled fonts that nobody holds any more (CAIRO_SCALED_FONT_MAX_HOLDOVERS in
// its sources), in case they are asked for again, and each keeps its font face. Poppler makes new faces
// for every document's embedded fonts, so the fonts of drawings long gone, with their FreeType faces and
// font files, would stay in memory (about half a megabyte a render, some 30 MB in all). After each
// drawing the drawer pushes them out with as many fonts nobody has asked for before: sizes of a font
// that draws nothing and holds nothing. The caller holds the poppler lock, since a face that goes
// frees poppler's FreeType face with it.
void forget_unused_fonts()
{
    constexpr int cairo_holdovers = 256;
    static cairo_font_face_t* const nothing = cairo_user_font_face_create();
    static std::uint64_t next_size = 0;
    cairo_matrix_t unscaled;
    cairo_matrix_init_identity(&unscaled);
    std::unique_ptr<cairo_font_options_t, Release<cairo_font_options_destroy>> options {
        cairo_font_options_create()
    };
    for (int i = 0; i < cairo_holdovers; ++i) {
        auto const size = 1 + static_cast<double>(next_size++ % 1'000'000'000) / 64;
        cairo_matrix_t scale;
        cairo_matrix_init_scale(&scale, size, size);
        cairo_scaled_font_destroy(cairo_scaled_font_create(nothing, &scale, &unscaled, options.get()));
    }
}

// A PDF of one empty page, with the cross-reference table that finds its objects.
std::string empty_page_pdf()
{
    std::string const objects[] = { "<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 1 1]>>" };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t k = 0; k < std::size(objects); ++k) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(k + 1) + " 0 obj" + objects[k] + "endobj\n";
    }
    auto const table = pdf.size();
    pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (auto offset : offsets) {
        auto const number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    return pdf + "trailer<</Size " + std::to_string(offsets.size() + 1) + "/Root 1 0 R>>\nstartxref\n"
        + std::to_string(table) + "\n%%EOF\n";
}

// Poppler makes its global settings (its character tables, its font and encoding caches) as its first
// document opens, and throws them away as its last one closes; since each render's document is closed
// once drawn, every render would make them again, about a millisecond. So the drawer holds a document
// of one empty page open for the life of the process. The caller holds the poppler lock.
void hold_poppler_settings()
{
    // Never released, and reachable from here for as long as the process lives.
    static std::string const* const pdf = new std::string(empty_page_pdf());
    static PopplerDocument* const held = [] {
        Bytes bytes { g_bytes_new_static(pdf->data(), pdf->size()) };
        GError* error = nullptr;
        auto* document = poppler_document_new_from_bytes(bytes.get(), nullptr, &error);
        g_clear_error(&error);
        return document;
    }();
    (void)held;
}

// On the drawing thread: the pages `choose` picks, drawn from the PDF in `bytes`. Each page's image is
// compressed on other threads while the next is drawn.
std::optional<Drawn> draw_on_this_thread(std::string_view pdf, double ppi, PageChoice const& choose)
{
    double const scale = ppi / 72;
    // The document is released only after the caller has its pages, so it reads a copy of the caller's
    // bytes that it holds itself (a copy of the PDF takes some microseconds).
    Bytes bytes { g_bytes_new(pdf.data(), pdf.size()) };
    auto document = std::make_shared<Object<PopplerDocument>>();
    Drawn drawn;
    {
        std::lock_guard hold { poppler_lock() };
        hold_poppler_settings();
        GError* error = nullptr;
        document->reset(poppler_document_new_from_bytes(bytes.get(), nullptr, &error));
        g_clear_error(&error);
        if (*document)
            drawn.pages = poppler_document_get_n_pages(document->get());
    }
    if (!*document)
        return std::nullopt;
    // The document, with the fonts of the drawing, is released by the drawing thread's very next job,
    // ahead of any drawing already waiting, once the caller has its pages: closing it and pushing out
    // its fonts take about a millisecond, which the caller need not wait for, and every later drawing
    // still finds them gone.
    struct Released {
        std::shared_ptr<Object<PopplerDocument>> document;
        ~Released()
        {
            auto release = [document = document] {
                std::lock_guard hold { poppler_lock() };
                document->reset();
                forget_unused_fonts();
            };
            try {
                DrawingThread::get().post(release, true);
            } catch (...) {
                // Without the memory to hand it on, the drawing releases its document itself.
                release();
            }
        }
    } released { document };

    auto const chosen = choose(drawn.pages);
    std::vector<std::future<std::optional<std::string>>> images;
    std::vector<std::optional<std::string>> svg_pages;
    bool failed = false;
    for (int index : chosen) {
        std::lock_guard hold { poppler_lock() };
        Object<PopplerPage> page {
            index >= 0 && index < drawn.pages ? poppler_document_get_page(document->get(), index) : nullptr
        };
        double width = 0;
        double height = 0;
        if (page)
            poppler_page_get_size(page.get(), &width, &height);
        auto pixels = page ? draw_image(page.get(), width, height, scale) : std::nullopt;
        if (!pixels) {
            failed = true;
            break;
        }
        images.push_back(std::async(std::launch::async, [pixels = std::move(*pixels)] {
            return png_image(pixels.data.get(), pixels.width, pixels.height, pixels.stride);
        }));
        svg_pages.push_back(draw_svg(page.get(), width, height));
    }
    for (std::size_t k = 0; k < images.size(); ++k) {
        auto png = images[k].get();
        if (!png || !svg_pages[k])
            failed = true;
        else if (!failed)
            drawn.drawn.push_back({ std::move(*png), std::move(*svg_pages[k]) });
    }
    if (failed)
        return std::nullopt;
    return drawn;
}

std::optional<Drawn> draw(std::string_view pdf, double ppi, PageChoice const& choose)
{
    if (pdf.empty() || pdf.size() > static_cast<std::size_t>(INT_MAX))
        return std::nullopt;
    return DrawingThread::get().run([&] { return draw_on_this_thread(pdf, ppi, choose); });
}

} // namespace

} // namespace kestrune_docs::pdf_engine

extern "C" __attribute__((visibility("default"))) void const* kestrune_pdf_drawer()
{
    static kestrune_docs::pdf_engine::Drawer const drawer { &kestrune_docs::pdf_engine::draw };
    return &drawer;
}
