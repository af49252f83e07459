/*
 * Tests the search of the Danish job site at two levels. Some tests run the whole fetch against a
 * fake transport that answers one exact search URL; others read a single ad from JSON and hand it
 * straight to the mapping. The mapping drops an ad without a usable id or title, which is a normal
 * outcome, while an answer of the wrong shape fails the whole board. The helpers build the URL and
 * the small ads that the tables vary.
 */
#include <kestrune_sources/jobnet.hpp>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using Stage = http::TransportFailure::Stage;
using kestrune_core::Timestamp;

namespace {

// The search text goes in as it is, so callers must pass it already form encoded.
std::string search_url(std::string_view search_string)
{
    return fmt::format("https://jobnet.dk/bff/FindJob/Search?searchString={}&resultsPerPage=100&pageNumber=1"
                       "&orderType=PublicationDate",
        search_string);
}

// Reads the ad through the same JSON reader as a record, so a case cannot set up an ad that could
// not be read. A failed read is reported and an empty ad returned, because the ASSERT macros
// cannot be used in a function that returns a value.
jobnet::Ad ad_from(std::string const& json)
{
    auto ad = kestrune_core::json::read<jobnet::Ad>(json);
    EXPECT_TRUE(ad) << json << ": " << ad.error().message;
    return ad ? std::move(*ad) : jobnet::Ad {};
}

// An ad that `map` keeps, with the given keys added; they may name a title of their own.
std::string kept_ad(std::string_view extra)
{
    // The default title gives way to one in the extra keys, since the reader rejects an object
    // with the same key twice.
    auto title = extra.find("\"title\"") == std::string_view::npos ? R"(,"title":"Udvikler")" : "";
    // For the extra key "country":"Sverige" this gives
    // {"jobAdId":"abc-123","title":"Udvikler","country":"Sverige"}; the comma is left out when
    // nothing is added.
    return fmt::format(R"({{"jobAdId":"abc-123"{}{}{}}})", title, extra.empty() ? "" : ",", extra);
}

} // namespace

TEST(Jobnet, FetchesOneSearchPageAndMapsItsAds)
{
    // The "@" divides terms from place in the query but is not sent: the site gets
    // "udvikler+Aarhus". The expected headers include one that this board sends on top of Accept.
    auto drafts = board_answers::fetch_with_one_answer(search_url("udvikler+Aarhus"),
        Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/jobnet/search.json")),
        [](Http const& http) { return fetch(http, "jobnet", "udvikler @ Aarhus", "Configured Co", {}); },
        { { "Accept", "application/json" }, { "x-csrf", "1" } });
    ASSERT_TRUE(drafts) << drafts.error().message();

    // The description's remote wording does not count; only the location's does.
    JobDraft first;
    first.url = "https://job.jobnet.dk/CV/FindWork/Details/5912345";
    first.source = "jobnet";
    // The query stays here as typed, with its "@".
    first.board = "udvikler @ Aarhus";
    // The mixed case of the id is kept, not brought to one form.
    first.external_id = "3f2b9c1e-7A4d-4c1b-9e0f-12ab34cd56ef";
    first.company = "Aarhus Kommune";
    first.title = "Softwareudvikler";
    first.location = "Aarhus C";
    first.remote = false;
    first.employment_type = "Deltid";
    first.department = "Softwareudvikler";
    first.description = "Vi s\u00f8ger en udvikler & tester.\n\nRemote work possible.";
    first.posted_at = *Timestamp::parse_rfc3339("2024-03-05T00:00:00Z");

    // The third ad's id is not hexadecimal and is skipped.
    JobDraft second;
    // This address is built from the id, where the first ad has a link of its own.
    second.url = "https://jobnet.dk/find-job/a1b2c3d4";
    second.source = "jobnet";
    second.board = "udvikler @ Aarhus";
    second.external_id = "a1b2c3d4";
    second.title = "Backend-udvikler";
    second.location = "Malm\u00f6, Sverige";
    // No working hours are needed for this: full time is what an ad gets unless it says part time.
    second.employment_type = "Fuldtid";

    ASSERT_EQ(drafts->size(), 2u);
    EXPECT_EQ(drafts->at(0), first);
    EXPECT_EQ(drafts->at(1), second);
}

