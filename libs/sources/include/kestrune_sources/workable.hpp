#pragma once

// Workable job widgets. A Workable board names one employer by its account slug; the widget lists
// every job once per place, so entries that share a link are folded into one draft that names all
// of their places.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/hosts.hpp>

namespace kestrune_sources::workable {

// The widget API and every accepted job link live on the apply host.
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { hosts::workable_apply };

// One entry of the widget's job list.
struct Job {
    std::optional<std::string> title;
    std::optional<std::string> shortcode;
    std::optional<std::string> shortlink;
    std::optional<std::string> url;
    std::optional<std::string> employment_type;
    bool telecommuting = false; // absent reads as false; null fails the answer
    std::optional<std::string> department;
    std::optional<std::string> city;
    std::optional<std::string> country;
    std::optional<std::string> description; // HTML
    std::optional<std::string> published_on;
    std::optional<std::string> created_at;
};

// The whole answer of the widget endpoint.
struct Widget {
    std::vector<Job> jobs; // absent reads as empty; null fails the answer
};

// One GET of "https://apply.workable.com/api/v1/widget/accounts/{slug}?details=true", merged. The
// slug must pass `slug_ok` (a "." is fine: it is a path segment). A malformed entry fails the answer.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company);

// One draft per distinct link ("shortlink", else "url", which must begin with
// "https://apply.workable.com/"), in the order of each link's first entry, which gives every field.
// A later entry of the same link only adds its place ("city, country") to the location, " · "
// between places, unless the location already holds it. Entries without such a link are dropped.
std::vector<JobDraft> merge(std::vector<Job> jobs, std::string_view slug, std::string_view company);

} // namespace kestrune_sources::workable
