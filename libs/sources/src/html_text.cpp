// The step-by-step HTML cleaning and entity decoding, each step one pattern over the whole text, and
// the entry points that try the single pass first (html_one_pass.cpp) and fall back to the steps. The
// steps are the reference: the single pass gives exactly what they give.

#include <kestrune_sources/text.hpp>

#include "entities.hpp"
#include "html_one_pass.hpp"
#include "html_patterns.hpp"

#include <utility>

#include <kestrune_core/regex.hpp>
#include <kestrune_core/unicode.hpp>

namespace kestrune_sources::text {

using namespace detail;

namespace {

// A text being cleaned, step after step: each step either leaves it or swaps in its new form.
class Steps {
public:
    explicit Steps(std::string text)
        : m_text(std::move(text))
    { }

    template<class Step> void apply(Step&& step)
    {
        if (step(std::string_view(m_text), m_scratch))
            std::swap(m_text, m_scratch);
    }

    void replace(std::string_view replacement, auto&& find)
    {
        apply([&](std::string_view text, std::string& out) {
            return replace_matches(text, out, replacement, find);
        });
    }

    std::string& text() { return m_text; }

private:
    std::string m_text;
    std::string m_scratch;
};

void decode_entities_in(Steps& steps)
{
    steps.apply(decode_references);
    steps.apply(decode_ampersands);
}

// SPACES and the line trimming: every run of spaces, tabs and no-break spaces becomes one space, and
// every line is trimmed of white space. A break at the very end adds no empty line.
bool trim_lines(std::string_view text, std::string& out)
{
    out.clear();
    out.reserve(text.size());
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == npos)
            end = text.size();
        if (start > 0)
            out.push_back('\n');
        auto line = unicode::trim(text.substr(start, end - start));
        for (std::size_t i = 0; i < line.size();) {
            auto byte = line[i];
            std::size_t run = byte == ' ' || byte == '\t' ? 1 : line.substr(i, 2) == "\xC2\xA0" ? 2 : 0;
            if (run == 0) {
                out.push_back(byte);
                ++i;
                continue;
            }
            out.push_back(' ');
            for (i += run; i < line.size();) {
                if (line[i] == ' ' || line[i] == '\t')
                    ++i;
                else if (line.substr(i, 2) == "\xC2\xA0")
                    i += 2;
                else
                    break;
            }
        }
        start = end + 1;
    }
    return true;
}

// BLANKS: "\n", spaces or tabs, "\n", then as many runs of "\s" ending in "\n" as there are: from a
// line break followed by an empty line, the match takes the longest run of white space that follows
// up to its last line break.
std::optional<Found> find_blank_lines(std::string_view text, std::size_t from)
{
    for (auto start = text.find('\n', from); start != npos; start = text.find('\n', start + 1)) {
        auto position = start + 1;
        while (position < text.size() && (text[position] == ' ' || text[position] == '\t'))
            ++position;
        if (position >= text.size() || text[position] != '\n')
            continue;
        ++position;
        auto last_break = npos;
        while (auto length = space_length_at(text, position)) {
            if (text[position] == '\n')
                last_break = position;
            position += length;
        }
        if (last_break != npos)
            return Found { start, last_break + 1 };
    }
    return std::nullopt;
}

std::string valid_text(std::string_view text)
{
    return unicode::lossy_utf8(text);
}

// decode_entities over valid UTF-8.
std::string decode_valid(std::string_view text)
{
    std::string decoded;
    if (decode_in_one_pass(text, decoded))
        return decoded;
    Steps steps { std::string(text) };
    decode_entities_in(steps);
    return std::move(steps.text());
}

} // namespace

std::string decode_entities(std::string_view text)
{
    if (unicode::is_valid_utf8(text))
        return decode_valid(text);
    return decode_valid(valid_text(text));
}

std::string html_to_text(std::string_view html)
{
    if (unicode::is_blank(html))
        return {};
    // What most sources send, markup in valid UTF-8, takes the one pass, which checks the text as it
    // goes. Text made valid or unescaped first takes it next, and the steps do the rest.
    bool const escaped = html.find('<') == npos && html.find("&lt;") != npos;
    if (escaped) {
        // Decoding turns ASCII into whole characters and copies every other byte, so it makes valid
        // UTF-8 of neither more nor less than it was: the pass's check of the unescaped text holds for
        // the text as it came.
        std::string decoded;
        if (decode_in_one_pass(html, decoded)) {
            if (auto fast = html_to_text_fused(decoded))
                return std::move(*fast);
        }
    } else if (auto fast = html_to_text_fused(html)) {
        return std::move(*fast);
    }
    std::string copy;
    std::string_view text = html;
    if (!unicode::is_valid_utf8(html)) {
        copy = valid_text(html);
        text = copy;
    }
    if (escaped) {
        copy = decode_valid(text);
        text = copy;
    }
    if (text.data() != html.data()) {
        if (auto fast = html_to_text_fused(text))
            return std::move(*fast);
    }

    Steps steps { std::string(text) };
    steps.replace("", find_script);
    steps.replace("", find_list_item_end);
    steps.replace("\n\u2022 ", find_list_item);
    steps.replace("\n", find_block);
    steps.replace("", find_any_tag);
    decode_entities_in(steps);
    steps.apply(trim_lines);
    steps.replace("\n\n", find_blank_lines);
    return std::string(unicode::trim(steps.text()));
}

bool looks_remote(std::string_view text)
{
    static regex::Regex const remote
        = regex::Regex::must(R"((?i)\b(remote|anywhere|distributed|work from home|wfh|telecommute)\b)");
    if (unicode::is_valid_utf8(text))
        return remote.is_match(text);
    return remote.is_match(unicode::lossy_utf8(text));
}

} // namespace kestrune_sources::text
