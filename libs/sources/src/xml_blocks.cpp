// The blocks of an XML or RSS feed: the content of each element of a tag, read as bytes without a
// parser, and the text of the first one (its CDATA unwrapped, entities decoded, trimmed).

#include <kestrune_sources/text.hpp>

#include "html_patterns.hpp"

namespace kestrune_sources::text {

using namespace detail;

std::vector<std::string_view> xml_blocks(std::string_view feed, std::string_view tag)
{
    // "(?s)<{tag}\b[^>]*>(.*?)</{tag}>" with the tag taken literally. When an opening tag has no ">"
    // or its block no closing tag, no later element can have one either.
    std::vector<std::string_view> blocks;
    std::string closing = "</";
    closing.append(tag);
    closing.push_back('>');
    for (auto open = feed.find('<'); open != npos; open = feed.find('<', open + 1)) {
        auto name_end = open + 1 + tag.size();
        if (feed.substr(open + 1, tag.size()) != tag || !is_boundary(feed, name_end))
            continue;
        auto content = feed.find('>', name_end);
        if (content == npos)
            break;
        ++content;
        auto close = feed.find(closing, content);
        if (close == npos)
            break;
        blocks.push_back(feed.substr(content, close - content));
        open = close + closing.size() - 1;
    }
    return blocks;
}

std::string xml_text(std::string_view feed, std::string_view tag)
{
    auto blocks = xml_blocks(feed, tag);
    if (blocks.empty())
        return {};
    auto block = unicode::trim(blocks.front());
    constexpr std::string_view cdata_open = "<![CDATA[";
    constexpr std::string_view cdata_close = "]]>";
    if (block.size() >= cdata_open.size() + cdata_close.size() && block.starts_with(cdata_open)
        && block.ends_with(cdata_close))
        block = block.substr(cdata_open.size(), block.size() - cdata_open.size() - cdata_close.size());
    return std::string(unicode::trim(decode_entities(block)));
}
} // namespace kestrune_sources::text
