#pragma once

// The cover-letter document: a flat record of texts and lists that the letter editor changes field by
// field, with the constructor that gives a new letter its sender's header, the language-code cleaning
// and the written-out date line it uses, and the word count of the letter's running text.
//
// The JSON rules are the resume's (see resume.hpp): every key optional, unknown keys skipped, a key given
// twice refused, the array form accepted, every key written.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/result.hpp>
#include <kestrune_core/timestamp.hpp>

#include <kestrune_docs/resume.hpp>

namespace kestrune_docs::letter {

using kestrune_core::Result;

struct LetterDoc {
    std::string name;
    std::vector<std::string> contact;
    std::string date; // already written out in the letter's language
    std::vector<std::string> recipient;
    std::string subject; // empty means none
    std::string salutation; // empty means none
    std::string opening; // empty means none
    std::vector<std::string> highlights;
    std::vector<std::string> body; // one paragraph per entry
    std::string closing;
    std::string signature;
    std::string paper; // "us-letter" lays out US Letter pages; every other text A4
    std::string lang; // passed to the typesetter unchanged as the text language

    bool operator==(LetterDoc const&) const = default;

    // A letter carrying the sender's header from the resume, dated today (local time zone); every field
    // but the header, the date, the signature, the paper and the language is empty.
    static LetterDoc with_header(resume::ResumeDoc const& resume, std::string_view lang_tag);
    // The same, dated the given day.
    static LetterDoc with_header(
        resume::ResumeDoc const& resume, std::string_view lang_tag, kestrune_core::Day today);

    // The words of the opening, the highlights and the body: runs of non-white-space characters.
    std::size_t body_words() const;

    static Result<LetterDoc> from_json(kestrune_core::json::Json const& value);
    static Result<LetterDoc> from_json_text(std::string_view text);
    std::string to_json_text() const;
    kestrune_core::json::Json to_json() const;
};

// The lower-case code of two or three ASCII letters before the first "-" or "_" of the trimmed,
// lower-cased tag; "en" when the tag has none.
std::string clean_lang(std::string_view tag);

// The date line for a day (month 1 to 12) in the cleaned language; the paper changes only the English
// order, "us-letter" writing the month first.
std::string format_date(
    int year, unsigned month, unsigned day, std::string_view lang, std::string_view paper);

} // namespace kestrune_docs::letter

namespace kestrune_core::json {

template<> struct Record<kestrune_docs::letter::LetterDoc> {
    using Doc = kestrune_docs::letter::LetterDoc;
    static constexpr std::string_view name = "LetterDoc";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("name", &Doc::name), field("contact", &Doc::contact),
        field("date", &Doc::date), field("recipient", &Doc::recipient), field("subject", &Doc::subject),
        field("salutation", &Doc::salutation), field("opening", &Doc::opening),
        field("highlights", &Doc::highlights), field("body", &Doc::body), field("closing", &Doc::closing),
        field("signature", &Doc::signature), field("paper", &Doc::paper), field("lang", &Doc::lang) };
};

} // namespace kestrune_core::json
