// The PDF engine (src/pdf_engine.hpp): a PDF's text as poppler extracts it. The PDF reader program links
// it in; the private library holds it beside the preview's drawer (page_drawing.cpp).

#include "../src/pdf_engine.hpp"

#include <algorithm>
#include <climits>
#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "poppler_lock.hpp"

namespace kestrune_docs::pdf_engine {

namespace {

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

class PopplerDocument final : public Document {
public:
    explicit PopplerDocument(std::unique_ptr<poppler::document> document)
        : m_document(std::move(document))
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

private:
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
    return std::make_unique<PopplerDocument>(std::move(document));
}

} // namespace

} // namespace kestrune_docs::pdf_engine

extern "C" __attribute__((visibility("default"))) void const* kestrune_pdf_engine()
{
    static kestrune_docs::pdf_engine::Engine const engine { &kestrune_docs::pdf_engine::open };
    return &engine;
}
