// Text cleaning on arbitrary bytes: nothing may crash or read out of bounds, results are valid UTF-8,
// html_to_text comes out trimmed with at most one empty line in a row, and on short inputs the hand
// scans give exactly what the rules written as pattern replacements give.

#include <kestrune_sources/text.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <kestrune_core/unicode.hpp>

// The reference: the same rules as plain pattern replacements, shared with the unit tests.
#include "../libs/sources/tests/text_reference.cpp"

namespace text = kestrune_sources::text;
namespace unicode = kestrune_core::unicode;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);

    auto plain = text::html_to_text(input);
    if (!unicode::is_valid_utf8(plain) || plain.find("\n\n\n") != std::string::npos
        || unicode::trim(plain).size() != plain.size())
        std::abort();
    auto decoded = text::decode_entities(input);
    if (!unicode::is_valid_utf8(decoded))
        std::abort();
    (void)text::parse_date(input);
    (void)text::looks_remote(input);
    for (std::string_view tag : { "item", "title" }) {
        for (auto block : text::xml_blocks(input, tag))
            if (block.data() < input.data() || block.data() + block.size() > input.data() + input.size())
                std::abort();
        (void)text::xml_text(input, tag);
    }

    // The patterns backtrack on long hostile input; compare where they are still quick.
    if (size <= 2048) {
        namespace reference = kestrune_sources::text::reference;
        if (plain != reference::html_to_text(input) || decoded != reference::decode_entities(input))
            std::abort();
        if (unicode::is_valid_utf8(input)
            && text::xml_blocks(input, "item") != reference::xml_blocks(input, "item"))
            std::abort();
    }
    return 0;
}
