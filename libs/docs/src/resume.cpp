/*
 * Builds the résumé document from a profile, reads and writes it as JSON, and maps template
 * choices to and from their words. A profile first gives a header of name and contact lines, which
 * is then moved into the full document beside the copied roles, education, skills and languages.
 * Reading can fail and returns a Result, while building from a profile cannot report an error. The
 * template words and the enum share one order, on which both conversions by index depend.
 */
#include <kestrune_docs/resume.hpp>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>

namespace kestrune_docs::resume {

namespace json = kestrune_core::json;
namespace unicode = kestrune_core::unicode;

std::string clean_link(std::string_view link)
{
    auto cleaned = unicode::trim(link);
    // The secure prefix goes first, so "http://https://host" keeps its second prefix.
    for (std::string_view prefix : { std::string_view { "https://" }, std::string_view { "http://" } }) {
        while (cleaned.starts_with(prefix))
            cleaned.remove_prefix(prefix.size());
    }
    while (!cleaned.empty() && cleaned.back() == '/')
        cleaned.remove_suffix(1);
    return std::string { cleaned };
}

ResumeHeader ResumeHeader::from_profile(kestrune_core::profile::Profile const& profile)
{
    ResumeHeader header;
    header.name = profile.name;
    // The order here is the order on the page: email, location, then the links as the profile
    // lists them.
    for (std::string_view line : { unicode::trim(profile.email), unicode::trim(profile.location) }) {
        if (!line.empty())
            header.contact.emplace_back(line);
    }
    for (auto const& link : profile.links) {
        auto line = clean_link(link);
        if (!line.empty())
            header.contact.push_back(std::move(line));
    }
    return header;
}

ResumeDoc ResumeDoc::from_profile(kestrune_core::profile::Profile const& profile)
{
    ResumeDoc doc;
    auto header = ResumeHeader::from_profile(profile);
    doc.name = std::move(header.name);
    doc.headline = profile.headline;
    doc.summary = profile.summary;
    doc.contact = std::move(header.contact);
    doc.experience.reserve(profile.experience.size());
    for (auto const& entry : profile.experience)
        doc.experience.push_back(
            { entry.company, entry.title, entry.location, entry.start, entry.end, entry.highlights });
    doc.education.reserve(profile.education.size());
    for (auto const& entry : profile.education)
        doc.education.push_back({ entry.institution, entry.degree, entry.start, entry.end });
    doc.skills = profile.skills;
    doc.languages.reserve(profile.languages.size());
    // "Polish" with level "B2" prints as "Polish (B2)", and with a blank level as "Polish" alone.
    for (auto const& language : profile.languages) {
        // The level is judged trimmed but printed as written.
        doc.languages.push_back(unicode::is_blank(language.level)
                ? language.name
                : fmt::format("{} ({})", language.name, language.level));
    }
    doc.paper = "a4";
    return doc;
}

Result<ResumeDoc> ResumeDoc::from_json(json::Json const& value)
{
    return json::read_value<ResumeDoc>(value);
}

Result<ResumeDoc> ResumeDoc::from_json_text(std::string_view text)
{
    return json::read<ResumeDoc>(text);
}

std::string ResumeDoc::to_json_text() const
{
    return json::to_text(*this);
}

json::Json ResumeDoc::to_json() const
{
    return json::Json(json::write(*this));
}

// The enum's value is the index, so template_words must list its words in the enum's order and
// hold one for each value.
std::string_view template_word(Template value)
{
    return template_words[static_cast<std::size_t>(value)];
}

// Falls back to Clean for an empty or unknown word instead of failing, unlike the decoder below,
// which can return an error.
Template stored_template(std::string_view word)
{
    return word == "modern" ? Template::Modern : Template::Clean;
}

} // namespace kestrune_docs::resume

namespace kestrune_core::json {

Result<kestrune_docs::resume::Template> Decode<kestrune_docs::resume::Template>::decode(
    Reader const& reader, Node const& node)
{
    // The index found is the word's position in template_words, so the cast is the reverse of
    // template_word.
    auto index = TRY(decode_variant(reader, node, kestrune_docs::resume::template_words));
    return static_cast<kestrune_docs::resume::Template>(index);
}

} // namespace kestrune_core::json
