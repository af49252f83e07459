#include <kestrune_sources/recruitee.hpp>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;
using Json = kestrune_core::json::Json;
using Stage = http::TransportFailure::Stage;

namespace {

constexpr std::string_view offers_url = "https://bunq.recruitee.com/api/offers/";

Timestamp at(std::string_view text)
{
    return *Timestamp::parse_rfc3339(text);
}

// The drafts of an answer holding `offers` (a JSON array text), fetched for the board "bunq".
Result<std::vector<JobDraft>> fetch_offers(std::string const& offers)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(offers_url, Answer::json(R"({"offers":)" + offers + "}"));
    return recruitee::fetch(fake.http, "bunq", "bunq B.V.");
}

} // namespace

TEST(Recruitee, FetchesTheEmployersOffersInOneRequest)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(
        offers_url, Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/recruitee/offers.json")));

    auto drafts = fetch(fake.http, "recruitee", "bunq", "bunq B.V.", {});

    ASSERT_TRUE(drafts) << drafts.error().message();
    auto requests = fake.transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].url, offers_url);
    EXPECT_EQ(requests[0].headers, (std::vector<http::Header> { { "Accept", "application/json" } }));

    // The draft and the sample offer are dropped.
    std::vector<JobDraft> const expected = {
        {
            .url = "https://bunq.recruitee.com/o/senior-backend-engineer?source=feed",
            .source = "recruitee",
            .board = "bunq",
            .external_id = "1184204",
            .company = "bunq B.V.",
            .title = "Senior Backend Engineer",
            .location = "Amsterdam \u00b7 Remote",
            .remote = true,
            .employment_type = "fulltime permanent",
            .department = "Engineering",
            .description
            = "Build the bank of the free.\n\n\u2022 Go\n\u2022 Kotlin\n\nFive years of & backend work.",
            .salary = Salary { 70000.0, 95000.5, "EUR", "year" },
            .posted_at = at("2024-05-01T09:30:00Z"),
        },
        {
            .url = "https://bunq.recruitee.com/o/data-analyst",
            .source = "recruitee",
            .board = "bunq",
            .external_id = "-3",
            .company = "bunq B.V.",
            .title = "Data Analyst",
            .location = "",
            .remote = false,
            .employment_type = std::nullopt,
            .department = std::nullopt,
            .description = "",
            .salary = std::nullopt,
            .posted_at = std::nullopt,
        },
    };
    EXPECT_EQ(*drafts, expected);
}

