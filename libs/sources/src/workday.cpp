/*
 * Reads the postings of one Workday career site and turns them into drafts without descriptions,
 * which `fetch_description` gets one at a time from a draft's address. A three-part slug names the
 * site, and `Site::parse` is the check that every request and every detected slug passes through.
 * `fetch` posts for one page after another and gives each posting to `map`, which builds the
 * public address and works out a date from the posting's age in words. `fetch_description` depends
 * on the address shape that `map` builds.
 */
#include <kestrune_sources/workday.hpp>

#include <charconv>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_core/unicode.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::workday::Posting> {
    using Posting = kestrune_sources::workday::Posting;
    static constexpr std::string_view name = "Posting";
    static constexpr auto fields = std::tuple { field("title", &Posting::title),
        field("externalPath", &Posting::external_path), field("locationsText", &Posting::locations_text),
        field("postedOn", &Posting::posted_on), defaulted_field("bulletFields", &Posting::bullet_fields) };
};

template<> struct Record<kestrune_sources::workday::Page> {
    using Page = kestrune_sources::workday::Page;
    static constexpr std::string_view name = "Page";
    static constexpr auto fields = std::tuple { defaulted_field("total", &Page::total),
        defaulted_field("jobPostings", &Page::job_postings) };
};

template<> struct Record<kestrune_sources::workday::DetailInfo> {
    using DetailInfo = kestrune_sources::workday::DetailInfo;
    static constexpr std::string_view name = "DetailInfo";
    static constexpr auto fields = std::tuple { field("jobDescription", &DetailInfo::job_description),
        field("timeType", &DetailInfo::time_type) };
};

template<> struct Record<kestrune_sources::workday::Detail> {
    using Detail = kestrune_sources::workday::Detail;
    static constexpr std::string_view name = "Detail";
    static constexpr auto fields = std::tuple { field("jobPostingInfo", &Detail::job_posting_info) };
};

} // namespace kestrune_core::json

namespace kestrune_sources::workday {

namespace unicode = kestrune_core::unicode;
using kestrune_core::Timestamp;
using kestrune_core::json::Json;
using kestrune_core::models::JobDraft;

namespace {

constexpr std::int64_t seconds_per_day = 86'400;

// Keeps empty parts, so "a..b" gives "a", "" and "b", and an empty text gives one empty part.
// Callers can therefore index the first part without a check. The parts are views into `text`,
// which must outlive them.
std::vector<std::string_view> split_at_dots(std::string_view text)
{
    std::vector<std::string_view> parts;
    for (;;) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos)
            return parts;
        text.remove_prefix(dot + 1);
    }
}

bool is_data_centre(std::string_view label)
{
    return label.size() >= 2 && label.starts_with("wd");
}

