#pragma once

// Checks shared by the board adapters' tests: drafts compared field by field with a readable
// difference, and the failures every source can answer with.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

namespace board_answers {

using kestrune_sources::JobDraft;
using Drafts = kestrune_sources::Result<std::vector<JobDraft>>;

// Every field of a draft on a line of its own, so that a failed comparison shows which field differs.
std::string describe(JobDraft const& draft);
std::string describe(std::vector<JobDraft> const& drafts);

// Expects the fetch to have succeeded with exactly these drafts, in this order.
void expect_drafts(Drafts const& result, std::vector<JobDraft> const& expected);

// A status outside 2xx, a redirect, a body that is not JSON, a body that is JSON of another shape and a
// connection that fails, each answered to the GET of `url`: every one fails the whole board with the
// error `Http` reports for it. `prepare` records the answers of the requests before that one, if any.
void expect_shared_failures(std::string_view url,
    std::function<Drafts(kestrune_sources::Http const&)> const& fetch,
    std::function<void(kestrune_sources::fakes::FakeTransport&)> const& prepare = {});

} // namespace board_answers