TEST(Jobnet, SendsTermsAndPlaceAsOneSearchText)
{
    struct Case {
        std::string_view query;
        std::string url;
    };
    // Terms and place are trimmed and then joined with one space. An empty place adds nothing, so
    // "udvikler @  " sends just "udvikler", but empty terms leave the joining space, hence
    // "+Aarhus". Signs such as "#" and "&" are escaped, and ø is sent as its two UTF-8 bytes.
    Case const cases[] = {
        { "udvikler", search_url("udvikler") },
        { "  udvikler  ", search_url("udvikler") },
        { "udvikler @  ", search_url("udvikler") },
        { "@ Aarhus", search_url("+Aarhus") },
        { "C# & .NET @ K\u00f8benhavn", search_url("C%23+%26+.NET+K%C3%B8benhavn") },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        // The least that the mapping keeps, an id and a title, so that there is a draft to check.
        fake.transport->on_get(c.url, Answer::json(R"({"jobAds":[{"jobAdId":"1","title":"T"}]})"));
        auto drafts = jobnet::fetch(fake.http, c.query);
        ASSERT_TRUE(drafts) << c.query << ": " << drafts.error().message();
        EXPECT_EQ(fake.transport->count("GET", c.url), 1u) << c.query;
        ASSERT_EQ(drafts->size(), 1u);
        // Unlike the sent text, the board name keeps even the outer spaces.
        EXPECT_EQ(drafts->at(0).board, std::string(c.query));
    }
}

TEST(Jobnet, RefusesAnInvalidQueryWithoutARequest)
{
    // At 121 characters this is refused for its length alone; the others fail for being blank or
    // for the tab inside.
    std::string const long_query(121, 'x');
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view query) { return jobnet::fetch(http, query); },
        { "", " \u3000 ", "a\tb", long_query });
}

