/*
 * Checks the board value given for a provider and recognizes boards from links. validate looks the
 * provider up and applies the rule that fits it: a Workday site, a search query, a host label or a
 * plain slug. detect works the other way round: it parses a link, lets candidate_of match the host
 * against the known job sites and read the slug from the path, the query or the host, and checks
 * that slug before returning it.
 */
#include <kestrune_sources/boards.hpp>

#include <algorithm>
#include <vector>

#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <kestrune_sources/adzuna.hpp>
#include <kestrune_sources/hosts.hpp>
#include <kestrune_sources/providers.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/workday.hpp>

namespace kestrune_sources {

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;

namespace {

// The providers whose slug becomes a host label in front of their company domain.
constexpr std::array<std::string_view, 3> label_slug_providers = { "recruitee", "personio", "teamtailor" };

// Returns views into the text, which must outlive them. "/acme//jobs/" gives "acme" and "jobs"
// without empty pieces, and "", "acme", "", "jobs", "" with them.
std::vector<std::string_view> split(std::string_view text, char separator, bool keep_empty)
{
    std::vector<std::string_view> pieces;
    for (;;) {
        auto at = text.find(separator);
        // Without a further separator `at` is npos and this takes the whole rest, so the last
        // piece goes through the same test as the others.
        auto piece = text.substr(0, at);
        if (keep_empty || !piece.empty())
            pieces.push_back(piece);
        if (at == std::string_view::npos)
            return pieces;
        text.remove_prefix(at + 1);
    }
}

template<std::size_t N> bool is_one_of(std::string_view host, std::array<std::string_view, N> const& hosts)
{
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

// The employer label of "{label}.{domain}": not empty, no ".", not "www".
std::optional<std::string> label_before(std::string_view host, std::string_view domain)
{
    // The length is tested first, because the index below would wrap around for a short host. For
    // "acme.example.com" and "example.com" it is 16 - 11 - 1 = 4, the dot after "acme".
    if (host.size() <= domain.size() + 1 || !host.ends_with(domain)
        || host[host.size() - domain.size() - 1] != '.')
        return std::nullopt;
    auto label = host.substr(0, host.size() - domain.size() - 1);
    if (label.find('.') != std::string_view::npos || label == "www")
        return std::nullopt;
    return std::string(label);
}

// The dot in front is required, so "notexample.com" does not belong to "example.com", nor does the
// bare domain itself. Deeper hosts such as "a.b.example.com" do pass, though label_before finds no
// label in them.
bool ends_with_domain(std::string_view host, std::string_view domain)
{
    return host.size() > domain.size() && host.ends_with(domain)
        && host[host.size() - domain.size() - 1] == '.';
}

// A provider without a slug means the site was recognized but the link names no board; detect then
// returns none. The provider views point at string literals, so they stay valid.
struct Candidate {
    std::string_view provider;
    std::optional<std::string> slug;
};

// Expects the host in lower case, since it is compared byte for byte. The first branch that
// matches the host decides, even if it finds no slug.
std::optional<Candidate> candidate_of(url::Url const& link, std::string_view host)
{
    auto segments = split(link.path(), '/', false);
    auto first
        = segments.empty() ? std::optional<std::string>() : std::optional<std::string>(segments.front());

    if (is_one_of(host, hosts::greenhouse_pages)) {
        if (first && *first != "embed")
            return Candidate { "greenhouse", first };
        // An embedded board names its slug in the "for" pair of the query.
        for (auto const& [name, value] : url::form_urlencoded::parse(link.query().value_or("")))
            if (name == "for")
                return Candidate { "greenhouse", value };
        return Candidate { "greenhouse", std::nullopt };
    }
    if (host == hosts::greenhouse_api) {
        // Empty pieces are kept here, so "/v1/boards//jobs" gives an empty slug instead of taking
        // "jobs" for one.
        auto all = split(link.path(), '/', true);
        auto boards = std::find(all.begin(), all.end(), "boards");
        if (boards == all.end() || boards + 1 == all.end())
            return Candidate { "greenhouse", std::nullopt };
        return Candidate { "greenhouse", std::string(*(boards + 1)) };
    }
    if (host == hosts::lever_jobs)
        return Candidate { "lever", first };
    if (host == hosts::lever_eu_jobs)
        return Candidate { "lever_eu", first };
    if (host == hosts::ashby_jobs)
        return Candidate { "ashby", first };
    if (host == hosts::smartrecruiters_jobs || host == hosts::smartrecruiters_careers)
        return Candidate { "smartrecruiters", first };
    if (host == hosts::workable_apply) {
        // These first segments are parts of the site's own paths, not company names. An absent
        // segment equals neither and falls through as no slug.
        if (first == "j" || first == "api")
            return Candidate { "workable", std::nullopt };
        return Candidate { "workable", first };
    }
    if (ends_with_domain(host, workday::CAREER_SITE_DOMAIN))
        return Candidate { "workday", workday::detect(host, segments) };
    if (ends_with_domain(host, hosts::recruitee_domain))
        return Candidate { "recruitee", label_before(host, hosts::recruitee_domain) };
    for (auto domain : hosts::personio_domains)
        if (ends_with_domain(host, domain))
            return Candidate { "personio", label_before(host, domain) };
    if (ends_with_domain(host, hosts::teamtailor_domain))
        return Candidate { "teamtailor", label_before(host, hosts::teamtailor_domain) };
    return std::nullopt;
}

} // namespace

Result<void> validate(std::string_view provider, std::string_view value)
{
    auto info = find_provider(provider);
    if (!info)
        return tl::unexpected(SourceError::unknown_provider(provider));
    // The parsed site is thrown away; only its error matters here.
    if (provider == "workday") {
        TRY(workday::Site::parse(value));
        return {};
    }
    // This has to come before the general search branch, which would check the query but skip
    // Adzuna's own parsing.
    if (provider == "adzuna") {
        TRY(query_ok(value));
        TRY(adzuna::parse_query(value));
        return {};
    }
    if (info->kind == "search")
        return query_ok(value);
    // The same check as the adapter's: a dotted slug would be refused on every scan.
    if (is_one_of(provider, label_slug_providers))
        return label_slug_ok(value);
    return slug_ok(value);
}

std::optional<DetectedBoard> detect(std::string_view link)
{
    auto parsed = url::parse(unicode::trim(link));
    if (!parsed || parsed->scheme() != "https" || parsed->host().empty())
        return std::nullopt;
    // Only the host is lowered. The path keeps its case, and so does a slug taken from it.
    auto host = unicode::ascii_lower(parsed->host());
    auto candidate = candidate_of(*parsed, host);
    // The slug is still raw text from the link at this point, and this check is what it must pass
    // before it is returned.
    if (!candidate || !candidate->slug || !slug_ok(*candidate->slug))
        return std::nullopt;
    return DetectedBoard { std::string(candidate->provider), std::move(*candidate->slug) };
}

} // namespace kestrune_sources
