/*
 * Tests a source that reads an employer's offers in one request to a host named after the board's
 * slug. `fetch_offers` wraps an array of offers into an answer and runs it through `fetch_board`,
 * so the mapping cases pass through decoding as well. Offers that are well formed but unwanted are
 * left out one by one, whereas a single malformed offer fails the board. Salary bounds are also
 * tested directly through `recruitee::num`, which accepts numbers and numeric texts.
 */
#include <kestrune_sources/recruitee.hpp>

#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using board_answers::expect_drafts;
using fakes::Answer;
using kestrune_core::Timestamp;
using Json = kestrune_core::json::Json;
using Stage = http::TransportFailure::Stage;

namespace {

// The slug is the first label of the host, which is why slugs are checked both as slugs and as
// part of a host name.
constexpr std::string_view offers_url = "https://bunq.recruitee.com/api/offers/";

// Dereferences the parse result unchecked, so `text` must be a valid RFC 3339 time.
Timestamp at(std::string_view text)
{
    return *Timestamp::parse_rfc3339(text);
}

// The board "bunq", over `http`.
Result<std::vector<JobDraft>> fetch_board(Http const& http)
{
    return recruitee::fetch(http, "bunq", "bunq B.V.");
}

// The drafts of an answer holding `offers` (a JSON array text), fetched for the board "bunq".
Result<std::vector<JobDraft>> fetch_offers(std::string const& offers)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(offers_url, Answer::json(R"({"offers":)" + offers + "}"));
    return fetch_board(fake.http);
}

} // namespace

TEST(Recruitee, FetchesTheEmployersOffersInOneRequest)
{
    // Goes through the general `fetch` with the provider's id. The configured company name ends up
    // on the drafts here, and the second one shows that a negative id is kept as text.
    auto drafts = board_answers::fetch_with_one_answer(offers_url,
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/recruitee/offers.json")),
        [](Http const& http) { return fetch(http, "recruitee", "bunq", "bunq B.V.", {}); });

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
    expect_drafts(drafts, expected);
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
    // The draft of the unchanged base offer. Cases list their differences from it, so a change to
    // `base` has to be made here too.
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
        // Empty means that no draft is expected, which makes it different from a function that
        // changes nothing.
        std::function<void(JobDraft&)> expect;
    };
    // For cases that must give the base draft unchanged; a `nullptr` in its place would expect the
    // offer to be dropped.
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
                // With no place to put before it, the word stands alone without the middle dot.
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
                // "Anywhere" already says remote, so nothing is appended to the place.
                d.location = "Anywhere in the EU";
                d.remote = true;
            } },
        { "remote words without the flag", { { "remote", false }, { "location", "Work from home, Spain" } },
            {},
            [](JobDraft& d) {
                // The place text alone is enough to make an offer remote, even against an explicit
                // false flag.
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
                // A number and a numeric text are both read as bounds. Currency and period have no
                // default and stay empty.
                d.salary = Salary { 50000.0, 60000.0, std::nullopt, std::nullopt };
            } },
        { "an unreadable bound is none",
            { { "salary",
                { { "min", "50,000" }, { "max", 1e3 }, { "currency", "eur" }, { "period", "Monthly" } } } },
            {},
            [](JobDraft& d) {
                // The comma makes "50,000" unreadable, but the other bound, 1e3 read as 1000, is
                // enough to keep the salary. Currency and period are copied as written, without
                // changing their case.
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
        // Names the case in failures reported from within `expect_drafts`.
        SCOPED_TRACE(c.name);
        // A copy, so that one case's changes do not carry over to the next.
        auto offer = base;
        // Patching replaces values, including with null, while erasing takes the key away. Keeping
        // the two steps apart lets the table test a null status and a missing one separately.
        offer.update(c.patch);
        for (auto const& key : c.removed)
            offer.erase(key);
        std::vector<JobDraft> expected;
        // Without `expect` the list stays empty: a dropped offer must give a successful answer
        // with no drafts, not an error.
        if (c.expect) {
            expected.push_back(base_draft);
            c.expect(expected.back());
        }
        expect_drafts(fetch_offers("[" + offer.dump() + "]"), expected);
    }
}

