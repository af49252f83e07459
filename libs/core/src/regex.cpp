#include <kestrune_core/regex.hpp>

#include <cstdint>
#include <cstdlib>
#include <variant>

#include <fmt/format.h>
#include <kestrune_core/unicode.hpp>
#include <spdlog/spdlog.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace kestrune_core::regex {

// The compiled pattern, shared read-only by every copy of a `Regex` and by the matches it made.
struct Compiled {
    std::string pattern;
    pcre2_code* code = nullptr;
    bool jit = false;
    std::size_t group_count = 0;
    std::vector<std::pair<std::string, std::size_t>> names;

    Compiled() = default;
    Compiled(Compiled const&) = delete;
    Compiled& operator=(Compiled const&) = delete;
    ~Compiled() { pcre2_code_free(code); }
};

namespace {

// Backtracking steps allowed per starting position: ten times fewer than PCRE2's default, still far
// more than any sane pattern needs, and reached in a few milliseconds by a runaway one.
constexpr std::uint32_t match_limit = 1'000'000;
// The interpreter keeps its backtracking frames on the heap; these bound how deep and how large.
constexpr std::uint32_t depth_limit = 250'000;
constexpr std::uint32_t heap_limit_kib = 64 * 1024;
// JIT code runs on its own stack; 32 KiB by default is too small for long texts. A search that still
// runs out of it is run again by the interpreter, which is bounded by the limits above.
constexpr std::size_t jit_stack_start = 32 * 1024;
constexpr std::size_t jit_stack_max = 1024 * 1024;

constexpr auto unset = static_cast<std::size_t>(-1);

// Per-thread matching state: a match context with the limits and the JIT stack, and reusable match
// data. A compiled pattern is never written to while matching, so threads share it freely.
class Scratch {
public:
    Scratch()
        : m_context(pcre2_match_context_create(nullptr))
        , m_jit_stack(pcre2_jit_stack_create(jit_stack_start, jit_stack_max, nullptr))
    {
        if (m_context) {
            pcre2_set_match_limit(m_context, match_limit);
            pcre2_set_depth_limit(m_context, depth_limit);
            pcre2_set_heap_limit(m_context, heap_limit_kib);
            if (m_jit_stack)
                pcre2_jit_stack_assign(m_context, nullptr, m_jit_stack);
        }
    }
    Scratch(Scratch const&) = delete;
    Scratch& operator=(Scratch const&) = delete;
    ~Scratch()
    {
        pcre2_match_data_free(m_data);
        pcre2_jit_stack_free(m_jit_stack);
        pcre2_match_context_free(m_context);
    }

    pcre2_match_context* context() const { return m_context; }

    // Match data with room for `pairs` offset pairs. Only JIT searches use it: the interpreter keeps
    // its frames in the match data, and those should not outlive a search that needed many.
    pcre2_match_data* data(std::uint32_t pairs)
    {
        if (pairs > m_pairs || !m_data) {
            pcre2_match_data_free(m_data);
            m_data = pcre2_match_data_create(pairs, nullptr);
            m_pairs = m_data ? pairs : 0;
        }
        return m_data;
    }

private:
    pcre2_match_context* m_context = nullptr;
    pcre2_jit_stack* m_jit_stack = nullptr;
    pcre2_match_data* m_data = nullptr;
    std::uint32_t m_pairs = 0;
};

Scratch& scratch()
{
    thread_local Scratch instance;
    return instance;
}

struct MatchDataFree {
    void operator()(pcre2_match_data* data) const { pcre2_match_data_free(data); }
};

std::string error_text(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return fmt::format("error {}", code);
    return reinterpret_cast<char const*>(buffer);
}

// One search from `start` in a text already known to be UTF-8. Gives the spans of group 0 and of every
// capture group, or none when nothing matched or a limit was hit.
std::optional<std::vector<Span>> search(Compiled const& compiled, std::string_view text, std::size_t start)
{
    auto& state = scratch();
    if (!state.context())
        return std::nullopt;
    auto pairs = static_cast<std::uint32_t>(compiled.group_count + 1);
    auto const* subject = reinterpret_cast<PCRE2_SPTR>(text.data());

    // JIT searches reuse the thread's match data. The interpreter, which runs without JIT and when a
    // search outgrew the JIT stack, gets match data of its own.
    pcre2_match_data* data = compiled.jit ? state.data(pairs) : nullptr;
    int rc = PCRE2_ERROR_JIT_STACKLIMIT;
    if (data)
        rc = pcre2_match(
            compiled.code, subject, text.size(), start, PCRE2_NO_UTF_CHECK, data, state.context());
    std::unique_ptr<pcre2_match_data, MatchDataFree> own_data;
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        own_data.reset(pcre2_match_data_create(pairs, nullptr));
        data = own_data.get();
        if (!data)
            return std::nullopt;
        rc = pcre2_match(compiled.code, subject, text.size(), start, PCRE2_NO_UTF_CHECK | PCRE2_NO_JIT, data,
            state.context());
    }
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    if (rc < 0) {
        spdlog::warn("regular expression {} gave up on a text of {} bytes ({}); counted as no match",
            compiled.pattern, text.size(), error_text(rc));
        return std::nullopt;
    }