// Each case is one offer: a published offer with the keys of `base`, changed by `patch` (a null there
// is sent as null) and without the keys of `removed`. `expect` turns the draft of the base offer into
// the one expected; without it the offer is dropped.
TEST(Recruitee, MapsEachOffer)
{
    Json const base = {
        { "id", 7 },
        { "title", "Backend Engineer" },
        { "location", "Berlin" },
        { "careers_url", "https://bunq.recruitee.com/o/backend-engineer" },
        { "status", "published" },
    };
    JobDraft const base_draft {
        .url = "https://bunq.recruitee.com/o/backend-engineer",
        .source = "recruitee",
        .board = "bunq",
        .external_id = "7",
        .company = "bunq B.V.",
        .title = "Backend Engineer",
        .location = "Berlin",
        .remote = false,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = std::nullopt,
    };
    struct Case {
        std::string_view name;
        Json patch;
        std::vector<std::string> removed;
        std::function<void(JobDraft&)> expect;
    };
    auto const same = [](JobDraft&) {};
    Case const cases[] = {
        { "published stays", Json::object(), {}, same },
        { "another status drops", { { "status", "closed" } }, {}, nullptr },
        { "the status word is compared exactly", { { "status", "Published" } }, {}, nullptr },
        { "no status passes", Json::object(), { "status" }, same },
        { "a null status passes", { { "status", nullptr } }, {}, same },
        { "(sample) in any case drops", { { "title", "Engineer (SAMPLE) role" } }, {}, nullptr },
        { "a title starting with Sample stays", { { "title", "Sample Analyst" } }, {},
            [](JobDraft& d) { d.title = "Sample Analyst"; } },
        { "(Sample role) stays", { { "title", "Analyst (Sample role)" } }, {},
            [](JobDraft& d) { d.title = "Analyst (Sample role)"; } },
        { "a blank title drops", { { "title", "   " } }, {}, nullptr },
        { "no title drops", Json::object(), { "title" }, nullptr },
        { "a title keeps its spaces", { { "title", "  Engineer " } }, {},
            [](JobDraft& d) { d.title = "  Engineer "; } },
        { "an http page drops", { { "careers_url", "http://bunq.recruitee.com/o/x" } }, {}, nullptr },
        { "a capitalised scheme drops", { { "careers_url", "HTTPS://bunq.recruitee.com/o/x" } }, {},
            nullptr },
        { "no page drops", Json::object(), { "careers_url" }, nullptr },
        { "remote without a location", { { "remote", true } }, { "location" },
            [](JobDraft& d) {
                d.location = "Remote";
                d.remote = true;
            } },
        { "remote with a place", { { "remote", true } }, {},
            [](JobDraft& d) {
                d.location = "Berlin \u00b7 Remote";
                d.remote = true;
            } },
        { "remote with a remote word already", { { "remote", true }, { "location", "Anywhere in the EU" } },
            {},
            [](JobDraft& d) {
                d.location = "Anywhere in the EU";
                d.remote = true;
            } },
        { "remote words without the flag", { { "remote", false }, { "location", "Work from home, Spain" } },
            {},
            [](JobDraft& d) {
                d.location = "Work from home, Spain";
                d.remote = true;
            } },
        { "no id", Json::object(), { "id" }, [](JobDraft& d) { d.external_id = std::nullopt; } },
        { "requirements alone", { { "requirements", "<p>Rust</p>" } }, {},
            [](JobDraft& d) { d.description = "Rust"; } },
        { "a description without text is left out",
            { { "description", "<div> </div>" }, { "requirements", "<p>Rust</p>" } }, {},
            [](JobDraft& d) { d.description = "Rust"; } },
        { "description, then requirements", { { "description", "Build" }, { "requirements", "Rust" } }, {},
            [](JobDraft& d) { d.description = "Build\n\nRust"; } },
        { "underscores become spaces", { { "employment_type_code", "full_time" } }, {},
            [](JobDraft& d) { d.employment_type = "full time"; } },
        { "the code keeps its capitals", { { "employment_type_code", "FULL_TIME" } }, {},
            [](JobDraft& d) { d.employment_type = "FULL TIME"; } },
        { "an empty code stays empty", { { "employment_type_code", "" } }, {},
            [](JobDraft& d) { d.employment_type = ""; } },
        { "the department is copied", { { "department", " Ops " } }, {},
            [](JobDraft& d) { d.department = " Ops "; } },
        { "a number and a text bound", { { "salary", { { "min", 50000 }, { "max", "60000" } } } }, {},
            [](JobDraft& d) {
                d.salary = Salary { 50000.0, 60000.0, std::nullopt, std::nullopt };
            } },
        { "an unreadable bound is none",
            { { "salary",
                { { "min", "50,000" }, { "max", 1e3 }, { "currency", "eur" }, { "period", "Monthly" } } } },
            {},
            [](JobDraft& d) {
                d.salary = Salary { std::nullopt, 1000.0, "eur", "Monthly" };
            } },
        { "no readable bound gives no salary",
            { { "salary",
                { { "min", " 5" }, { "max", nullptr }, { "currency", "EUR" }, { "period", "year" } } } },
            {}, same },
        { "an infinite bound is no bound", { { "salary", { { "min", "inf" }, { "max", "1e999" } } } }, {},
            same },
        { "a date", { { "published_at", "2024-05-01T09:00:00+02:00" } }, {},
            [](JobDraft& d) { d.posted_at = at("2024-05-01T07:00:00Z"); } },
        { "an unreadable date", { { "published_at", "yesterday" } }, {}, same },
    };
    for (auto const& c : cases) {
        auto offer = base;
        offer.update(c.patch);
        for (auto const& key : c.removed)
            offer.erase(key);
        auto drafts = fetch_offers("[" + offer.dump() + "]");
        ASSERT_TRUE(drafts) << c.name << ": " << drafts.error().message();
        if (!c.expect) {
            EXPECT_TRUE(drafts->empty()) << c.name;
            continue;
        }
        auto expected = base_draft;
        c.expect(expected);
        ASSERT_EQ(drafts->size(), 1u) << c.name;
        EXPECT_EQ(drafts->front(), expected) << c.name;
    }
}

TEST(Recruitee, OneMalformedOfferFailsTheBoard)
{
    struct Case {
        std::string_view name;
        std::string body;
    };
    auto const offer = [](std::string_view members) {
        return std::string(R"({"offers":[{"title":"A","careers_url":"https://bunq.recruitee.com/o/a"},{)")
            + std::string(members) + "}]}";
    };
    Case const cases[] = {
        { "remote null", offer(R"("remote":null)") },
        { "id as text", offer(R"("id":"7")") },
        { "a fractional id", offer(R"("id":7.5)") },
        { "salary as text", offer(R"("salary":"50000")") },
        { "salary as a number", offer(R"("salary":50000)") },
        { "a number for a text", offer(R"("title":5)") },
        { "a key given twice", offer(R"("title":"A","title":"B")") },
        { "a salary key given twice", offer(R"("salary":{"currency":"EUR","currency":"USD"})") },
        { "offers null", R"({"offers":null})" },
        { "not JSON", "<html>Service unavailable</html>" },
        { "trailing text", R"({"offers":[]} x)" },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(offers_url, Answer::json(c.body));
        auto drafts = recruitee::fetch(fake.http, "bunq", "bunq B.V.");
        ASSERT_FALSE(drafts) << c.name;
        EXPECT_EQ(drafts.error(), SourceError::transport(std::string(http::decode_error))) << c.name;
    }
}

TEST(Recruitee, AnAnswerWithoutOffersIsEmpty)
{
    for (std::string body : { "{}", R"({"offers":[]})", R"({"offers":[{"status":"draft"}],"meta":{}})" }) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(offers_url, Answer::json(body));
        auto drafts = recruitee::fetch(fake.http, "bunq", "bunq B.V.");
        ASSERT_TRUE(drafts) << body;
        EXPECT_TRUE(drafts->empty()) << body;
    }
}

