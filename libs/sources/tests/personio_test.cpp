/*
 * Checks the Personio feed reader on XML served by a fake transport. Most cases pass their text to
 * fetch_feed, which registers it under the fixed feed URL and calls fetch_board, where slug and
 * company are set; the drafts are then compared with expected ones. The tests keep two levels of
 * trouble apart: an unusable position is left out of an otherwise good result, while a body
 * without a complete root element, a bad slug or a failed request fails the board.
 */
#include <kestrune_sources/personio.hpp>

#include <functional>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using board_answers::expect_drafts;
using fakes::Answer;
using kestrune_core::Timestamp;
using Stage = http::TransportFailure::Stage;

namespace {

// The slug is the first label of the host name, not part of the path, so it decides which host is
// asked. The job pages expected below are on the same host.
constexpr std::string_view feed_url = "https://acme.jobs.personio.de/xml";

// For well-formed literals in this file only: the parse result is dereferenced without a check.
Timestamp at(std::string_view text)
{
    return *Timestamp::parse_rfc3339(text);
}

// The feed of "acme", over `http`.
Result<std::vector<JobDraft>> fetch_board(Http const& http)
{
    // Takes nothing but the transport, so that the function can be passed as it stands to
    // expect_failures, which needs one callable for all its answers.
    return personio::fetch(http, "acme", "Acme GmbH");
}

// Each call has its own fake, so no answer or request carries over from one case to the next. The
// result can outlive the fake, as it is complete when the fetch returns.
Result<std::vector<JobDraft>> fetch_feed(std::string feed)
{
    auto fake = fakes::fake_http();
    fake.transport->on_get(feed_url, Answer::text(std::move(feed)));
    return fetch_board(fake.http);
}

} // namespace