// A decimal integer with an optional leading "+" or "-" that fits 64 bits, as "30", "+5" or "-2".
std::optional<std::int64_t> whole_number(std::string_view word)
{
    auto digits = word;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-'))
        digits.remove_prefix(1);
    // Only one sign was dropped, so "+-5" still holds a non-digit and is refused, as is a lone
    // "-". Past this point `word` has at least one character, so `front` is valid.
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // `from_chars` reads a "-" itself but no "+".
    auto number = word.front() == '-' ? word : digits;
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    // Digits that do not fit 64 bits end up here through the error code.
    if (error != std::errc {} || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// How many days ago a posting's age in words says it was posted: "Posted Today" 0, "Posted
// Yesterday" 1, "Posted 30+ Days Ago" 30 (the first word that is a whole number once its trailing
// "+" signs are dropped); none when no word is one.
std::optional<std::int64_t> days_ago(std::string_view posted_on)
{
    auto lower = unicode::to_lower(posted_on);
    // The fixed words are looked for first, anywhere in the lowered text, so they win over a
    // number.
    if (lower.find("today") != std::string::npos)
        return 0;
    if (lower.find("yesterday") != std::string::npos)
        return 1;

    std::string_view text = lower;
    std::size_t word_start = 0;
    while (word_start < text.size()) {
        // Each round ends one word at the next white space (or the end) and moves past it, so every
        // round consumes at least one code point.
        std::size_t word_end = text.size();
        std::size_t next = text.size();
        for (std::size_t position = word_start; position < text.size();) {
            // `decode` moves `position` past the code point, so its start is kept: the word ends
            // at `at` and the next begins after the whole space, even one of several bytes.
            auto at = position;
            if (unicode::is_white_space(unicode::decode(text, position))) {
                word_end = at;
                next = position;
                break;
            }
        }
        auto word = text.substr(word_start, word_end - word_start);
        // "30+" becomes "30" here. Two spaces in a row give an empty word, which is no number, and
        // the search goes on.
        while (!word.empty() && word.back() == '+')
            word.remove_suffix(1);
        if (auto number = whole_number(word))
            return number;
        word_start = next;
    }
    return std::nullopt;
}

// `now` minus that many days, with now's time of day; none when the arithmetic would overflow or the
// date falls outside the years RFC 3339 can write.
std::optional<Timestamp> days_before(Timestamp now, std::int64_t days)
{
    std::int64_t span = 0;
    std::int64_t seconds = 0;
    // The builtins return true on overflow, which would be undefined behaviour with plain signed
    // arithmetic. For 30 days the span is 2,592,000 seconds.
    if (__builtin_mul_overflow(days, seconds_per_day, &span)
        || __builtin_sub_overflow(now.seconds, span, &seconds))
        return std::nullopt;
    Timestamp stamp { seconds, now.nanos };
    if (!stamp.in_rfc3339_range())
        return std::nullopt;
    return stamp;
}

} // namespace

// Splits "acme.wd5.Careers" into tenant "acme", data centre "wd5" and site "Careers". Two or four
// parts, or an empty one, give an invalid slug error.
Result<Site> Site::parse(std::string_view slug)
{
    TRY(slug_ok(slug));
    auto parts = split_at_dots(slug);
    if (parts.size() != 3 || parts[0].empty() || !is_data_centre(parts[1]) || parts[2].empty())
        return tl::unexpected(SourceError::invalid_slug(slug));
    return Site { parts[0], parts[1], parts[2] };
}

std::string Site::origin() const
{
    std::string text = "https://";
    text.append(tenant).append(".").append(wd).append(".").append(CAREER_SITE_DOMAIN);
    return text;
}

// The base for the JSON requests, such as the origin followed by "/wday/cxs/acme/Careers", with no
// slash at the end.
std::string Site::cxs() const
{
    auto text = origin();
    text.append("/wday/cxs/").append(tenant).append("/").append(site);
    return text;
}

// Accepts "en-US" but not "en", "en-us" or "EN-US".
bool is_locale(std::string_view segment)
{
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return segment.size() == 5 && lower(segment[0]) && lower(segment[1]) && segment[2] == '-'
        && upper(segment[3]) && upper(segment[4]);
}

// Derives a slug from the host and path segments of a career site address, or none if they do not
// fit. The host must have four labels: tenant, data centre and the two of the career site domain.
std::optional<std::string> detect(std::string_view host, std::span<std::string_view const> segments)
{
    auto labels = split_at_dots(host);
    auto domain = split_at_dots(CAREER_SITE_DOMAIN);
    if (labels.size() != 4 || labels[2] != domain[0] || labels[3] != domain[1] || !is_data_centre(labels[1]))
        return std::nullopt;
    std::string_view site;
    if (segments.empty())
        return std::nullopt;
    // A JSON address carries the site as its fourth segment. A lone segment is taken as the site
    // even if it looks like a locale; with two or more, a leading locale is skipped, so "en-US",
    // "Careers" gives "Careers".
    if (segments.size() >= 4 && segments[0] == "wday" && segments[1] == "cxs")
        site = segments[3];
    else if (segments.size() == 1)
        site = segments[0];
    else
        site = is_locale(segments[0]) ? segments[1] : segments[0];
    std::string slug;
    slug.append(labels[0]).append(".").append(labels[1]).append(".").append(site);
    // Refuses what the steps above let through, such as an empty tenant or a site with a dot in
    // it, which would make a fourth part.
    if (!Site::parse(slug))
        return std::nullopt;
    return slug;
}

std::optional<JobDraft> map(
    Posting posting, Site const& site, std::string_view slug, std::string_view company, Timestamp now)
{
    // `fetch_description` recognises addresses by this "/job/" part, so a posting without it gives
    // no draft.
    if (!posting.external_path || !posting.external_path->starts_with("/job/"))
        return std::nullopt;

    auto url = site.origin();
    url.append("/").append(site.site).append(*posting.external_path);
    auto location = std::move(posting.locations_text).value_or("");
    bool remote = text::looks_remote(location);
    std::optional<std::string> external_id;
    if (!posting.bullet_fields.empty())
        external_id = std::move(posting.bullet_fields.front());
    std::optional<Timestamp> posted_at;
    if (posting.posted_on)
        if (auto days = days_ago(*posting.posted_on))
            posted_at = days_before(now, *days);

    return JobDraft {
        .url = std::move(url),
        .source = "workday",
        .board = std::string(slug),
        .external_id = std::move(external_id),
        .company = std::string(company),
        .title = std::move(posting.title).value_or(""),
        .location = std::move(location),
        .remote = remote,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = {},
        .salary = std::nullopt,
        .posted_at = posted_at,
    };
}

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company)
{
    // The clock is read once, so the ages on all pages count back from the same moment.
    return fetch(http, slug, company, Timestamp::now());
}

