#include <kestrune_sources/teamtailor.hpp>

#include <optional>

#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_sources::teamtailor {

namespace unicode = kestrune_core::unicode;

namespace {

constexpr std::string_view place_separator = " \u00B7 ";

std::optional<std::string> unless_empty(std::string text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

// The item's places, each repeated one dropped, then the remote or hybrid mark.
std::string location_of(std::string_view item, bool remote, std::string_view status)
{
    std::vector<std::string> places;
    for (auto block : text::xml_blocks(item, "tt:location")) {
        auto name = text::xml_text(block, "tt:name");
        if (name.empty() || (!places.empty() && places.back() == name))
            continue;
        places.push_back(std::move(name));
    }
    if (remote)
        places.emplace_back("Remote");
    else if (status == "hybrid")
        places.emplace_back("Hybrid");

    std::string location;
    for (auto const& place : places) {
        if (!location.empty())
            location += place_separator;
        location += place;
    }
    return location;
}

std::optional<JobDraft> map(std::string_view item, std::string_view slug, std::string_view company)
{
    auto link = text::xml_text(item, "link");
    auto title = text::xml_text(item, "title");
    if (!link.starts_with("https://") || title.empty())
        return std::nullopt;

    auto status = unicode::to_lower(text::xml_text(item, "remoteStatus"));
    // The feed's remote statuses are "fully", "temporary", "hybrid" and "none".
    bool const remote = status == "fully" || status == "temporary";

    return JobDraft {
        .url = std::move(link),
        .source = "teamtailor",
        .board = std::string(slug),
        .external_id = unless_empty(text::xml_text(item, "guid")),
        .company = std::string(company),
        .title = std::move(title),
        .location = location_of(item, remote, status),
        .remote = remote,
        .employment_type = std::nullopt,
        .department = unless_empty(text::xml_text(item, "tt:department")),
        .description = text::html_to_text(text::xml_text(item, "description")),
        .salary = std::nullopt,
        .posted_at = text::parse_date(text::xml_text(item, "pubDate")),
    };
}

} // namespace

std::string feed_url(std::string_view slug)
{
    std::string url = "https://";
    url.append(slug);
    url.push_back('.');
    url.append(hosts::teamtailor_domain);
    url.append("/jobs.rss");
    return url;
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    // The slug becomes one host label, so a "." in it is refused along with everything `slug_ok` refuses.
    TRY(label_slug_ok(slug));
    auto feed = TRY(http.get_text(feed_url(slug), ALLOWED_HOSTS));
    // A board without postings still sends a whole "rss" element; a body without one (an error page, a
    // truncated answer, nothing) is a broken feed, not an empty board.
    if (text::xml_blocks(feed, "rss").empty())
        return tl::unexpected(SourceError::transport(std::string(http::decode_error)));
    return parse(feed, slug, company);
}

std::vector<JobDraft> parse(std::string_view feed, std::string_view slug, std::string_view company)
{
    std::vector<JobDraft> drafts;
    for (auto item : text::xml_blocks(feed, "item"))
        if (auto draft = map(item, slug, company))
            drafts.push_back(std::move(*draft));
    return drafts;
}

} // namespace kestrune_sources::teamtailor
