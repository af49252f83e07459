#pragma once

// The dispatcher: the one entry through which the application fetches a board, and the description
// fetch of a stored posting whose source lists postings without one.
//
// The dispatcher owns no state and checks nothing itself: it picks the adapter by provider id
// (exactly, case-sensitively) and hands it exactly the inputs it uses; every check of a slug, a query
// or a key happens in the adapter. The adapter's list, or its error, comes back unchanged.
//
// The contract every adapter keeps (one module per provider, `kestrune_sources::<provider>`):
// - board adapters:  Result<std::vector<JobDraft>> fetch(Http const&, std::string_view slug,
//                                                         std::string_view company);
//   search adapters: Result<std::vector<JobDraft>> fetch(Http const&, std::string_view query);
//   (Lever adds `bool eu`; Adzuna takes `std::optional<KeyPair> const&` after the query);
// - the input is checked before any request (`slug_ok`, `label_slug_ok`, `query_ok`, or its own rule),
//   except Remotive's, whose stored query goes out form-encoded as it is (boards are validated when added);
// - every request goes through `Http` with the adapter's `ALLOWED_HOSTS`; no retries;
// - a record the mapping cannot use is skipped silently; any failure fails the whole fetch and drops
//   the drafts already made;
// - `source` is the provider id ("lever" for lever_eu too), `board` the value unchanged, and a board
//   adapter's `company` the configured company.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/models.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources {

using kestrune_core::models::JobDraft;
using kestrune_core::models::Salary;

// The user's Adzuna application id and application key.
struct KeyPair {
    std::string app_id;
    std::string app_key;

    bool operator==(KeyPair const&) const = default;
};

// The job-source keys of a scan. `adzuna` is absent when the keychain holds no readable pair.
struct Keys {
    std::optional<KeyPair> adzuna;
};

// The postings of one board, in the adapter's order, or its error. `value` is the board's slug or
// query exactly as stored; `company` is passed on to board adapters only, `keys.adzuna` to Adzuna only.
// An id that is not one of the provider table's is `UnknownProvider` with the id, and nothing is
// requested.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view provider, std::string_view value,
    std::string_view company, Keys const& keys);

// The description of a stored SmartRecruiters or Workday posting, which their lists deliver without
// one; none for every other source and for a posting without a board, without a request.
Result<std::optional<std::string>> fetch_description(
    Http const& http, std::string_view source, std::optional<std::string_view> board, std::string_view url);

} // namespace kestrune_sources
