/*
 * Turns the outcome of a board fetch into gtest checks whose failures can be read. Drafts are
 * rendered as text by describe and compared both as text and as values. expect_undecodable and
 * expect_shared_failures build lists for expect_failures, and expect_invalid_slugs builds one for
 * expect_refused. Those two loops give each entry a fake transport of its own, so answers and
 * request counts do not mix. An ASSERT_ macro leaves just the helper it stands in, so the calling
 * test runs on after it.
 */
#include "board_answers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace board_answers {

using kestrune_sources::SourceError;
using kestrune_sources::fakes::Answer;
using Stage = kestrune_sources::http::TransportFailure::Stage;

namespace {

// Text is quoted so that an empty value, "", differs from an absent one, none. The branches must
// be `if constexpr`, since to_rfc3339 would not compile for a string or a double.
template<class T> std::string shown(std::optional<T> const& value)
{
    if (!value)
        return "none";
    if constexpr (std::is_same_v<T, std::string>)
        return fmt::format("\"{}\"", *value);
    else if constexpr (std::is_same_v<T, double>)
        return fmt::format("{}", *value);
    else
        return value->to_rfc3339();
}

// What an answer is, for the trace of a failed check.
std::string shown(Answer const& answer)
{
    if (answer.failure)
        return fmt::format("a transport failure: {}", answer.failure->detail);
    return fmt::format("HTTP {}: {}", answer.status, answer.body);
}

} // namespace

std::string describe(JobDraft const& draft)
{
    // A salary without amounts still differs from no salary: it prints as none to none "USD" per
    // "month", against a plain none.
    auto salary = draft.salary ? fmt::format("{} to {} {} per {}", shown(draft.salary->min),
                      shown(draft.salary->max), shown(draft.salary->currency), shown(draft.salary->period))
                               : "none";
    return fmt::format(
        "url: \"{}\"\nsource: \"{}\"\nboard: {}\nexternal_id: {}\ncompany: \"{}\"\ntitle: \"{}\"\n"
        "location: \"{}\"\nremote: {}\nemployment_type: {}\ndepartment: {}\ndescription: \"{}\"\n"
        "salary: {}\nposted_at: {}\n",
        draft.url, draft.source, shown(draft.board), shown(draft.external_id), draft.company, draft.title,
        draft.location, draft.remote, shown(draft.employment_type), shown(draft.department),
        draft.description, salary, shown(draft.posted_at));
}

std::string describe(std::vector<JobDraft> const& drafts)
{
    std::string text;
    for (auto const& draft : drafts)
        text += describe(draft) + "--\n";
    return text;
}

void expect_drafts(Drafts const& result, std::vector<JobDraft> const& expected)
{
    // Leaves on a failed result, because *result below needs a value. gtest evaluates the streamed
    // message just when the check fails, so error() is not called on a success.
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(describe(*result), describe(expected));
    // The texts above show a difference; this catches one they could hide (a double's last digits).
    EXPECT_TRUE(*result == expected);
}

std::optional<JobDraft> only_draft(Drafts const& result)
{
    // ASSERT_ macros return void and cannot be used in a function that returns a value, so the
    // `if` below has to guard front() itself. With several drafts the size check fails, but the
    // first is still returned.
    EXPECT_TRUE(result) << result.error().message();
    if (!result || result->empty())
        return std::nullopt;
    EXPECT_EQ(result->size(), 1u);
    return result->front();
}

Drafts fetch_with_one_answer(std::string_view url, Answer answer, Fetch const& fetch,
    std::vector<kestrune_sources::http::Header> const& headers)
{
    auto fake = kestrune_sources::fakes::fake_http();
    fake.transport->on_get(url, std::move(answer));
    auto result = fetch(fake.http);
    // Read after the fetch has run. The result itself is returned unchecked, so the caller has to
    // judge it.
    auto requests = fake.transport->requests();
    EXPECT_EQ(requests.size(), 1u);
    // EXPECT_EQ does not stop on a wrong count, so requests[0] needs this guard when nothing was
    // sent.
    if (!requests.empty()) {
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].url, url);
        EXPECT_EQ(requests[0].headers, headers);
    }
    return result;
}

void expect_failures(
    std::string_view url, Fetch const& fetch, std::vector<Failure> const& failures, Prepare const& prepare)
{
    for (auto const& failure : failures) {
        SCOPED_TRACE(shown(failure.answer));
        auto fake = kestrune_sources::fakes::fake_http();
        // The default `prepare` is an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (prepare)
            prepare(*fake.transport);
        fake.transport->on_get(url, failure.answer);
        auto result = fetch(fake.http);
        // error() below needs a failed result, so a fetch that succeeds ends the loop and the
        // remaining failures are not tried.
        ASSERT_FALSE(result) << describe(*result);
        EXPECT_EQ(result.error(), failure.error);
        // Counts this URL alone, since a fetch with a `prepare` may send others first. Exactly one
        // also means that the failed request is not repeated.
        EXPECT_EQ(fake.transport->count("GET", url), 1u);
    }
}

void expect_undecodable(std::string_view url, Fetch const& fetch, std::vector<std::string> const& bodies)
{
    auto const undecodable = SourceError::transport(std::string(kestrune_sources::http::decode_error));
    std::vector<Failure> failures;
    for (auto const& body : bodies)
        failures.push_back({ Answer::json(body), undecodable });
    expect_failures(url, fetch, failures);
}

void expect_shared_failures(std::string_view url, Fetch const& fetch, Prepare const& prepare)
{
    // The error is expected to show the URL without its query: "…/acme?includeCompensation=true"
    // is cut to "…/acme". Without a '?', find gives npos and substr keeps the whole URL.
    auto shown_url = std::string(url.substr(0, url.find('?')));
    auto const undecodable = SourceError::transport(std::string(kestrune_sources::http::decode_error));
    // The HTML page and the bare JSON string expect the same error, so bad syntax and a wrong
    // shape are not told apart. A 302 must surface as an error instead of being followed.
    expect_failures(url, fetch,
        {
            { Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
            { Answer::status_only(429), SourceError::bad_status(429, "Too Many Requests") },
            { Answer::status_only(302), SourceError::bad_status(302, "redirect refused") },
            { Answer::json("<html>maintenance</html>"), undecodable },
            { Answer::json("\"jobs\""), undecodable },
            { Answer::failing(Stage::Sending, "connection refused"),
                SourceError::transport(
                    fmt::format("error sending request for url ({}): connection refused", shown_url)) },
        },
        prepare);
}

void expect_refused(FetchOf const& fetch, std::vector<Refusal> const& refusals)
{
    for (auto const& refusal : refusals) {
        SCOPED_TRACE(fmt::format("\"{}\"", refusal.value));
        auto fake = kestrune_sources::fakes::fake_http();
        auto result = fetch(fake.http, refusal.value);
        ASSERT_FALSE(result) << describe(*result);
        EXPECT_EQ(result.error(), refusal.error);
        // The refusal has to come before the network: a request sent and then failed would not
        // pass.
        EXPECT_TRUE(fake.transport->requests().empty());
    }
}

void expect_invalid_slugs(FetchOf const& fetch, std::vector<std::string_view> const& values)
{
    std::vector<Refusal> refusals;
    // Refusal holds a view and not a copy, so the text behind `values` must live until
    // expect_refused returns.
    for (auto value : values)
        refusals.push_back({ value, SourceError::invalid_slug(value) });
    expect_refused(fetch, refusals);
}

} // namespace board_answers
