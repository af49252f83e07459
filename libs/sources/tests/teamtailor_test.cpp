/*
 * Checks how a Teamtailor job feed becomes drafts, at two levels: fetch against a fake transport
 * that answers the feed's address, and parse on small strings with no HTTP at all. The fetch tests
 * cover the request, its failures and bodies that are no feed, while the parse tests run tables of
 * single items through the field mapping. The last test goes the other way, from a careers-page
 * link to a slug and from that slug back to the feed address. Fragment helpers supply the elements
 * an item must have, so a case spells out only what it is about.
 */
#include <kestrune_sources/teamtailor.hpp>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/boards.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using kestrune_core::Timestamp;

namespace {

// Answers are registered under this address, so the tests that use it also pin how the URL is
// built from the slug "acme".
constexpr std::string_view feed_of_acme = "https://acme.teamtailor.com/jobs.rss";

// One feed item from its inner elements.
std::string item(std::string_view elements)
{
    // Link and title are filled in because an item lacking either is left out of the result. A
    // case about a missing or odd link or title has to write its item by hand.
    return "<item><link>https://acme.teamtailor.com/jobs/9</link><title>Designer</title>"
        + std::string(elements) + "</item>";
}

std::string location(std::string_view name)
{
    // The name goes in unescaped, so it must not contain markup. Results can be concatenated to
    // give one item several places.
    return "<tt:location><tt:name>" + std::string(name) + "</tt:name></tt:location>";
}

} // namespace

TEST(Teamtailor, FetchesTheFeedOfTheSlugAndMapsItsItems)
{
    // This call goes through the general fetch with the source's name, so choosing the source by
    // name is tested too. The later tests call teamtailor::fetch directly.
    auto drafts = board_answers::fetch_with_one_answer(
        feed_of_acme, Answer::text(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/teamtailor/jobs.rss")),
        [](Http const& http) { return fetch(http, "teamtailor", "acme", "Acme AB", {}); },
        board_answers::feed_accept);
    ASSERT_TRUE(drafts) << drafts.error().message();
    ASSERT_EQ(drafts->size(), 2u);

    auto const& first = (*drafts)[0];
    // Comparing the whole draft also pins the fields that must stay unset, such as salary and
    // employment type. The remote status shows up twice: as the last part of the location and as
    // the flag.
    EXPECT_EQ(first,
        (JobDraft {
            .url = "https://acme.teamtailor.com/jobs/1-backend-engineer",
            .source = "teamtailor",
            .board = "acme",
            .external_id = "3f1c0a2e-1",
            .company = "Acme AB",
            .title = "Backend Engineer & SRE",
            .location = "Stockholm \u00B7 Gothenburg \u00B7 Remote",
            .remote = true,
            .employment_type = std::nullopt,
            .department = "Engineering",
            .description = "Join us & build things.\n\n\u2022 Rust\n\u2022 Postgres",
            .salary = std::nullopt,
            .posted_at = Timestamp::parse_rfc3339("2024-05-06T08:00:00Z").value(),
        }));

    auto const& second = (*drafts)[1];
    // Values the item does not give become nullopt, except the description, which is an empty
    // string. "Hybrid" appears in the location text but does not count as remote.
    EXPECT_EQ(second.url, "https://acme.teamtailor.com/jobs/5-office-manager");
    EXPECT_EQ(second.location, "Hybrid");
    EXPECT_FALSE(second.remote);
    EXPECT_EQ(second.external_id, std::nullopt);
    EXPECT_EQ(second.department, std::nullopt);
    EXPECT_EQ(second.description, "");
    EXPECT_EQ(second.posted_at, std::nullopt);
}

TEST(Teamtailor, RefusesSlugsThatAreNoHostLabelWithoutARequest)
{
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view slug) { return teamtailor::fetch(http, slug, "Acme"); },
        { "acme.x", "", "acme/x", "acme..x", "ac me" });
}