// A wrong type is handled more strictly than an unwanted value: the offers dropped in
// MapsEachOffer leave the rest of the answer usable, while these cases yield an error.
TEST(Recruitee, OneMalformedOfferFailsTheBoard)
{
    struct Case {
        std::string_view name;
        std::string body;
    };
    // Builds an answer whose first offer is good and whose second holds just `members`, given as
    // JSON without the braces. The good offer shows that nothing is returned from an answer that
    // is bad further on.
    auto const offer = [](std::string_view members) {
        return std::string(R"({"offers":[{"title":"A","careers_url":"https://bunq.recruitee.com/o/a"},{)")
            + std::string(members) + "}]}";
    };
    // Null is refused for `remote`, though a null status passes. A repeated key is an error, also
    // inside `salary`, instead of one value replacing the other. Text after a complete JSON value
    // makes the whole body undecodable.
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
        SCOPED_TRACE(c.name);
        board_answers::expect_undecodable(offers_url, fetch_board, { c.body });
    }
}

TEST(Recruitee, AnAnswerWithoutOffersIsEmpty)
{
    // The last body holds an offer without title or page, which is dropped for lacking them and
    // for its status, and a `meta` member that is ignored.
    for (std::string body : { "{}", R"({"offers":[]})", R"({"offers":[{"status":"draft"}],"meta":{}})" }) {
        SCOPED_TRACE(body);
        expect_drafts(board_answers::fetch_with_one_answer(offers_url, Answer::json(body), fetch_board), {});
    }
}

TEST(Recruitee, ChecksTheSlugBeforeAnyRequest)
{
    // The slug goes into the host name, so a slash would change where the request goes: "bunq/x"
    // would make "bunq" the host and push the rest into the path. The slug rule comes first, and
    // the host built from an accepted slug is then checked with an error of its own.
    board_answers::expect_refused(
        [](Http const& http, std::string_view slug) { return recruitee::fetch(http, slug, "bunq B.V."); },
        {
            { "bunq.nl", SourceError::invalid_slug("bunq.nl") },
            { "a..b", SourceError::invalid_slug("a..b") },
            { "", SourceError::invalid_slug("") },
            { "bunq/x", SourceError::invalid_slug("bunq/x") },
            // Allowed by the slug rule, but no host label.
            { "bunq_nl", SourceError::untrusted_host("bunq_nl.recruitee.com") },
            { "-bunq", SourceError::untrusted_host("-bunq.recruitee.com") },
        });
}

TEST(Recruitee, ASlugInCapitalsIsSentAndKeptOnTheDrafts)
{
    auto fake = fakes::fake_http();
    // The answer is registered under the lower-case address although the slug is "Bunq": host
    // names ignore case, so the request uses the lower-case form while the draft keeps the board
    // as configured.
    fake.transport->on_get(offers_url,
        Answer::json(R"({"offers":[{"title":"A","careers_url":"https://bunq.recruitee.com/o/a"}]})"));
    auto drafts = recruitee::fetch(fake.http, "Bunq", "bunq B.V.");
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 1u);
    EXPECT_EQ(drafts->front().board, "Bunq");
    // Confirms that one request went out and that it used the lower-case address.
    EXPECT_EQ(fake.transport->count("GET", offers_url), 1u);
}

TEST(Recruitee, AFailedRequestFailsTheBoard)
{
    // A redirect is reported as a bad status, not followed. A failure while sending becomes a
    // transport error that names the address before the cause.
    board_answers::expect_failures(offers_url, fetch_board,
        {
            { Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
            { Answer::status_only(301), SourceError::bad_status(301, "redirect refused") },
            { Answer::failing(Stage::Sending, "connection refused"),
                SourceError::transport(
                    "error sending request for url (https://bunq.recruitee.com/api/offers/): "
                    "connection refused") },
        });
}

// A text must be a plain decimal number from start to end: an optional sign, at least one digit
// before or after the point, and an exponent that has digits if it is there. Spaces, separators,
// currency signs and hexadecimal make it unreadable.
TEST(Recruitee, ReadsSalaryBounds)
{
    struct Case {
        // `std::nullopt` stands for a missing member and `Json(nullptr)` for an explicit null;
        // both read as no number.
        std::optional<Json> value;
        std::optional<double> number;
    };
    // 18446744073709551615 is the largest unsigned 64-bit value and has no exact double. Both
    // sides round to 2^64, so they still compare equal. The exponent of 99999999999999999999 does
    // not fit a 64-bit integer itself and must give nothing rather than wrap around.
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
        // An absent value has nothing to dump, so it gets a word of its own in the failure text.
        auto shown = c.value ? c.value->dump() : "absent";
        auto number = recruitee::num(c.value);
        // Two empty optionals compare equal, so this line also covers the unreadable values.
        // Numbers are compared without tolerance, which works because expected fractions such as
        // 0.25 have an exact binary form.
        EXPECT_EQ(number, c.number) << shown;
        if (number) {
            EXPECT_TRUE(std::isfinite(*number)) << shown;
        }
    }
}