Result<std::vector<JobDraft>> fetch(
    Http const& http, std::string_view slug, std::string_view company, Timestamp now)
{
    auto site = TRY(Site::parse(slug));
    auto url = site.cxs() + "/jobs";

    std::vector<JobDraft> drafts;
    // The site's total as the first page reports it; later pages' totals are not looked at.
    std::uint64_t total = 0;
    for (std::uint64_t page = 0; page < MAX_PAGES; ++page) {
        Json body = {
            { "appliedFacets", Json::object() },
            { "limit", PAGE_SIZE },
            { "offset", page * PAGE_SIZE },
            { "searchText", "" },
        };
        // An error on a later page ends the whole fetch, and the drafts gathered so far are not
        // returned.
        auto answer = TRY(http.post_json<Page>(url, ALLOWED_HOSTS, body));
        if (page == 0)
            total = answer.total;
        // Counts the postings as received, including those `map` drops, so a dropped posting does
        // not make a full page look short.
        auto received = answer.job_postings.size();
        for (auto& posting : answer.job_postings)
            if (auto draft = map(std::move(posting), site, slug, company, now))
                drafts.push_back(std::move(*draft));
        // A short page or a reached total ends the loop, and `MAX_PAGES` bounds it otherwise. With
        // a page size of 20 and a total of 45, say, the offsets are 0, 20 and 40, and then 60 >=
        // 45 stops it.
        if (received < PAGE_SIZE || (page + 1) * PAGE_SIZE >= total)
            break;
    }
    return drafts;
}

Result<std::optional<std::string>> fetch_description(
    Http const& http, std::string_view slug, std::string_view url)
{
    auto site = TRY(Site::parse(slug));
    auto prefix = site.origin();
    prefix.append("/").append(site.site).append("/job/");
    // An address outside this site is no error: the result is a success without a description, and
    // no request is made.
    if (!url.starts_with(prefix))
        return std::nullopt;

    auto detail_url = site.cxs();
    // What follows "/job/" in the public address is carried over unchanged to the JSON one.
    detail_url.append("/job/").append(url.substr(prefix.size()));
    auto detail = TRY(http.get_json_with<Detail>(detail_url, ALLOWED_HOSTS, {}));

    auto& info = detail.job_posting_info;
    auto text = text::html_to_text(info.job_description.value_or(""));
    // The time type leads the text as its own paragraph, since `map` leaves the employment type
    // unset. It also counts as content: "Full time" with an empty description is still returned.
    if (info.time_type && !info.time_type->empty())
        text = *info.time_type + "\n\n" + text;
    if (unicode::is_blank(text))
        return std::nullopt;
    return text;
}

} // namespace kestrune_sources::workday
