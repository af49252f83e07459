#include "kestrune_docs/pdf.hpp"

#include <climits>
#include <memory>
#include <mutex>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace kestrune_docs::pdf {

namespace {

// Poppler reports damaged files on standard error; every caller answers an unreadable PDF itself, so
// the messages are dropped.
void quiet(std::string const&, void*) { }

// The document reads from the buffer for its whole life, so the bytes must outlive it.
std::unique_ptr<poppler::document> open(std::string_view bytes)
{
    static std::once_flag silenced;
    std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX))
        return nullptr;
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
}

} // namespace

kestrune_core::Result<std::vector<std::string>> page_texts(std::string_view bytes)
{
    auto document = open(bytes);
    if (!document)
        return kestrune_core::fail("the file is damaged or is not a PDF");
    if (document->is_locked())
        return kestrune_core::fail("the file is protected by a password");
    std::vector<std::string> pages;
    for (int index = 0; index < document->pages(); ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page)
            continue;
        auto utf8 = page->text().to_utf8();
        pages.emplace_back(utf8.begin(), utf8.end());
    }
    return pages;
}

std::uint64_t page_count(std::string_view bytes)
{
    auto document = open(bytes);
    return document ? static_cast<std::uint64_t>(document->pages()) : 0;
}

} // namespace kestrune_docs::pdf
