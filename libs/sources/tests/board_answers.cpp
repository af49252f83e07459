#include "board_answers.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace board_answers {

using kestrune_sources::SourceError;
using kestrune_sources::fakes::Answer;
using Stage = kestrune_sources::http::TransportFailure::Stage;

namespace {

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

} // namespace

std::string describe(JobDraft const& draft)
{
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
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(describe(*result), describe(expected));
    // The texts above show a difference; this catches one they could hide (a double's last digits).
    EXPECT_TRUE(*result == expected);
}

void expect_shared_failures(std::string_view url,
    std::function<Drafts(kestrune_sources::Http const&)> const& fetch,
    std::function<void(kestrune_sources::fakes::FakeTransport&)> const& prepare)
{
    auto shown_url = std::string(url.substr(0, url.find('?')));
    struct Case {
        std::string_view label;
        Answer answer;
        SourceError error;
    };
    Case const cases[] = {
        { "not found", Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
        { "too many requests", Answer::status_only(429), SourceError::bad_status(429, "Too Many Requests") },
        { "redirect", Answer::status_only(302), SourceError::bad_status(302, "redirect refused") },
        { "not JSON", Answer::json("<html>maintenance</html>"),
            SourceError::transport(std::string(kestrune_sources::http::decode_error)) },
        { "a JSON text", Answer::json("\"jobs\""),
            SourceError::transport(std::string(kestrune_sources::http::decode_error)) },
        { "connection refused", Answer::failing(Stage::Sending, "connection refused"),
            SourceError::transport(
                fmt::format("error sending request for url ({}): connection refused", shown_url)) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.label);
        auto fake = kestrune_sources::fakes::fake_http();
        if (prepare)
            prepare(*fake.transport);
        fake.transport->on_get(url, c.answer);
        auto result = fetch(fake.http);
        ASSERT_FALSE(result) << describe(*result);
        EXPECT_EQ(result.error(), c.error);
        EXPECT_EQ(fake.transport->count("GET", url), 1u);
    }
}

} // namespace board_answers
