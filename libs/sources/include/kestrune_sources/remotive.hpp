#pragma once

// Remotive searches: a board's value is a free-text query, sent to the Remotive job API as it is
// stored (board validation checks it when the board is added). Every posting there is remote, and each
// names its own employer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>

namespace kestrune_sources::remotive {

inline constexpr std::string_view HOST = "remotive.com";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { HOST };

// One entry of the answer's "jobs".
struct Job {
    std::int64_t id = 0;
    std::string url;
    std::string title;
    std::string company_name;
    std::optional<std::string> category;
    std::optional<std::string> job_type;
    std::optional<std::string> publication_date;
    std::optional<std::string> candidate_required_location;
    std::optional<std::string> description; // HTML
};

// The answer: "jobs" may be absent (no jobs), not null.
struct Feed {
    std::vector<Job> jobs;
};

// "https://remotive.com/api/remote-jobs?search={query}&limit=100", form-encoded.
std::string search_url(std::string_view query);

// One GET of the search; every job of the answer, in order. One job that does not read (a missing
// id, url, title or company name, an id that is not an integer) fails the whole board.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view query);

JobDraft map(Job job, std::string_view query);

} // namespace kestrune_sources::remotive
