// Every job source's answer decoding and mapping on arbitrary bodies. The first byte picks the source
// (and the description fetch of the two sources that have one); the rest is the body of every answer,
// served by a fake transport behind the real `Http`, so admission, paging, decoding and mapping are
// the production code. Whatever the body, a fetch fails cleanly or gives drafts the store can keep.

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/http.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include <kestrune_core/unicode.hpp>

using namespace kestrune_sources;

namespace {

// Answers every request with status 200 and the same body.
class AnswerEverything final : public http::Transport {
public:
    explicit AnswerEverything(std::string body)
        : m_body(std::move(body))
    { }

    tl::expected<http::Response, http::TransportFailure> perform(http::Request const&) override
    {
        return http::Response { 200, {}, m_body };
    }

private:
    std::string m_body;
};

struct Board {
    std::string_view provider;
    std::string_view value;
};

constexpr Board boards[] = {
    { "greenhouse", "acme" },
    { "lever", "acme" },
    { "lever_eu", "acme" },
    { "ashby", "acme" },
    { "workday", "acme.wd5.External" },
    { "smartrecruiters", "acme" },
    { "workable", "acme" },
    { "recruitee", "acme" },
    { "personio", "acme" },
    { "teamtailor", "acme" },
    { "remotive", "data engineer" },
    { "himalayas", "product designer" },
    { "remoteok", "data engineer" },
    { "hackernews", "rust" },
    { "adzuna", "gb:backend engineer @ London" },
    { "arbeitsagentur", "Softwareentwickler @ Berlin" },
    { "platsbanken", "utvecklare @ Lund" },
    { "jobnet", "udvikler @ Aarhus" },
};

constexpr std::size_t board_count = sizeof boards / sizeof boards[0];

void check(JobDraft const& draft)
{
    // Every text a draft carries is stored and shown: it must be valid UTF-8, and its time stamp must
    // be one the store can write.
    for (auto const* text : { &draft.url, &draft.title, &draft.company, &draft.location, &draft.description })
        if (!kestrune_core::unicode::is_valid_utf8(*text))
            std::abort();
    if (draft.posted_at && !draft.posted_at->in_rfc3339_range())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    auto choice = static_cast<std::size_t>(data[0]) % (board_count + 2);
    std::string body(reinterpret_cast<char const*>(data + 1), size - 1);
    Http http { std::chrono::nanoseconds(0), std::make_shared<AnswerEverything>(std::move(body)) };

    if (choice == board_count) {
        (void)fetch_description(http, "workday", "acme.wd5.External",
            "https://acme.wd5.myworkdayjobs.com/External/job/Berlin/Engineer_R-1");
        return 0;
    }
    if (choice == board_count + 1) {
        (void)fetch_description(
            http, "smartrecruiters", "acme", "https://jobs.smartrecruiters.com/acme/A1B2-senior-engineer");
        return 0;
    }
    Keys keys { KeyPair { "app-id", "app-key" } };
    auto drafts = fetch(http, boards[choice].provider, boards[choice].value, "Acme", keys);
    if (drafts)
        for (auto const& draft : *drafts)
            check(draft);
    return 0;
}
