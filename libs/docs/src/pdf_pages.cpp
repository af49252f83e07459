#include "pdf_pages.hpp"

#include <charconv>
#include <cstddef>

namespace kestrune_docs::render {

namespace {

constexpr auto npos = std::string_view::npos;

std::optional<std::size_t> number_at(std::string_view text, std::size_t at)
{
    std::size_t value = 0;
    auto const* begin = text.data() + at;
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (at >= text.size() || error != std::errc {} || end == begin)
        return std::nullopt;
    return value;
}

// The object number of the reference "N 0 R" that follows `key` in `dictionary`.
std::optional<std::size_t> reference(std::string_view dictionary, std::string_view key)
{
    auto at = dictionary.find(key);
    if (at == npos)
        return std::nullopt;
    at += key.size();
    while (at < dictionary.size() && dictionary[at] == ' ')
        ++at;
    auto number = number_at(dictionary, at);
    auto after = dictionary.find(' ', at);
    if (!number || after == npos || dictionary.substr(after, 4) != " 0 R")
        return std::nullopt;
    return number;
}

// The objects of a PDF by number, through its one cross-reference table.
class Objects {
public:
    static std::optional<Objects> read(std::string_view pdf)
    {
        auto start = pdf.rfind("startxref");
        if (start == npos)
            return std::nullopt;
        auto at = start + 9;
        while (at < pdf.size() && (pdf[at] == '\n' || pdf[at] == '\r' || pdf[at] == ' '))
            ++at;
        auto table = number_at(pdf, at);
        if (!table || !pdf.substr(*table).starts_with("xref"))
            return std::nullopt;
        // One subsection from object 0: "0 {count}", then 20 bytes an entry.
        auto line = *table + 4;
        while (line < pdf.size() && (pdf[line] == '\n' || pdf[line] == '\r'))
            ++line;
        if (!pdf.substr(line).starts_with("0 "))
            return std::nullopt;
        auto count = number_at(pdf, line + 2);
        auto entries = pdf.find('\n', line);
        if (!count || entries == npos || entries + 1 + *count * 20 > pdf.size())
            return std::nullopt;
        Objects objects { pdf, pdf.substr(entries + 1, *count * 20), *count };
        auto trailer = pdf.substr(entries + 1 + *count * 20, start - (entries + 1 + *count * 20));
        objects.m_root = reference(trailer, "/Root");
        if (!objects.m_root)
            return std::nullopt;
        return objects;
    }

    std::optional<std::size_t> root() const { return m_root; }

    // The text of object `number` after its "N 0 obj" line: up to "endobj", or for a stream its
    // dictionary with the stream's bytes, counted by the dictionary's length.
    std::optional<std::string_view> text(std::size_t number) const
    {
        if (number == 0 || number >= m_count)
            return std::nullopt;
        auto entry = m_table.substr(number * 20, 20);
        if (entry[17] != 'n')
            return std::nullopt;
        auto offset = number_at(entry, 0);
        if (!offset || *offset >= m_pdf.size())
            return std::nullopt;
        auto object = m_pdf.substr(*offset);
        auto head = std::to_string(number) + " 0 obj";
        if (!object.starts_with(head))
            return std::nullopt;
        object.remove_prefix(head.size());
        auto stream = object.find("stream\n");
        auto end = object.find("endobj");
        if (end == npos)
            return std::nullopt;
        if (stream == npos || stream > end)
            return object.substr(0, end);
        auto length_at = object.find("/Length ");
        if (length_at == npos || length_at > stream)
            return std::nullopt;
        auto length = number_at(object, length_at + 8);
        if (!length || stream + 7 + *length > object.size())
            return std::nullopt;
        return object.substr(0, stream + 7 + *length);
    }

private:
    Objects(std::string_view pdf, std::string_view table, std::size_t count)
        : m_pdf(pdf)
        , m_table(table)
        , m_count(count)
    { }

    std::string_view m_pdf;
    std::string_view m_table;
    std::size_t m_count;
    std::optional<std::size_t> m_root;
};

// Whether the resource dictionary `key` of the page tree `tree` names anything. The compiler writes the
// kinds it did not use as empty dictionaries.
bool names_resources(std::string_view tree, std::string_view key)
{
    auto at = tree.find(key);
    if (at == npos)
        return false;
    at += key.size();
    while (at < tree.size() && tree[at] == ' ')
        ++at;
    return tree.substr(at, 4) != "<<>>";
}

// The text of every object the dictionary `key` of the page tree `tree` refers to ("/Name N 0 R" each),
// in order; nothing when one cannot be read.
std::optional<std::string> referred_objects(
    Objects const& objects, std::string_view tree, std::string_view key)
{
    auto at = tree.find(key);
    auto end = at == npos ? npos : tree.find(">>", at);
    if (end == npos)
        return std::string {};
    auto entries = tree.substr(at + key.size(), end - at - key.size());
    std::string texts;
    for (auto name = entries.find('/'); name != npos; name = entries.find('/', name + 1)) {
        auto space = entries.find(' ', name);
        auto number = space == npos ? std::nullopt : number_at(entries, space + 1);
        auto text = number ? objects.text(*number) : std::nullopt;
        if (!text)
            return std::nullopt;
        texts.append(*text);
    }
    return texts;
}

} // namespace

std::optional<std::vector<std::string>> page_prints(std::string_view pdf)
{
    auto objects = Objects::read(pdf);
    if (!objects)
        return std::nullopt;
    auto catalog = objects->text(*objects->root());
    auto tree_number = catalog ? reference(*catalog, "/Pages") : std::nullopt;
    auto tree = tree_number ? objects->text(*tree_number) : std::nullopt;
    // The resources every page draws from are written into the page tree itself. Images, patterns and
    // shadings would be objects whose contents a page's stream names without holding them; so are the
    // graphics states, which are small and go into every page's print.
    if (!tree || tree->find("/Resources <<") == npos || names_resources(*tree, "/XObject")
        || names_resources(*tree, "/Pattern") || names_resources(*tree, "/Shading"))
        return std::nullopt;
    auto const states = referred_objects(*objects, *tree, "/ExtGState <<");
    if (!states)
        return std::nullopt;
    auto kids = tree->find("/Kids [");
    auto kids_end = kids == npos ? npos : tree->find(']', kids);
    if (kids_end == npos)
        return std::nullopt;
    auto list = tree->substr(kids + 7, kids_end - kids - 7);
    std::vector<std::string> prints;
    std::size_t at = 0;
    while (at < list.size()) {
        if (list[at] == ' ' || list[at] == '\n') {
            ++at;
            continue;
        }
        auto number = number_at(list, at);
        auto after = list.find(" 0 R", at);
        if (!number || after == npos)
            return std::nullopt;
        at = after + 4;
        auto page = objects->text(*number);
        if (!page || page->find("/Type /Page\n") == npos || page->find("/Resources") != npos)
            return std::nullopt;
        auto contents = reference(*page, "/Contents");
        auto stream = contents ? objects->text(*contents) : std::nullopt;
        if (!stream)
            return std::nullopt;
        std::string print;
        print.reserve(tree->size() + states->size() + page->size() + stream->size());
        print.append(*tree).append(*states).append(*page).append(*stream);
        prints.push_back(std::move(print));
    }
    if (prints.empty())
        return std::nullopt;
    return prints;
}

} // namespace kestrune_docs::render