    auto const* ovector = pcre2_get_ovector_pointer(data);
    std::vector<Span> spans(pairs);
    for (std::uint32_t i = 0; i < pairs; ++i) {
        if (ovector[2 * i] == PCRE2_UNSET)
            spans[i] = { unset, unset };
        else
            spans[i] = { ovector[2 * i], ovector[2 * i + 1] };
    }
    return spans;
}

bool is_character_boundary(std::string_view text, std::size_t offset)
{
    return offset == text.size()
        || (offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80);
}

// A replacement template, read once: literal pieces and group references.
struct GroupReference {
    std::optional<std::size_t> number;
    std::string name;
};
using TemplatePiece = std::variant<std::string, GroupReference>;

bool is_name_character(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

GroupReference reference_to(std::string_view name)
{
    if (name.empty())
        return { std::nullopt, std::string(name) };
    std::size_t number = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            return { std::nullopt, std::string(name) };
        // A number too large for any group refers to none; the name it is kept under matches no group.
        if (number > (unset - 9) / 10)
            return { std::nullopt, std::string(name) };
        number = number * 10 + static_cast<std::size_t>(c - '0');
    }
    return { number, {} };
}

std::vector<TemplatePiece> parse_template(std::string_view replacement)
{
    std::vector<TemplatePiece> pieces;
    std::string literal;
    std::size_t i = 0;
    while (i < replacement.size()) {
        if (replacement[i] != '$') {
            literal.push_back(replacement[i++]);
            continue;
        }
        if (i + 1 < replacement.size() && replacement[i + 1] == '$') {
            literal.push_back('$');
            i += 2;
            continue;
        }
        std::string_view name;
        std::size_t next = i + 1;
        if (next < replacement.size() && replacement[next] == '{') {
            auto close = replacement.find('}', next + 1);
            if (close != std::string_view::npos) {
                name = replacement.substr(next + 1, close - next - 1);
                next = close + 1;
            }
        } else {
            while (next < replacement.size() && is_name_character(replacement[next]))
                ++next;
            name = replacement.substr(i + 1, next - i - 1);
        }
        if (next == i + 1) {
            // Neither a name nor a closed brace follows: the "$" is literal.
            literal.push_back('$');
            ++i;
            continue;
        }
        if (!literal.empty())
            pieces.emplace_back(std::move(literal));
        literal.clear();
        pieces.emplace_back(reference_to(name));
        i = next;
    }
    if (!literal.empty())
        pieces.emplace_back(std::move(literal));
    return pieces;
}

void expand(std::vector<TemplatePiece> const& pieces, Match const& match, std::string& out)
{
    for (auto const& piece : pieces) {
        if (auto const* literal = std::get_if<std::string>(&piece)) {
            out += *literal;
            continue;
        }
        auto const& reference = std::get<GroupReference>(piece);
        auto group = reference.number ? match.group(*reference.number) : match.group(reference.name);
        if (group)
            out += *group;
    }
}

} // namespace

Match::Match(std::string_view subject, std::vector<Span> spans, std::shared_ptr<Compiled const> compiled)
    : m_subject(subject)
    , m_spans(std::move(spans))
    , m_compiled(std::move(compiled))
{ }

std::optional<Span> Match::span(std::size_t group) const
{
    if (group >= m_spans.size() || m_spans[group].start == unset)
        return std::nullopt;
    return m_spans[group];
}

std::optional<std::string_view> Match::group(std::size_t group) const
{
    auto found = span(group);
    if (!found)
        return std::nullopt;
    return m_subject.substr(found->start, found->end - found->start);
}

std::optional<std::string_view> Match::group(std::string_view name) const
{
    for (auto const& [group_name, number] : m_compiled->names) {
        if (group_name == name)
            return group(number);
    }
    return std::nullopt;
}