TEST(Teamtailor, FailedRequestsFailTheBoard)
{
    // A redirect counts as a failure and is not followed, hence its own wording in place of a
    // status phrase. A transport failure names the requested address in its message.
    board_answers::expect_failures(feed_of_acme,
        [](Http const& http) { return teamtailor::fetch(http, "acme", "Acme"); },
        {
            { Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
            { Answer::status_only(301), SourceError::bad_status(301, "redirect refused") },
            { Answer::failing(http::TransportFailure::Stage::Sending, "connection refused"),
                SourceError::transport("error sending request for url "
                                       "(https://acme.teamtailor.com/jobs.rss): connection refused") },
        });
}

// Only a whole "rss" element is a feed: a body without one fails the board with the decoding error, so
// a broken answer never passes for an empty board. Inside a feed, markup that cannot be read only hides
// items, and bytes that are not UTF-8 are read with replacement characters.
TEST(Teamtailor, ABodyWithoutTheFeedFailsTheBoard)
{
    auto fake = fakes::fake_http();
    // The last body holds a complete item but lacks the closing rss tag. It must fail rather than
    // yield one draft, because a truncated feed would otherwise look like a board with fewer jobs.
    for (std::string body : { std::string("<!DOCTYPE html><html><body><h1>Oops</h1></body></html>"),
             std::string(), std::string("{\"jobs\":[]}"),
             std::string("<rss version=\"2.0\"><channel>").append(item("")) /* cut off before its end */ }) {
        fake.transport->on_get(feed_of_acme, Answer::text(body));
        auto page = teamtailor::fetch(fake.http, "acme", "Acme");
        ASSERT_FALSE(page) << body;
        EXPECT_EQ(page.error().message(), "error decoding response body") << body;
    }

    // The counterpart to the bodies above: a complete rss element without items is a success with
    // zero drafts.
    fake.transport->on_get(feed_of_acme, Answer::text("<rss version=\"2.0\"><channel></channel></rss>"));
    auto empty = teamtailor::fetch(fake.http, "acme", "Acme");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());

    // Unclosed and empty elements end the scan rather than stall it.
    for (std::string_view feed : { "", "<item>", "<item", "<item/>",
             "<item><link>https://acme.teamtailor.com/jobs/1</link><title>T</title>", "<items><item></items>",
             "<></>" })
        EXPECT_TRUE(teamtailor::parse(feed, "acme", "Acme").empty()) << feed;

    // The literal is split after \xff because a hex escape swallows every hex digit that follows,
    // and "D" is one.
    fake.transport->on_get(feed_of_acme,
        Answer::text(std::string("<rss><channel>")
            + item("<tt:department>R\xff"
                   "D</tt:department>")
            + "</channel></rss>"));
    auto drafts = teamtailor::fetch(fake.http, "acme", "Acme");
    ASSERT_TRUE(drafts);
    ASSERT_EQ(drafts->size(), 1u);
    EXPECT_EQ((*drafts)[0].department, "R\uFFFDD");
}

