/*
 * Checks a finished letter against the applicant's profile, the job posting and the employer's
 * name, and returns the issues it finds. `check` gathers everything the texts are compared with
 * into one `Sources`, then sends each text through `check_text` with a path that names it. Unknown
 * numbers block; unknown terms, dashes and stock phrases only warn. Terms are looked for sentence
 * by sentence, and one found only in the posting is judged by the clause around it. The letter's
 * total length is checked last.
 */
#include <kestrune_docs/letter_check.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_set>

#include <fmt/format.h>
#include <kestrune_core/unicode.hpp>

namespace kestrune_docs::letter {

namespace unicode = kestrune_core::unicode;
using factgate::Issue;
using factgate::Severity;
using kestrune_core::profile::Profile;

namespace {

// What every text of one letter is checked against, built once per call.
struct Sources {
    std::string corpus;
    // Held in lower case, because terms are lowered before they are looked up in it.
    std::string posting;
    // Numbers from the profile and the posting together, so a number found in either one passes.
    std::unordered_set<std::string> known_numbers;
    std::unordered_set<std::string> employer_words;
    // Switches on the term check, which is skipped for a letter in another language.
    bool english = false;
};

template<std::size_t N> bool listed(std::array<std::string_view, N> const& words, std::string_view word)
{
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool ends_sentence_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// A sentence ends after ".", "!" or "?" followed by ASCII white space or the end of the text; the white
// space opens the next sentence.
std::vector<std::string_view> sentences(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if ((c == '.' || c == '!' || c == '?')
            && (i + 1 == text.size() || ends_sentence_space(text[i + 1]))) {
            out.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    // Keeps a last sentence that has no closing mark.
    if (start < text.size())
        out.push_back(text.substr(start));
    return out;
}

// Several bytes long in UTF-8, so it is matched as a string and not as a single character.
constexpr std::string_view em_dash = "\u2014";

// The length of the clause bound ("," ";" ":" or an em dash) that ends at `position`, or 0.
std::size_t bound_before(std::string_view sentence, std::size_t position)
{
    if (position >= 1
        && (sentence[position - 1] == ',' || sentence[position - 1] == ';' || sentence[position - 1] == ':'))
        return 1;
    // The size test comes first, since subtracting from a smaller position would wrap round.
    if (position >= em_dash.size() && sentence.substr(position - em_dash.size(), em_dash.size()) == em_dash)
        return em_dash.size();
    return 0;
}

// The clause around the match [start, end) of a sentence: from just after the nearest bound before it
// (or the sentence start) to the nearest bound after it (or the sentence end).
std::string_view clause(std::string_view sentence, std::size_t start, std::size_t end)
{
    std::size_t from = start;
    while (from > 0 && bound_before(sentence, from) == 0)
        --from;
    auto to = sentence.find_first_of(",;:", end);
    auto dash = sentence.find(em_dash, end);
    // A missing bound counts as the sentence end, so the smaller value is the nearer bound, or the
    // end when there is neither.
    to = std::min(to == std::string_view::npos ? sentence.size() : to,
        dash == std::string_view::npos ? sentence.size() : dash);
    return sentence.substr(from, to - from);
}

// A clause is a claim when one of its words (runs of letters, digits and "'") is a first-person word.
bool speaks_of_writer(std::string_view text)
{
    std::size_t position = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (position < text.size()) {
        auto here = position;
        // `decode` moves `position` past the code point it reads, so `here` keeps where that code
        // point began.
        auto code_point = unicode::decode(text, position);
        bool word_character = code_point == U'\'' || unicode::is_alphanumeric(code_point);
        if (word_character && !in_word) {
            word_start = here;
            in_word = true;
        } else if (!word_character && in_word) {
            if (listed(FIRST_PERSON_WORDS, text.substr(word_start, here - word_start)))
                return true;
            in_word = false;
        }
    }
    // A word that runs to the end of the text has no later character to close it, so it is tested
    // here.
    return in_word && listed(FIRST_PERSON_WORDS, text.substr(word_start));
}

void check_terms(std::string_view text, std::string const& path, bool highlight, Sources const& sources,
    std::vector<Issue>& issues)
{
    // Lives for one text, and holds lowered terms: "Kafka" and "KAFKA" in the same paragraph count
    // as one, while the same term in two paragraphs is judged in both.
    std::unordered_set<std::string> seen;
    for (auto sentence : sentences(text)) {
        for (auto const& match : factgate::TERM().find_all(sentence)) {
            auto term = match.text();
            // A capitalised first word is never a term, and is not remembered as seen either.
            if (unicode::is_blank(sentence.substr(0, match.start())))
                continue;
            // The excuses come before `seen`, and the profile before the posting, so a term found
            // in both sources raises nothing.
            if (factgate::is_stop_term(term) || listed(LETTER_STOP_TERMS, term))
                continue;
            auto lower = unicode::to_lower(term);
            if (sources.employer_words.contains(lower))
                continue;
            if (!seen.insert(lower).second)
                continue;
            if (factgate::occurs_in(sources.corpus, lower))
                continue;
            if (factgate::occurs_in(sources.posting, lower)) {
                // A highlight counts as a claim about the writer whatever its words; elsewhere the
                // clause needs a first-person word. "You need Kafka" in the body therefore passes
                // when the posting names Kafka.
                if (highlight || speaks_of_writer(clause(sentence, match.start(), match.end())))
                    issues.push_back({ Severity::Warn, path,
                        fmt::format(
                            "\u201c{}\u201d comes from the posting, not your profile. Keep it only if "
                            "you've really used it.",
                            term) });
                continue;
            }
            issues.push_back({ Severity::Warn, path,
                fmt::format("\u201c{}\u201d isn't in your profile or the posting. Keep it only if it's true.",
                    term) });
        }
    }
}

void check_text(std::string_view text, std::string const& path, bool highlight, Sources const& sources,
    std::vector<Issue>& issues)
{
    // Runs for every language, unlike the term check, as numbers need no word list.
    for (auto& token : factgate::numbers(text)) {
        if (!sources.known_numbers.contains(token))
            issues.push_back({ Severity::Block, path,
                fmt::format("\u201c{}\u201d isn't in your profile or the posting.", token) });
    }
    if (sources.english)
        check_terms(text, path, highlight, sources, issues);
    // An en dash counts only with a space on both sides, so a range such as "2019–2021" passes.
    // However many dashes a text has, it gets one warning.
    if (text.find(em_dash) != std::string_view::npos || text.find(" \u2013 ") != std::string_view::npos
        || text.find(" -- ") != std::string_view::npos)
        issues.push_back({ Severity::Warn, path,
            "Swap the dash for a comma or a full stop. Dashes read as machine-written." });
    // Phrases are searched for in the lowered text, so an entry of `STOCK_PHRASES` has to be in
    // lower case to match.
    auto lower = unicode::to_lower(text);
    for (auto phrase : STOCK_PHRASES) {
        if (lower.find(phrase) != std::string::npos)
            issues.push_back({ Severity::Warn, path,
                fmt::format("\u201c{}\u201d is a stock phrase. Show it with an example instead.", phrase) });
    }
}

} // namespace

// Issues come in the order of the checks: subject, salutation, opening, highlights, body, then
// length. An empty result means that none of the checks found anything.
std::vector<Issue> check(
    LetterDoc const& doc, Profile const& profile, std::string_view posting, std::string_view employer)
{
    Sources sources;
    sources.corpus = factgate::corpus(profile);
    sources.posting = unicode::to_lower(posting);
    sources.known_numbers = factgate::known_numbers(profile);
    for (auto& token : factgate::numbers(sources.posting))
        sources.known_numbers.insert(std::move(token));
    for (auto word : unicode::split_white_space(employer))
        sources.employer_words.insert(unicode::to_lower(word));
    // An empty language counts as English, so such a letter still has its terms checked.
    sources.english = doc.lang == "en" || doc.lang.empty();

    std::vector<Issue> issues;
    check_text(doc.subject, "subject", false, sources, issues);
    check_text(doc.salutation, "salutation", false, sources, issues);
    check_text(doc.opening, "opening", false, sources, issues);
    // The index in the path counts from 0, so the first highlight is "highlights.0".
    for (std::size_t i = 0; i < doc.highlights.size(); ++i)
        check_text(doc.highlights[i], fmt::format("highlights.{}", i), true, sources, issues);
    for (std::size_t i = 0; i < doc.body.size(); ++i)
        check_text(doc.body[i], fmt::format("body.{}", i), false, sources, issues);

    // The limits are looser than the advice in the message: 150 to 380 words raise nothing. A
    // count of 0 raises nothing either, so a letter not yet written isn't called short.
    auto words = doc.body_words();
    if (words >= 381)
        issues.push_back({ Severity::Warn, "length",
            fmt::format("{} words. Aim for 250 to 350 so it stays on one page and gets read.", words) });
    else if (words >= 1 && words <= 149)
        issues.push_back({ Severity::Warn, "length",
            fmt::format("{} words. A little more detail on what you'd do in this role would help.", words) });
    return issues;
}

} // namespace kestrune_docs::letter