Result<Regex> Regex::compile(std::string_view pattern, Options options)
{
    // "\C" could end a match inside a character; refusing it keeps every offset on a boundary, which
    // the searches rely on when they skip PCRE2's own UTF-8 check.
    std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_NEVER_BACKSLASH_C | PCRE2_DOLLAR_ENDONLY;
    if (options.caseless)
        flags |= PCRE2_CASELESS;
    if (options.multiline)
        flags |= PCRE2_MULTILINE;
    if (options.dotall)
        flags |= PCRE2_DOTALL;
    if (options.extended)
        flags |= PCRE2_EXTENDED;

    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), pcre2_compile_context_free);
    if (!context)
        return fail("invalid regular expression: out of memory");
    // Only "\n" ends a line, whatever PCRE2 was built with.
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_LF);

    int error_code = 0;
    PCRE2_SIZE error_offset = 0;
    auto* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags,
        &error_code, &error_offset, context.get());
    if (!code)
        return fail(
            fmt::format("invalid regular expression at offset {}: {}", error_offset, error_text(error_code)));

    auto compiled = std::make_shared<Compiled>();
    compiled->pattern = std::string(pattern);
    compiled->code = code;
    // Without JIT support (or memory for it) the interpreter does the same work, only slower.
    compiled->jit = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;

    std::uint32_t capture_count = 0;
    pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &capture_count);
    compiled->group_count = capture_count;

    // Each name table entry is the group number in two big-endian bytes, then the name, NUL-terminated.
    std::uint32_t name_count = 0;
    std::uint32_t entry_size = 0;
    PCRE2_SPTR table = nullptr;
    pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
    pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
    pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
    for (std::uint32_t i = 0; i < name_count; ++i) {
        auto const* entry = table + i * entry_size;
        std::size_t number = (static_cast<std::size_t>(entry[0]) << 8) | entry[1];
        compiled->names.emplace_back(reinterpret_cast<char const*>(entry + 2), number);
    }
    return Regex(std::move(compiled));
}

Regex Regex::must(std::string_view pattern, Options options)
{
    auto compiled = compile(pattern, options);
    if (!compiled) {
        spdlog::critical("fixed pattern {} does not compile: {}", pattern, compiled.error().message);
        std::abort();
    }
    return std::move(*compiled);
}

std::string_view Regex::pattern() const
{
    return m_compiled ? std::string_view(m_compiled->pattern) : std::string_view();
}

std::size_t Regex::group_count() const
{
    return m_compiled ? m_compiled->group_count : 0;
}

bool Regex::is_match(std::string_view text) const
{
    return find(text).has_value();
}

std::optional<Match> Regex::find(std::string_view text, std::size_t start) const
{
    if (!m_compiled || !is_character_boundary(text, start) || !unicode::is_valid_utf8(text))
        return std::nullopt;
    auto spans = search(*m_compiled, text, start);
    if (!spans)
        return std::nullopt;
    return Match(text, std::move(*spans), m_compiled);
}

// Visits the matches in order, never overlapping. An empty match where the previous match ended is
// skipped and the search resumes one character later, so iteration always moves on and never
// lands inside a character.
template<class Visit> void Regex::for_each_match(std::string_view text, Visit&& visit) const
{
    if (!m_compiled || !unicode::is_valid_utf8(text))
        return;
    std::size_t position = 0;
    std::optional<std::size_t> last_end;
    while (position <= text.size()) {
        auto spans = search(*m_compiled, text, position);
        if (!spans)
            return;
        auto whole = (*spans)[0];
        if (whole.start == whole.end && last_end == whole.end) {
            if (position >= text.size())
                return;
            unicode::decode(text, position);
            continue;
        }
        position = whole.end;
        last_end = whole.end;
        visit(Match(text, std::move(*spans), m_compiled));
    }
}

std::vector<Match> Regex::find_all(std::string_view text) const
{
    std::vector<Match> matches;
    for_each_match(text, [&](Match&& match) { matches.push_back(std::move(match)); });
    return matches;
}

std::string Regex::replace_all(std::string_view text, std::string_view replacement) const
{
    auto pieces = parse_template(replacement);
    return replace_all(text, [&](Match const& match) {
        std::string out;
        expand(pieces, match, out);
        return out;
    });
}

std::string Regex::replace_all(
    std::string_view text, std::function<std::string(Match const&)> const& replacer) const
{
    std::string out;
    std::size_t copied = 0;
    for_each_match(text, [&](Match&& match) {
        out.append(text.substr(copied, match.start() - copied));
        out += replacer(match);
        copied = match.end();
    });
    out.append(text.substr(copied));
    return out;
}

std::vector<std::string_view> Regex::split(std::string_view text) const
{
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0;
    for_each_match(text, [&](Match&& match) {
        pieces.push_back(text.substr(piece_start, match.start() - piece_start));
        piece_start = match.end();
    });
    pieces.push_back(text.substr(piece_start));
    return pieces;
}

std::string escape(std::string_view text)
{
    static constexpr std::string_view meta = "\\.+*?()|[]{}^$#&-~";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (meta.find(c) != std::string_view::npos)
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

} // namespace kestrune_core::regex
