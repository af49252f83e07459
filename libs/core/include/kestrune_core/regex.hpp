#pragma once

// Regular expressions: one small wrapper over PCRE2 (8-bit, UTF, Unicode classes, JIT where available).
//
// What it promises:
// - Unicode semantics: "\w", "\d", "\s", "\b" and POSIX classes follow Unicode properties, "(?i)"
//   folds case by Unicode rules, and every offset is a character boundary ("\C" is refused).
// - "$" without multiline mode matches only at the very end of the text, not before a final line break,
//   as in the regex engines the system's rules are written for.
// - Texts that are not valid UTF-8 never match (run them through unicode::lossy_utf8 first to match
//   them anyway); a start offset inside a character never matches either.
// - Matching is bounded: a match limit per starting position and a depth and heap limit stop runaway
//   backtracking. A search that hits a limit counts as no match and logs a warning; nothing throws.
// - A compiled `Regex` is immutable and may be shared and used by any number of threads at once.
// - Iteration is leftmost-first and never overlaps; an empty match right where the previous match
//   ended is skipped, and after an empty match the search goes on one whole character further.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/result.hpp>

namespace kestrune_core::regex {

struct Options {
    bool caseless = false; // (?i)
    bool multiline = false; // (?m): "^" and "$" at line breaks too
    bool dotall = false; // (?s): "." matches line breaks
    bool extended = false; // (?x): white space and "#" comments in the pattern are ignored
};

// The PCRE2 code and its group names, defined in regex.cpp so PCRE2 stays out of this header.
struct Compiled;

// Byte offsets of a match or of one capture group in the searched text.
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;

    bool operator==(Span const&) const = default;
};

// One match: views into the searched text, which must outlive it.
class Match {
public:
    std::string_view text() const { return m_subject.substr(start(), end() - start()); }
    std::size_t start() const { return m_spans[0].start; }
    std::size_t end() const { return m_spans[0].end; }

    // The number of capture groups in the pattern (group 0, the whole match, not counted).
    std::size_t group_count() const { return m_spans.size() - 1; }
    // None when the group did not take part in the match or does not exist; an empty view when it
    // matched the empty text.
    std::optional<Span> span(std::size_t group) const;
    std::optional<std::string_view> group(std::size_t group) const;
    std::optional<std::string_view> group(std::string_view name) const;

private:
    friend class Regex;
    Match(std::string_view subject, std::vector<Span> spans, std::shared_ptr<Compiled const> compiled);

    std::string_view m_subject;
    std::vector<Span> m_spans;
    std::shared_ptr<Compiled const> m_compiled;
};

// Copies are cheap and share one compiled pattern; a moved-from Regex matches nothing.
class Regex {
public:
    // A compile error reads "invalid regular expression at offset {offset}: {PCRE2's message}".
    static Result<Regex> compile(std::string_view pattern, Options options = {});
    // For patterns fixed in the source: aborts with the compile error. Meant for function-local
    // statics, `static Regex const re = Regex::must(R"(...)");`, which compile once, thread-safely.
    static Regex must(std::string_view pattern, Options options = {});

    std::string_view pattern() const;
    std::size_t group_count() const;

    bool is_match(std::string_view text) const;
    // The first match starting at or after byte offset `start`; text before it still counts for
    // look-behind and "\b".
    std::optional<Match> find(std::string_view text, std::size_t start = 0) const;
    std::vector<Match> find_all(std::string_view text) const;

    // Replaces every match. In the template, "$1" or "${1}" stands for a group by number, "$name" or
    // "${name}" by name ("$name" takes the longest run of letters, digits and "_"), "$$" for "$".
    // A group that does not exist or did not take part becomes the empty text; any other "$" stays.
    std::string replace_all(std::string_view text, std::string_view replacement) const;
    std::string replace_all(
        std::string_view text, std::function<std::string(Match const&)> const& replacer) const;

    // The pieces between matches, empty ones included: one piece, the whole text, when nothing matches.
    std::vector<std::string_view> split(std::string_view text) const;

private:
    explicit Regex(std::shared_ptr<Compiled const> compiled)
        : m_compiled(std::move(compiled))
    { }
    template<class Visit> void for_each_match(std::string_view text, Visit&& visit) const;

    std::shared_ptr<Compiled const> m_compiled;
};

// The text with every character that has a meaning in a pattern escaped, so it matches literally.
std::string escape(std::string_view text);

} // namespace kestrune_core::regex
