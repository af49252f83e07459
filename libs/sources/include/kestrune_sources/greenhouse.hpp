#pragma once

// Greenhouse job boards. A board is one company's public board, named by its slug; one request to the
// board API lists every current posting with its description. The company of every draft is the one
// configured for the board, never a name from the answer.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/hosts.hpp>

namespace kestrune_sources::greenhouse {

inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { hosts::greenhouse_api };

// The answer's records. Every key is optional except a posting's `id`; a list given as null, a value of
// another JSON type or a key given twice fails the whole answer.
struct Named {
    std::optional<std::string> name;
};

struct Job {
    kestrune_core::json::Json id; // any JSON value, null included; required
    std::optional<std::string> title;
    std::optional<std::string> absolute_url;
    std::optional<Named> location;
    std::optional<std::string> first_published;
    std::optional<std::string> updated_at;
    std::optional<std::string> content; // HTML, possibly entity-escaped
    std::vector<Named> departments;
};

struct Board {
    std::vector<Job> jobs;
};

// The board's postings in answer order: `slug_ok` first (no request on failure), then one GET of
// "/v1/boards/{slug}/jobs?content=true"; postings without a link are skipped.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view slug, std::string_view company);

// One posting as a draft; none when `absolute_url` is missing, null or empty.
std::optional<JobDraft> map(Job job, std::string_view slug, std::string_view company);

} // namespace kestrune_sources::greenhouse