TEST(Recruitee, ChecksTheSlugBeforeAnyRequest)
{
    struct Case {
        std::string_view slug;
        SourceError error;
    };
    Case const cases[] = {
        { "bunq.nl", SourceError::invalid_slug("bunq.nl") },
        { "a..b", SourceError::invalid_slug("a..b") },
        { "", SourceError::invalid_slug("") },
        { "bunq/x", SourceError::invalid_slug("bunq/x") },
        // Allowed by the slug rule, but no host label.
        { "bunq_nl", SourceError::untrusted_host("bunq_nl.recruitee.com") },
        { "-bunq", SourceError::untrusted_host("-bunq.recruitee.com") },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        auto drafts = recruitee::fetch(fake.http, c.slug, "bunq B.V.");
        ASSERT_FALSE(drafts) << c.slug;
        EXPECT_EQ(drafts.error(), c.error) << c.slug;
        EXPECT_TRUE(fake.transport->requests().empty()) << c.slug;
    }
}

TEST(Recruitee, ASlugInCapitalsIsSentAndKeptOnTheDrafts)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(offers_url,
        Answer::json(R"({"offers":[{"title":"A","careers_url":"https://bunq.recruitee.com/o/a"}]})"));
    auto drafts = recruitee::fetch(fake.http, "Bunq", "bunq B.V.");
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 1u);
    EXPECT_EQ(drafts->front().board, "Bunq");
    EXPECT_EQ(fake.transport->count("GET", offers_url), 1u);
}

TEST(Recruitee, AFailedRequestFailsTheBoard)
{
    struct Case {
        Answer answer;
        SourceError error;
    };
    Case const cases[] = {
        { Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
        { Answer::status_only(301), SourceError::bad_status(301, "redirect refused") },
        { Answer::failing(Stage::Sending, "connection refused"),
            SourceError::transport("error sending request for url (https://bunq.recruitee.com/api/offers/): "
                                   "connection refused") },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(offers_url, c.answer);
        auto drafts = recruitee::fetch(fake.http, "bunq", "bunq B.V.");
        ASSERT_FALSE(drafts);
        EXPECT_EQ(drafts.error(), c.error);
    }
}

TEST(Recruitee, ReadsSalaryBounds)
{
    struct Case {
        std::optional<Json> value;
        std::optional<double> number;
    };
    Case const cases[] = {
        { Json(50000), 50000.0 },
        { Json(-2), -2.0 },
        { Json(1.5), 1.5 },
        { Json(std::uint64_t(18446744073709551615u)), 18446744073709551615.0 },
        { Json("60000"), 60000.0 },
        { Json("+60000.25"), 60000.25 },
        { Json("-5"), -5.0 },
        { Json("1e3"), 1000.0 },
        { Json("1E+3"), 1000.0 },
        { Json("2.5e-1"), 0.25 },
        { Json(".5"), 0.5 },
        { Json("5."), 5.0 },
        { Json("007"), 7.0 },
        // Below the double range reads as zero; beyond it, and the words for what is not finite, as
        // nothing.
        { Json("1e-400"), 0.0 },
        { Json("1e999"), std::nullopt },
        { Json("-1e999"), std::nullopt },
        { Json("123456789e99999999999999999999"), std::nullopt },
        { Json("inf"), std::nullopt },
        { Json("-Infinity"), std::nullopt },
        { Json("NaN"), std::nullopt },
        { Json(""), std::nullopt },
        { Json(" 5"), std::nullopt },
        { Json("5 "), std::nullopt },
        { Json("50,000"), std::nullopt },
        { Json("50_000"), std::nullopt },
        { Json("\u20ac50000"), std::nullopt },
        { Json("."), std::nullopt },
        { Json("+"), std::nullopt },
        { Json("e5"), std::nullopt },
        { Json("1e"), std::nullopt },
        { Json("1e+"), std::nullopt },
        { Json("0x10"), std::nullopt },
        { Json("infinityx"), std::nullopt },
        { Json("nan(1)"), std::nullopt },
        { Json(nullptr), std::nullopt },
        { Json(true), std::nullopt },
        { Json::array({ 1 }), std::nullopt },
        { Json::object({ { "amount", 1 } }), std::nullopt },
        { std::nullopt, std::nullopt },
    };
    for (auto const& c : cases) {
        auto shown = c.value ? c.value->dump() : "absent";
        auto number = recruitee::num(c.value);
        EXPECT_EQ(number, c.number) << shown;
        if (number) {
            EXPECT_TRUE(std::isfinite(*number)) << shown;
        }
    }
}
