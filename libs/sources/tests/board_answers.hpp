#pragma once

// Checks shared by the board adapters' tests: drafts compared field by field with a readable
// difference, a fetch with one recorded answer, and the failures every source can answer with.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

namespace board_answers {

using kestrune_sources::JobDraft;
using Drafts = kestrune_sources::Result<std::vector<JobDraft>>;
// A fetch of one board over the `Http` it is given.
using Fetch = std::function<Drafts(kestrune_sources::Http const&)>;
// A fetch of the board named by a slug or a query.
using FetchOf = std::function<Drafts(kestrune_sources::Http const&, std::string_view)>;
// Records the answers of the requests a fetch sends before the one under test.
using Prepare = std::function<void(kestrune_sources::fakes::FakeTransport&)>;

// The headers of a request for JSON, which most sources send and nothing else.
inline std::vector<kestrune_sources::http::Header> const json_accept { { "Accept", "application/json" } };
// The headers of a request for an XML or RSS feed.
inline std::vector<kestrune_sources::http::Header> const feed_accept { { "Accept",
    "application/xml, application/rss+xml, text/xml;q=0.9, */*;q=0.5" } };

// Every field of a draft on a line of its own, so that a failed comparison shows which field differs.
std::string describe(JobDraft const& draft);
std::string describe(std::vector<JobDraft> const& drafts);

// Expects the fetch to have succeeded with exactly these drafts, in this order.
void expect_drafts(Drafts const& result, std::vector<JobDraft> const& expected);

// The one draft of a fetch that must succeed with one draft at the most; none when it gave none.
std::optional<JobDraft> only_draft(Drafts const& result);

// Runs `fetch` with `answer` recorded for the GET of `url`, and expects that GET, sent with `headers`,
// to have been its only request.
Drafts fetch_with_one_answer(std::string_view url, kestrune_sources::fakes::Answer answer, Fetch const& fetch,
    std::vector<kestrune_sources::http::Header> const& headers = json_accept);

struct Failure {
    kestrune_sources::fakes::Answer answer;
    kestrune_sources::SourceError error;
};

// Each answer, recorded for the GET of `url` on a fake of its own, fails the whole fetch with its
// error, after one GET of `url`. `prepare` records the answers of the requests before that one, if any.
void expect_failures(std::string_view url, Fetch const& fetch, std::vector<Failure> const& failures,
    Prepare const& prepare = {});

// Each body, answered as JSON to the GET of `url`, fails the whole fetch as undecodable.
void expect_undecodable(std::string_view url, Fetch const& fetch, std::vector<std::string> const& bodies);

// A status outside 2xx, a redirect, a body that is not JSON, a body that is JSON of another shape and a
// connection that fails, each answered to the GET of `url`: every one fails the whole board with the
// error `Http` reports for it.
void expect_shared_failures(std::string_view url, Fetch const& fetch, Prepare const& prepare = {});

struct Refusal {
    std::string_view value;
    kestrune_sources::SourceError error;
};

// Each slug or query is refused with its error, and nothing is requested.
void expect_refused(FetchOf const& fetch, std::vector<Refusal> const& refusals);

// Each slug or query is refused as invalid, and nothing is requested.
void expect_invalid_slugs(FetchOf const& fetch, std::vector<std::string_view> const& values);

} // namespace board_answers