// Bare items are enough here, since the demand for a whole rss element is made by fetch and not by
// parse.
TEST(Teamtailor, MapsEachItem)
{
    struct Case {
        std::string_view name;
        std::string feed;
        // An empty string is not the same as none: the item is kept and its location is blank.
        std::optional<std::string> location; // none: the item is left out
        bool remote = false;
    };
    Case const cases[] = {
        { "remote status fully", item("<remoteStatus>fully</remoteStatus>"), "Remote", true },
        { "remote status in capitals", item("<remoteStatus>FULLY</remoteStatus>"), "Remote", true },
        { "temporarily remote", item("<remoteStatus>temporary</remoteStatus>"), "Remote", true },
        { "hybrid", item(location("Malm\u00F6") + "<remoteStatus>Hybrid</remoteStatus>"),
            "Malm\u00F6 \u00B7 Hybrid", false },
        { "not remote", item(location("Malm\u00F6") + "<remoteStatus>none</remoteStatus>"), "Malm\u00F6",
            false },
        { "another word", item("<remoteStatus>sometimes</remoteStatus>"), "", false },
        { "no remote status", item(""), "", false },
        { "a place named Remote", item(location("Remote") + "<remoteStatus>fully</remoteStatus>"),
            "Remote \u00B7 Remote", true },
        { "repeats only next to each other are dropped",
            item(location("Oslo") + location("Oslo") + location("Bergen") + location("Oslo")),
            "Oslo \u00B7 Bergen \u00B7 Oslo", false },
        { "locations without a name",
            item(std::string("<tt:location><tt:city>Oslo</tt:city></tt:location>").append(location(" "))
                + location("Bergen")),
            "Bergen", false },
        { "an http link",
            "<item><link>http://acme.teamtailor.com/jobs/9</link><title>Designer</title></item>",
            std::nullopt },
        { "an upper-case scheme",
            "<item><link>HTTPS://acme.teamtailor.com/jobs/9</link><title>Designer</title></item>",
            std::nullopt },
        { "no link", "<item><title>Designer</title></item>", std::nullopt },
        { "an empty title",
            "<item><link>https://acme.teamtailor.com/jobs/9</link><title><![CDATA[ ]]></title></item>",
            std::nullopt },
        { "no title", "<item><link>https://acme.teamtailor.com/jobs/9</link></item>", std::nullopt },
    };
    for (auto const& c : cases) {
        auto drafts = teamtailor::parse(c.feed, "acme", "Acme");
        if (!c.location) {
            EXPECT_TRUE(drafts.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(drafts.size(), 1u) << c.name;
        EXPECT_EQ(drafts[0].location, *c.location) << c.name;
        EXPECT_EQ(drafts[0].remote, c.remote) << c.name;
        EXPECT_EQ(drafts[0].title, "Designer") << c.name;
    }
}

TEST(Teamtailor, ReadsTheFieldsOfAnItem)
{
    // A blank guid, an unreadable date and an empty department each give nullopt without costing
    // the item. The description is escaped twice: the first decoding yields a paragraph holding
    // "Hello &amp; welcome", and cleaning that as HTML yields "Hello & welcome".
    auto drafts = teamtailor::parse(
        item("<guid>  </guid><description>&lt;p&gt;Hello &amp;amp; welcome&lt;/p&gt;</description>"
             "<pubDate>someday</pubDate><tt:department></tt:department>"),
        "acme", "Acme");
    ASSERT_EQ(drafts.size(), 1u);
    EXPECT_EQ(drafts[0].external_id, std::nullopt);
    EXPECT_EQ(drafts[0].department, std::nullopt);
    EXPECT_EQ(drafts[0].posted_at, std::nullopt);
    EXPECT_EQ(drafts[0].description, "Hello & welcome");
}

// A careers-page link names the board whose feed lies on the same host.
TEST(Teamtailor, IsDetectedFromACareersPageLink)
{
    struct Case {
        std::string_view link;
        std::optional<std::string_view> slug;
    };
    // Exactly one label may stand before teamtailor.com, and "www" is not a board. So "a.b" has
    // one label too many, and "acmeteamtailor.com" lacks the separating dot. The slug comes out in
    // lower case whatever the link used.
    Case const cases[] = {
        { "https://acme.teamtailor.com/jobs/123-designer", "acme" },
        { "https://ACME.teamtailor.com", "acme" },
        { "https://www.teamtailor.com/jobs", std::nullopt },
        { "https://teamtailor.com/jobs", std::nullopt },
        { "https://a.b.teamtailor.com/jobs", std::nullopt },
        { "https://acmeteamtailor.com/jobs", std::nullopt },
        { "http://acme.teamtailor.com/jobs", std::nullopt },
    };
    for (auto const& c : cases) {
        auto board = detect(c.link);
        if (!c.slug) {
            EXPECT_EQ(board, std::nullopt) << c.link;
            continue;
        }
        ASSERT_TRUE(board) << c.link;
        EXPECT_EQ(*board, (DetectedBoard { "teamtailor", std::string(*c.slug) }));
        // Feeding the detected slug back in shows that detection yields a slug feed_url can use as
        // it stands.
        EXPECT_EQ(teamtailor::feed_url(board->slug),
            "https://" + std::string(*c.slug) + ".teamtailor.com/jobs.rss");
    }
}
