// The PDF reader on arbitrary bytes: a file is read, or refused with a reason, without crashing, and
// what is read keeps to its limits: no more pages or characters than allowed, and valid UTF-8.

#include <kestrune_core/unicode.hpp>
#include <kestrune_docs/pdf.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    namespace unicode = kestrune_core::unicode;
    std::string_view bytes(reinterpret_cast<char const*>(data), size);
    kestrune_docs::pdf::Limits const limits { 16, 20'000 };
    auto pages = kestrune_docs::pdf::page_texts(bytes, limits);
    if (!pages) {
        if (pages.error().message.empty())
            std::abort();
        return 0;
    }
    if (pages->size() > limits.max_pages)
        std::abort();
    std::string text;
    for (std::size_t index = 0; index < pages->size(); ++index) {
        if (!unicode::is_valid_utf8((*pages)[index]))
            std::abort();
        text += (index > 0 ? "\n" : "") + (*pages)[index];
    }
    if (unicode::code_point_count(unicode::trim(text)) > limits.max_characters)
        std::abort();
    if (kestrune_docs::pdf::page_count(bytes) != pages->size())
        std::abort();
    return 0;
}