TEST(Personio, ReadsTheEmployersFeedInOneRequest)
{
    // Uses the general fetch with the name "personio", which covers the choice of reader too; the
    // other tests call personio::fetch directly or through fetch_board.
    auto drafts = board_answers::fetch_with_one_answer(
        feed_url, Answer::text(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/personio/feed.xml")),
        [](Http const& http) { return fetch(http, "personio", "acme", "Acme GmbH", {}); },
        board_answers::feed_accept);

    // The position with the id 12a is left out; the name inside a description section is no title.
    std::vector<JobDraft> const expected = {
        {
            .url = "https://acme.jobs.personio.de/job/12345",
            .source = "personio",
            .board = "acme",
            .external_id = "12345",
            .company = "Acme GmbH",
            .title = "Senior Backend Engineer (m/f/d)",
            .location = "Berlin \u00b7 Munich & Area",
            .remote = false,
            .employment_type = "full-time",
            .department = "Engineering",
            .description = "Your tasks\n\u2022 Build APIs\n\u2022 Review code\n\nWe offer & care.",
            .salary = std::nullopt,
            .posted_at = at("2024-05-01T07:00:00Z"),
        },
        {
            .url = "https://acme.jobs.personio.de/job/678",
            .source = "personio",
            .board = "acme",
            .external_id = "678",
            .company = "Acme GmbH",
            .title = "Support Agent",
            .location = "Remote",
            .remote = true,
            .employment_type = std::nullopt,
            .department = std::nullopt,
            .description = "Decoy title inside a section\nSupport customers.",
            .salary = std::nullopt,
            .posted_at = std::nullopt,
        },
    };
    expect_drafts(drafts, expected);
}

// Each case is the content of one "position" element; `expect` turns the draft of a position with
// the id 1 and the name Engineer, and nothing else, into the one expected; without it the position
// is left out.
TEST(Personio, MapsEachPosition)
{
    // An id and a name are all a position needs to become a draft. The job page's address is built
    // from the id, and what the feed does not give stays empty or without a value.
    JobDraft const base_draft {
        .url = "https://acme.jobs.personio.de/job/1",
        .source = "personio",
        .board = "acme",
        .external_id = "1",
        .company = "Acme GmbH",
        .title = "Engineer",
        .location = "",
        .remote = false,
        .employment_type = std::nullopt,
        .department = std::nullopt,
        .description = "",
        .salary = std::nullopt,
        .posted_at = std::nullopt,
    };
    struct Case {
        std::string_view name;
        // The inner XML of the position. Its id is trimmed and must then consist of the digits 0
        // to 9: a 1 between line breaks passes, while 12a, -1 and the Arabic-Indic digit U+0661
        // cause the position to be left out.
        std::string position;
        // Changes a copy of the base draft in place, so that a case names only the fields in which
        // it differs. A null value means that no draft is expected.
        std::function<void(JobDraft&)> expect;
    };
    // A position that maps to the unchanged base draft needs this callable that does nothing,
    // because a null one would mean that it is left out.
    auto const same = [](JobDraft&) {};
    // Empty offices go first, then repeats next to each other: Köln, blank, Köln, Bonn becomes
    // "Köln · Bonn", but Berlin, Munich, Berlin keeps all three. A section of the description is
    // its heading, a line break and its text, with a blank line between sections. One that is
    // blank throughout vanishes, while a heading without text keeps its line break, as in
    // "Offer\n". Names inside sections never serve as the title, even when they come before the
    // position's own name or there is no other.
    Case const cases[] = {
        { "the plain position", "<id>1</id><name>Engineer</name>", same },
        { "an id with surrounding space", "<id>\n 1 \n</id><name>Engineer</name>", same },
        { "an id with a letter", "<id>12a</id><name>Engineer</name>", nullptr },
        { "a negative id", "<id>-1</id><name>Engineer</name>", nullptr },
        { "an id of other digits", "<id>\u0661</id><name>Engineer</name>", nullptr },
        { "an empty id", "<id></id><name>Engineer</name>", nullptr },
        { "no id", "<name>Engineer</name>", nullptr },
        { "an empty name", "<id>1</id><name> </name>", nullptr },
        { "no name", "<id>1</id><office>Berlin</office>", nullptr },
        { "a name in CDATA with entities", "<id>1</id><name><![CDATA[R&amp;D Lead]]></name>",
            [](JobDraft& d) { d.title = "R&D Lead"; } },
        { "a repeated neighbour office is named once",
            "<id>1</id><name>Engineer</name><office>Berlin</office>"
            "<additionalOffices><office>Berlin</office><office>Munich</office></additionalOffices>",
            [](JobDraft& d) { d.location = "Berlin \u00b7 Munich"; } },
        { "a repeat further on stays",
            "<id>1</id><name>Engineer</name><office>Berlin</office>"
            "<additionalOffices><office>Munich</office><office>Berlin</office></additionalOffices>",
            [](JobDraft& d) { d.location = "Berlin \u00b7 Munich \u00b7 Berlin"; } },
        { "empty offices are dropped before repeats are",
            "<id>1</id><name>Engineer</name><office>Köln</office>"
            "<additionalOffices><office> "
            "</office><office>Köln</office><office>Bonn</office></additionalOffices>",
            [](JobDraft& d) { d.location = "Köln \u00b7 Bonn"; } },
        { "only additional offices: the first one is also the first office",
            "<id>1</id><name>Engineer</name>"
            "<additionalOffices><office>Munich</office><office>Hamburg</office></additionalOffices>",
            [](JobDraft& d) { d.location = "Munich \u00b7 Hamburg"; } },
        { "a remote office", "<id>1</id><name>Engineer</name><office>Remote</office>",
            [](JobDraft& d) {
                // There is no separate member for remote work in these cases: the flag follows
                // from the office's text, which also stays as the location.
                d.location = "Remote";
                d.remote = true;
            } },
        { "work from home among the offices",
            "<id>1</id><name>Engineer</name><office>Vienna</office>"
            "<additionalOffices><office>Work From Home</office></additionalOffices>",
            [](JobDraft& d) {
                // An additional office is enough to make the position remote, even though the
                // first one is a city.
                d.location = "Vienna \u00b7 Work From Home";
                d.remote = true;
            } },
        { "a section with a heading",
            "<id>1</id><name>Engineer</name><jobDescriptions><jobDescription><name>Tasks</name>"
            "<value>&lt;p&gt;Build things&lt;/p&gt;</value></jobDescription></jobDescriptions>",
            [](JobDraft& d) { d.description = "Tasks\nBuild things"; } },
        { "sections without heading, blank, and two apart",
            "<id>1</id><name>Engineer</name><jobDescriptions>"
            "<jobDescription><name></name><value>Intro</value></jobDescription>"
            "<jobDescription><name> </name><value><![CDATA[<p> </p>]]></value></jobDescription>"
            "<jobDescription><name>Offer</name><value></value></jobDescription>"
            "</jobDescriptions>",
            [](JobDraft& d) { d.description = "Intro\n\nOffer\n"; } },
        { "the name of a section before the position's own",
            "<id>1</id><jobDescriptions><jobDescription><name>Tasks</name><value>Build</value>"
            "</jobDescription></jobDescriptions><name>Engineer</name>",
            [](JobDraft& d) { d.description = "Tasks\nBuild"; } },
        { "a position whose only name is in a section",
            "<id>1</id><jobDescriptions><jobDescription><name>Tasks</name><value>Build</value>"
            "</jobDescription></jobDescriptions>",
            nullptr },
        // Nothing to cut out of the position: the look-ups read it whole.
        { "empty descriptions", "<id>1</id><jobDescriptions></jobDescriptions><name>Engineer</name>", same },
        { "schedule, department and date",
            "<id>1</id><name>Engineer</name><schedule>part-time</schedule><department>Ops</department>"
            "<createdAt>2024-05-01T09:00:00+02:00</createdAt>",
            [](JobDraft& d) {
                d.employment_type = "part-time";
                d.department = "Ops";
                // The offset is taken into account: 09:00 at +02:00 is the same instant as 07:00
                // UTC. A date that can't be read leaves the field without a value and keeps the
                // position, as the next case shows.
                d.posted_at = at("2024-05-01T07:00:00Z");
            } },
        { "empty schedule and department, unreadable date",
            "<id>1</id><name>Engineer</name><schedule></schedule><department> </department>"
            "<createdAt>last week</createdAt>",
            same },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<JobDraft> expected;
        // An empty std::function converts to false. The expected list then stays empty, which
        // stands for a successful fetch without drafts and not for a failed one.
        if (c.expect) {
            // The base draft is copied in before it is changed, so that no case sees the changes
            // of an earlier one.
            expected.push_back(base_draft);
            c.expect(expected.back());
        }
        // The root element has to be there in each case, as its absence would fail the board
        // before a position is looked at.
        expect_drafts(
            fetch_feed("<workzag-jobs><position>" + c.position + "</position></workzag-jobs>"), expected);
    }
}

// Only a body holding the feed's root element is a feed: anything else fails the board with the
// decoding error, so a broken answer never passes for an empty board.
TEST(Personio, ABodyWithoutTheFeedFailsTheBoard)
{
    struct Case {
        std::string_view name;
        std::string body;
        // Zero and no value are different outcomes: zero is a valid feed without usable positions.
        std::optional<std::size_t> count; // none: the board fails
    };
    // What counts is a root element that is complete, either closed or self-closing. The truncated
    // feed holds a whole position and still fails, since more could have followed, whereas a
    // position left open inside a closed root merely yields no draft. Element names are matched in
    // full, so "positions" is not taken for "position".
    Case const cases[] = {
        { "an HTML error page", "<!DOCTYPE html><html><body><h1>Something went wrong</h1></body></html>",
            std::nullopt },
        { "an empty body", "", std::nullopt },
        { "a JSON body", "{\"positions\":[]}", std::nullopt },
        { "a truncated feed", "<workzag-jobs><position><id>1</id><name>Engineer</name></position>",
            std::nullopt },
        { "positions without the root", "<position><id>1</id><name>Engineer</name></position>",
            std::nullopt },
        { "an employer without postings", "<?xml version=\"1.0\"?>\n<workzag-jobs/>", 0 },
        { "an empty root", "<workzag-jobs>\n</workzag-jobs>", 0 },
        { "a wrapper named like a position",
            "<workzag-jobs><positions><id>1</id><name>Engineer</name></positions></workzag-jobs>", 0 },
        { "an unclosed position", "<workzag-jobs><position><id>1</id><name>Engineer</name></workzag-jobs>",
            0 },
        { "invalid UTF-8 is replaced",
            "<workzag-jobs><position><id>1</id><name>Engineer "
            "\xff</name></position><position><id>2</id><name>B</name></position></workzag-jobs>",
            2 },
    };
    for (auto const& c : cases) {
        auto drafts = fetch_feed(c.body);
        if (!c.count) {
            ASSERT_FALSE(drafts) << c.name;
            EXPECT_EQ(drafts.error().message(), "error decoding response body") << c.name;
            // A failed fetch has no drafts, so the checks below must not run for it.
            continue;
        }
        ASSERT_TRUE(drafts) << c.name << ": " << drafts.error().message();
        EXPECT_EQ(drafts->size(), *c.count) << c.name;
    }
    // The table above compares only counts, so the title is checked here: the single invalid byte
    // turns into one U+FFFD and the text before it is kept.
    auto drafts = fetch_feed(
        "<workzag-jobs><position><id>1</id><name>Engineer \xff</name></position></workzag-jobs>");
    // Success is tested before the size is read, and the assertion ends the test before front()
    // could be called on an empty vector.
    ASSERT_TRUE(drafts && drafts->size() == 1u);
    EXPECT_EQ(drafts->front().title, "Engineer \ufffd");
}

TEST(Personio, ChecksTheSlugBeforeAnyRequest)
{
    // The slug becomes a host label, so two checks apply in turn. A dot, a space or an empty slug
    // breaks the rule for slugs itself. An underscore passes that rule but is refused once the
    // host name is put together, which is why that error names the whole host and not the slug.
    board_answers::expect_refused(
        [](Http const& http, std::string_view slug) { return personio::fetch(http, slug, "Acme GmbH"); },
        {
            { "acme.x", SourceError::invalid_slug("acme.x") },
            { "a..b", SourceError::invalid_slug("a..b") },
            { "", SourceError::invalid_slug("") },
            { "acme gmbh", SourceError::invalid_slug("acme gmbh") },
            { "acme_gmbh", SourceError::untrusted_host("acme_gmbh.jobs.personio.de") },
        });
}

TEST(Personio, AFailedRequestFailsTheBoard)
{
    // A redirect is not followed: it is reported as a bad status with a text of its own in place
    // of the usual reason phrase. A failure below HTTP has no status, so its message gives the URL
    // and the cause instead.
    board_answers::expect_failures(feed_url, fetch_board,
        {
            { Answer::status_only(404), SourceError::bad_status(404, "Not Found") },
            { Answer::status_only(301), SourceError::bad_status(301, "redirect refused") },
            { Answer::status_only(503), SourceError::bad_status(503, "Service Unavailable") },
            { Answer::failing(Stage::Sending, "timed out"),
                SourceError::transport(
                    "error sending request for url (https://acme.jobs.personio.de/xml): timed out") },
        });
}
