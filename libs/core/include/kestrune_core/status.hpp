#pragma once

// The twelve pipeline statuses of a job. The lower-case word is what the store keeps and the page
// exchanges; the display name goes into AI prompt text. Words from the page are read strictly; only
// text read back from the store goes through the lenient `Status::parse`.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include <kestrune_core/json.hpp>

namespace kestrune_core::status {

class Status {
public:
    enum Value : std::uint8_t {
        New,
        Saved,
        Evaluated,
        Applied,
        Responded,
        Assessment,
        Interview,
        Offer,
        Hired,
        Rejected,
        Discarded,
        Skip,
    };

    static constexpr std::array<std::string_view, 12> words = { "new", "saved", "evaluated", "applied",
        "responded", "assessment", "interview", "offer", "hired", "rejected", "discarded", "skip" };

    constexpr Status(Value value = New)
        : m_value(value)
    { }

    constexpr operator Value() const { return m_value; }

    std::string_view as_str() const { return words[m_value]; }
    std::string_view display_name() const;

    // The strict reading of a word: exactly one of the twelve words, as written.
    static std::optional<Status> from_word(std::string_view word);
    // The lenient reading of free text: trimmed, lower-cased, then matched whole against the words and
    // their English and Spanish synonyms. Text it does not know gives none.
    static std::optional<Status> parse(std::string_view text);

private:
    Value m_value;
};

} // namespace kestrune_core::status

namespace kestrune_core::json {

template<> struct Decode<status::Status> {
    static Result<status::Status> decode(Reader const& reader, Node const& node);
};

template<> struct Encode<status::Status> {
    static OrderedJson encode(status::Status value) { return std::string { value.as_str() }; }
};

} // namespace kestrune_core::json
