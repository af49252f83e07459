#pragma once

// Recruitee careers sites. A Recruitee board names one employer by its subdomain label on the
// Recruitee company domain ("bunq" for https://bunq.recruitee.com); all of the employer's offers come
// in one answer, of which the published, non-sample offers with an https page become drafts.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/hosts.hpp>

namespace kestrune_sources::recruitee {

// Every employer's own host: one label in front of the company domain.
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { "*.recruitee.com" };
static_assert(ALLOWED_HOSTS[0].substr(0, 2) == "*." && ALLOWED_HOSTS[0].substr(2) == hosts::recruitee_domain);

// The salary object of an offer. The bounds arrive as numbers or as texts; `num` reads either.
struct RSalary {
    std::optional<kestrune_core::json::Json> min;
    std::optional<kestrune_core::json::Json> max;
    std::optional<std::string> period;
    std::optional<std::string> currency;
};

struct Offer {
    std::optional<std::int64_t> id;
    std::optional<std::string> title;
    std::optional<std::string> location;
    bool remote = false; // absent reads as false; null fails the answer
    std::optional<std::string> careers_url;
    std::optional<std::string> department;
    std::optional<std::string> employment_type_code; // words joined by "_"
    std::optional<std::string> description; // HTML
    std::optional<std::string> requirements; // HTML
    std::optional<std::string> published_at;
    std::optional<RSalary> salary;
    std::optional<std::string> status;
};

// The whole answer of the offers endpoint.
struct Offers {
    std::vector<Offer> offers; // absent reads as empty; null fails the answer
};

// One GET of "https://{slug}.recruitee.com/api/offers/"; the drafts in the answer's order. The slug
// must pass `slug_ok` and hold no "." (`InvalidSlug`); one that is no valid host label is refused by
// the host check (`UntrustedHost`). A malformed offer fails the whole answer.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company);

// The draft of one offer, or none when it is not published (an offer without a status passes), has
// a blank title, holds "(sample)" in its lower-cased title, or has no careers page beginning with
// "https://". A remote offer whose location names no remote work gets "Remote" added to it.
std::optional<JobDraft> map(Offer offer, std::string_view slug, std::string_view company);

// A salary bound: a JSON number, or a text that is wholly a decimal number (sign, digits, fraction,
// exponent; no spaces, currency signs or separators). None for anything else, and for a value that is
// not finite ("inf", "NaN", "1e999"): an unbounded salary is no salary.
std::optional<double> num(std::optional<kestrune_core::json::Json> const& value);

} // namespace kestrune_sources::recruitee