TEST(Jobnet, SkipsAdsWithoutAUsableIdOrTitle)
{
    struct Case {
        std::string_view ad;
        std::optional<std::string> url; // none: skipped
    };
    // An id may hold hexadecimal digits of either case and hyphens; one other character, even a
    // brace or a space, drops the ad. A null or missing id drops it as well, whatever its link. A
    // title of blanks counts as none.
    Case const cases[] = {
        { R"({"jobAdId":"0aF9-b","title":"T"})", "https://jobnet.dk/find-job/0aF9-b" },
        { R"({"jobAdId":"0ag9","title":"T"})", std::nullopt },
        { R"({"jobAdId":"0a 9","title":"T"})", std::nullopt },
        { R"({"jobAdId":"{0a9}","title":"T"})", std::nullopt },
        { R"({"jobAdId":null,"title":"T","jobAdUrl":"https://jobnet.dk/x"})", std::nullopt },
        { R"({"title":"T","jobAdUrl":"https://jobnet.dk/x"})", std::nullopt },
        { R"({"jobAdId":"1","title":"   "})", std::nullopt },
        { R"({"jobAdId":"1","title":null})", std::nullopt },
        // The ad's own link only when it is https, compared exactly.
        { R"({"jobAdId":"1","title":"T","jobAdUrl":"https://job.jobnet.dk/1"})", "https://job.jobnet.dk/1" },
        { R"({"jobAdId":"1","title":"T","jobAdUrl":"http://job.jobnet.dk/1"})",
            "https://jobnet.dk/find-job/1" },
        { R"({"jobAdId":"1","title":"T","jobAdUrl":"HTTPS://job.jobnet.dk/1"})",
            "https://jobnet.dk/find-job/1" },
        { R"({"jobAdId":"1","title":"T","jobAdUrl":""})", "https://jobnet.dk/find-job/1" },
        { R"({"jobAdId":"1","title":"T","jobAdUrl":null})", "https://jobnet.dk/find-job/1" },
        // An empty id is kept with a link of its own, but never given the bare "/find-job/" page, which
        // every such ad would share.
        { R"({"jobAdId":"","title":"T","jobAdUrl":"https://job.jobnet.dk/1"})", "https://job.jobnet.dk/1" },
        { R"({"jobAdId":"","title":"T"})", std::nullopt },
        { R"({"jobAdId":"","title":"T","jobAdUrl":"http://job.jobnet.dk/1"})", std::nullopt },
    };
    for (auto const& c : cases) {
        auto draft = jobnet::map(ad_from(std::string(c.ad)), "q");
        // Stops the test when one side has a value and the other has none, so both can be read
        // below.
        ASSERT_EQ(draft.has_value(), c.url.has_value()) << c.ad;
        if (draft) {
            EXPECT_EQ(draft->url, *c.url) << c.ad;
        }
    }
}

TEST(Jobnet, MapsTheAdsFields)
{
    struct Case {
        std::string_view keys;
        std::string title;
        std::string location;
        bool remote;
        std::string company;
        std::optional<std::string> employment_type;
    };
    // The district is the place, and the municipality stands in only when the district is missing
    // or null; an empty district still wins and gives no place. The country follows after a comma
    // unless it is exactly "Danmark", so "danmark" is added, and without a place it stands alone.
    // Titles are trimmed but company names are not. An ad is remote only by its location: "Remote"
    // as municipality counts, while the same word in the title or WFH in the description does not.
    Case const cases[] = {
        { "", "Udvikler", "", false, "", "Fuldtid" },
        { R"("title":"  Udvikler\t","workHourPartTime":true)", "Udvikler", "", false, "", "Deltid" },
        { R"("workHourPartTime":false,"hiringOrgName":" Firma ")", "Udvikler", "", false, " Firma ",
            "Fuldtid" },
        { R"("postalDistrictName":"Aarhus C","municipality":"Aarhus")", "Udvikler", "Aarhus C", false, "",
            "Fuldtid" },
        { R"("postalDistrictName":null,"municipality":"Aarhus")", "Udvikler", "Aarhus", false, "",
            "Fuldtid" },
        { R"("postalDistrictName":"","municipality":"Aarhus")", "Udvikler", "", false, "", "Fuldtid" },
        { R"("municipality":"Aarhus","country":"Danmark")", "Udvikler", "Aarhus", false, "", "Fuldtid" },
        { R"("municipality":"Aarhus","country":"danmark")", "Udvikler", "Aarhus, danmark", false, "",
            "Fuldtid" },
        { R"("postalDistrictName":"Malm\u00f6","country":"Sverige")", "Udvikler", "Malm\u00f6, Sverige",
            false, "", "Fuldtid" },
        { R"("country":"Sverige")", "Udvikler", "Sverige", false, "", "Fuldtid" },
        { R"("postalDistrictName":"","country":"Sverige")", "Udvikler", "Sverige", false, "", "Fuldtid" },
        { R"("municipality":"Remote","title":"Remote developer")", "Remote developer", "Remote", true, "",
            "Fuldtid" },
        { R"("title":"Remote developer","description":"<p>WFH</p>")", "Remote developer", "", false, "",
            "Fuldtid" },
    };
    for (auto const& c : cases) {
        // The mapping is called directly, so the board name "q" is just a filler that these checks
        // do not look at.
        auto draft = jobnet::map(ad_from(kept_ad(c.keys)), "q");
        ASSERT_TRUE(draft) << c.keys;
        EXPECT_EQ(draft->title, c.title) << c.keys;
        EXPECT_EQ(draft->location, c.location) << c.keys;
        EXPECT_EQ(draft->remote, c.remote) << c.keys;
        EXPECT_EQ(draft->company, c.company) << c.keys;
        EXPECT_EQ(draft->employment_type, c.employment_type) << c.keys;
        EXPECT_EQ(draft->salary, std::nullopt) << c.keys;
    }
}

TEST(Jobnet, FailsTheBoardOnAFailedRequestOrAnUnreadableAnswer)
{
    auto const fetch_udvikler = [](Http const& http) { return jobnet::fetch(http, "udvikler"); };
    // Answers without a usable ad give an empty list.
    for (std::string body :
        { "{}", R"({"jobAds":[]})", R"({"jobAds":[{"jobAdId":"x","title":"T"},{"title":"T"}]})" }) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(search_url("udvikler"), Answer::json(body));
        SCOPED_TRACE(body);
        board_answers::expect_drafts(fetch_udvikler(fake.http), {});
    }

    auto const undecodable = SourceError::transport(std::string(http::decode_error));
    // The shape is strict where the content is not: a null list, a flag given as null or 1, a
    // number for the country, a repeated key or a cut-off body each lose the whole answer. A
    // redirect is not followed but reported, and the message for a broken body names the URL
    // without its query.
    board_answers::expect_failures(search_url("udvikler"), fetch_udvikler,
        {
            { Answer::json(R"({"jobAds":null})"), undecodable },
            { Answer::json(R"({"jobAds":[{"workHourPartTime":null}]})"), undecodable },
            { Answer::json(R"({"jobAds":[{"workHourPartTime":1}]})"), undecodable },
            { Answer::json(R"({"jobAds":[{"country":45}]})"), undecodable },
            { Answer::json(R"({"jobAds":[{"title":"A","title":"B"}]})"), undecodable },
            { Answer::json("{\"jobAds\":[]"), undecodable },
            { Answer::status_only(503), SourceError::bad_status(503, "Service Unavailable") },
            { Answer::status_only(307), SourceError::bad_status(307, "redirect refused") },
            { Answer::failing(Stage::ReadingBody, "Failure when receiving data from the peer"),
                SourceError::transport(
                    "error reading response body for url (https://jobnet.dk/bff/FindJob/Search): "
                    "Failure when receiving data from the peer") },
        });
}
