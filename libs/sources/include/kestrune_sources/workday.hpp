#pragma once

// Workday career sites. A followed Workday board is one slug of three parts joined by ".": the tenant,
// the data-centre label beginning with "wd", and the career-site name, as in "acme.wd5.External",
// which stands for the site https://acme.wd5.myworkdayjobs.com/External.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <kestrune_sources/http.hpp>

namespace kestrune_sources::workday {

inline constexpr std::string_view CAREER_SITE_DOMAIN = "myworkdayjobs.com";
// Every Workday request: a tenant label and a data-centre label in front of the career-site domain.
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { "*.*.myworkdayjobs.com" };

// A parsed slug: views into the slug text, which must outlive it.
struct Site {
    std::string_view tenant;
    std::string_view wd;
    std::string_view site;

    // `slug_ok` (its error unchanged), then exactly three parts: a non-empty tenant, a middle part of at
    // least 2 characters beginning with "wd", a non-empty site; else `InvalidSlug` with the slug.
    static Result<Site> parse(std::string_view slug);

    // "https://{tenant}.{wd}.myworkdayjobs.com"
    std::string origin() const;
    // "{origin}/wday/cxs/{tenant}/{site}": the base of the site's JSON endpoints.
    std::string cxs() const;

    bool operator==(Site const&) const = default;
};

// A locale segment of five bytes such as "en-US": two lower-case ASCII letters, "-", two upper-case.
bool is_locale(std::string_view segment);

// The slug of a career-site link, from its host (lower case) and its non-empty path segments: the host
// must be a tenant label and a "wd" label in front of the career-site domain; the site is the only
// segment, the fourth of a "/wday/cxs/{tenant}/{site}/..." link, or the first (the second after a
// locale). None unless `Site::parse` accepts the slug.
std::optional<std::string> detect(std::string_view host, std::span<std::string_view const> segments);

} // namespace kestrune_sources::workday
