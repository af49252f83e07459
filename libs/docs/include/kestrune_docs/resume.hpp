#pragma once

// The resume document: the editable, render-ready form of a resume, and the template choice shared by
// resumes and cover letters.
//
// The records are plain values of texts and lists. Reading one checks only the JSON types of its
// members, never their content: every key is optional and takes the empty text or the empty list when
// absent, unknown keys are skipped, and a record may also come as the array of its field values in
// declaration order. Writing never leaves a key out, so whatever is written reads back to an equal
// record. Two written forms exist: compact text with the keys in declaration order (command results and
// the typesetter's data file), and an in-memory JSON value whose objects keep their keys sorted (the
// store). Copying a `ResumeDoc` copies every text and list; nothing is shared.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/profile.hpp>
#include <kestrune_core/result.hpp>

namespace kestrune_docs::resume {

using kestrune_core::Result;

struct ResumeRole {
    std::string company;
    std::string title;
    std::string location;
    std::string start; // as written, never parsed
    std::string end;
    std::vector<std::string> bullets;

    bool operator==(ResumeRole const&) const = default;
};

struct ResumeEducation {
    std::string institution;
    std::string degree;
    std::string start;
    std::string end;

    bool operator==(ResumeEducation const&) const = default;
};

// What the profile alone decides at the top of a resume or a letter: the name and the contact line. A
// stored version keeps the header it was saved with; the editors compare it with the one the profile
// gives now, so a header from an older profile is shown as such.
struct ResumeHeader {
    std::string name;
    // The e-mail, the place and each link, trimmed, in that order; the empty ones left out.
    std::vector<std::string> contact;

    bool operator==(ResumeHeader const&) const = default;

    static ResumeHeader from_profile(kestrune_core::profile::Profile const& profile);
};

struct ResumeDoc {
    std::string name;
    std::string headline;
    std::vector<std::string> contact;
    std::string summary;
    std::vector<ResumeRole> experience;
    std::vector<ResumeEducation> education;
    std::vector<std::string> skills;
    std::vector<std::string> languages;
    // "us-letter" lays out US Letter pages; every other text, the empty one included, A4.
    std::string paper;

    bool operator==(ResumeDoc const&) const = default;

    // The resume built from the profile's facts; the preferences are not used. Never fails.
    static ResumeDoc from_profile(kestrune_core::profile::Profile const& profile);

    // Reads an already parsed value (a command argument, a stored version); failures carry no position.
    static Result<ResumeDoc> from_json(kestrune_core::json::Json const& value);
    // Reads one JSON text strictly: a key given twice fails, and failures say where they arose.
    static Result<ResumeDoc> from_json_text(std::string_view text);

    // Compact text, keys in declaration order: command results and the typesetter's data file.
    std::string to_json_text() const;
    // The in-memory value the store writes; its objects list their keys in ascending order.
    kestrune_core::json::Json to_json() const;
};

// The look of a rendered document; each value selects the resume or the letter template of that look.
enum class Template { Clean, Modern };

inline constexpr std::array<std::string_view, 2> template_words = { "clean", "modern" };

std::string_view template_word(Template value);

// The template column of a stored version: exactly "modern" is `Modern`, any other text `Clean`.
Template stored_template(std::string_view word);

// A contact line made from a profile link: blanks around it, every leading "https://" and then every
// leading "http://", and every trailing slash removed.
std::string clean_link(std::string_view link);

} // namespace kestrune_docs::resume

namespace kestrune_core::json {

template<> struct Record<kestrune_docs::resume::ResumeRole> {
    using Role = kestrune_docs::resume::ResumeRole;
    static constexpr std::string_view name = "ResumeRole";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("company", &Role::company),
        field("title", &Role::title), field("location", &Role::location), field("start", &Role::start),
        field("end", &Role::end), field("bullets", &Role::bullets) };
};

template<> struct Record<kestrune_docs::resume::ResumeEducation> {
    using Education = kestrune_docs::resume::ResumeEducation;
    static constexpr std::string_view name = "ResumeEducation";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("institution", &Education::institution), field("degree", &Education::degree),
              field("start", &Education::start), field("end", &Education::end) };
};

template<> struct Record<kestrune_docs::resume::ResumeHeader> {
    using Header = kestrune_docs::resume::ResumeHeader;
    static constexpr std::string_view name = "ResumeHeader";
    static constexpr auto fields
        = std::tuple { field("name", &Header::name), field("contact", &Header::contact) };
};

template<> struct Record<kestrune_docs::resume::ResumeDoc> {
    using Doc = kestrune_docs::resume::ResumeDoc;
    static constexpr std::string_view name = "ResumeDoc";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("name", &Doc::name), field("headline", &Doc::headline),
        field("contact", &Doc::contact), field("summary", &Doc::summary),
        field("experience", &Doc::experience), field("education", &Doc::education),
        field("skills", &Doc::skills), field("languages", &Doc::languages), field("paper", &Doc::paper) };
};

template<> struct Decode<kestrune_docs::resume::Template> {
    static Result<kestrune_docs::resume::Template> decode(Reader const& reader, Node const& node);
};

template<> struct Encode<kestrune_docs::resume::Template> {
    static OrderedJson encode(kestrune_docs::resume::Template value)
    {
        return std::string { kestrune_docs::resume::template_word(value) };
    }
};

} // namespace kestrune_core::json
