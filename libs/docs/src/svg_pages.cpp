// A page as the compiler exports it made lighter to draw: glyph symbols that hold one plain path become
// that path, and the indentation between tags goes where no text can print it. The page draws exactly
// as it did; only the number of nodes the web view has to build for it falls.

#include <kestrune_docs/render.hpp>

#include <optional>
#include <utility>

#include <fmt/format.h>

namespace kestrune_docs::render {

namespace {

bool is_xml_space(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

std::size_t skip_spaces(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_xml_space(text[at]))
        ++at;
    return at;
}

// The end of the tag that starts at `at` (one past its ">"), reading quoted values whole; npos when the
// tag never ends.
std::size_t tag_end(std::string_view text, std::size_t at)
{
    char quote = 0;
    for (auto i = at + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// `<symbol id="I" overflow="visible"> <path A/> </symbol>` at the start of `text`, as the path
// `<path id="I" A/>` and the length it replaces. A symbol without a view box and with visible overflow
// draws its content where the `<use>` puts it, exactly as the content alone would.
std::optional<std::pair<std::string, std::size_t>> plain_glyph(std::string_view text)
{
    constexpr std::string_view open = "<symbol id=\"", after_id = "\" overflow=\"visible\">", path = "<path ",
                               close_path = "/>", close = "</symbol>";
    if (!text.starts_with(open))
        return std::nullopt;
    auto id_end = text.find('"', open.size());
    if (id_end == std::string_view::npos || text.substr(id_end, after_id.size()) != after_id)
        return std::nullopt;
    auto id = text.substr(open.size(), id_end - open.size());
    auto at = skip_spaces(text, id_end + after_id.size());
    if (text.substr(at, path.size()) != path)
        return std::nullopt;
    auto attributes_start = at + path.size();
    auto attributes_end = tag_end(text, at);
    if (attributes_end == std::string_view::npos || text.substr(attributes_end - 2, 2) != close_path)
        return std::nullopt;
    auto attributes = text.substr(attributes_start, attributes_end - 2 - attributes_start);
    if (attributes.find("id=") != std::string_view::npos)
        return std::nullopt;
    at = skip_spaces(text, attributes_end);
    if (text.substr(at, close.size()) != close)
        return std::nullopt;
    return std::pair { fmt::format("<path id=\"{}\" {}{}", id, attributes, close_path), at + close.size() };
}
} // namespace

std::string compact_svg(std::string_view page)
{
    bool const keep_spaces = page.find("<text") != std::string_view::npos;
    std::string out;
    out.reserve(page.size());
    std::size_t at = 0;
    while (at < page.size()) {
        auto next = page.find('<', at);
        if (next == std::string_view::npos) {
            out.append(page.substr(at));
            break;
        }
        auto between = page.substr(at, next - at);
        if (keep_spaces || skip_spaces(between, 0) != between.size())
            out.append(between);
        if (auto glyph = plain_glyph(page.substr(next))) {
            out.append(glyph->first);
            at = next + glyph->second;
            continue;
        }
        auto end = tag_end(page, next);
        if (end == std::string_view::npos) {
            out.append(page.substr(next));
            break;
        }
        out.append(page.substr(next, end - next));
        at = end;
    }
    return out;
}
} // namespace kestrune_docs::render
