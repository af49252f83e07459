#include <kestrune_sources/workday.hpp>

#include <vector>

#include <kestrune_sources/rules.hpp>

namespace kestrune_sources::workday {

namespace {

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

} // namespace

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

std::string Site::cxs() const
{
    auto text = origin();
    text.append("/wday/cxs/").append(tenant).append("/").append(site);
    return text;
}

bool is_locale(std::string_view segment)
{
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    return segment.size() == 5 && lower(segment[0]) && lower(segment[1]) && segment[2] == '-'
        && upper(segment[3]) && upper(segment[4]);
}

std::optional<std::string> detect(std::string_view host, std::span<std::string_view const> segments)
{
    auto labels = split_at_dots(host);
    auto domain = split_at_dots(CAREER_SITE_DOMAIN);
    if (labels.size() != 4 || labels[2] != domain[0] || labels[3] != domain[1] || !is_data_centre(labels[1]))
        return std::nullopt;
    std::string_view site;
    if (segments.empty())
        return std::nullopt;
    if (segments.size() >= 4 && segments[0] == "wday" && segments[1] == "cxs")
        site = segments[3];
    else if (segments.size() == 1)
        site = segments[0];
    else
        site = is_locale(segments[0]) ? segments[1] : segments[0];
    std::string slug;
    slug.append(labels[0]).append(".").append(labels[1]).append(".").append(site);
    if (!Site::parse(slug))
        return std::nullopt;
    return slug;
}

} // namespace kestrune_sources::workday
