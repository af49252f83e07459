#include <kestrune_sources/personio.hpp>

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_sources::personio {

namespace unicode = kestrune_core::unicode;

namespace {

constexpr std::string_view separator = " \u00b7 ";

bool is_all_digits(std::string_view text)
{
    return !text.empty()
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// `text` with every occurrence of `piece` removed. An empty piece removes nothing (and would match
// everywhere without ever advancing).
std::string without(std::string_view text, std::string_view piece)
{
    if (piece.empty())
        return std::string(text);
    std::string rest;
    rest.reserve(text.size());
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece)) {
        rest.append(text.substr(0, at));
        text.remove_prefix(at + piece.size());
    }
    rest.append(text);
    return rest;
}

// The main office, then the offices of the first "additionalOffices", empty ones dropped and a
// repeat of the one just before dropped, joined with " · ".
std::string location_of(std::string_view rest)
{
    std::vector<std::string> offices;
    offices.push_back(text::xml_text(rest, "office"));
    if (auto additional = text::xml_blocks(rest, "additionalOffices"); !additional.empty())
        for (auto office : text::xml_blocks(additional.front(), "office"))
            offices.push_back(text::decode_entities(unicode::trim(office)));

    std::string location;
    std::string_view previous;
    bool first = true;
    for (auto const& office : offices) {
        if (office.empty() || (!first && office == previous))
            continue;
        if (!first)
            location += separator;
        location += office;
        previous = office;
        first = false;
    }
    return location;
}

// Each "jobDescription" as its heading, a line feed and its body as plain text (the body alone
// without a heading); blank sections dropped, the others one empty line apart.
std::string description_of(std::string_view descriptions)
{
    std::string description;
    for (auto section : text::xml_blocks(descriptions, "jobDescription")) {
        auto heading = text::xml_text(section, "name");
        auto body = text::html_to_text(text::xml_text(section, "value"));
        auto section_text = heading.empty() ? std::move(body) : fmt::format("{}\n{}", heading, body);
        if (unicode::is_blank(section_text))
            continue;
        if (!description.empty())
            description += "\n\n";
        description += section_text;
    }
    return description;
}

std::optional<std::string> unless_empty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<JobDraft> map(std::string_view position, std::string_view slug, std::string_view company)
{
    auto id = text::xml_text(position, "id");
    if (!is_all_digits(id))
        return std::nullopt;

    // The description sections have "name" elements of their own: every other element is looked up
    // in the position without them.
    auto blocks = text::xml_blocks(position, "jobDescriptions");
    auto descriptions = blocks.empty() ? std::string_view() : blocks.front();
    auto rest = without(position, descriptions);

    auto title = text::xml_text(rest, "name");
    if (title.empty())
        return std::nullopt;

    auto location = location_of(rest);
    bool const remote = text::looks_remote(location);
    return JobDraft {
        .url = fmt::format("https://{}.{}/job/{}", slug, hosts::personio_domains[0], id),
        .source = "personio",
        .board = std::string(slug),
        .external_id = std::move(id),
        .company = std::string(company),
        .title = std::move(title),
        .location = std::move(location),
        .remote = remote,
        .employment_type = unless_empty(text::xml_text(rest, "schedule")),
        .department = unless_empty(text::xml_text(rest, "department")),
        .description = description_of(descriptions),
        .salary = std::nullopt,
        .posted_at = text::parse_date(text::xml_text(rest, "createdAt")),
    };
}

} // namespace

std::vector<JobDraft> parse(std::string_view feed, std::string_view slug, std::string_view company)
{
    std::vector<JobDraft> drafts;
    for (auto position : text::xml_blocks(feed, "position"))
        if (auto draft = map(position, slug, company))
            drafts.push_back(std::move(*draft));
    return drafts;
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    // The slug becomes the employer's host label, so a "." is refused along with what `slug_ok` refuses.
    TRY(label_slug_ok(slug));
    auto url = fmt::format("https://{}.{}/xml", slug, hosts::personio_domains[0]);
    auto feed = TRY(http.get_text(url, ALLOWED_HOSTS));
    // An employer without postings still sends the feed's root; a body without it (an error page, a
    // truncated answer, nothing) is a broken feed, not an empty board.
    if (text::xml_blocks(feed, "workzag-jobs").empty() && feed.find("<workzag-jobs/>") == std::string::npos)
        return tl::unexpected(SourceError::transport(std::string(http::decode_error)));
    return parse(feed, slug, company);
}

} // namespace kestrune_sources::personio
