/*
 * Checks the Arbeitsagentur source through fetches over the fake transport and through map() and
 * titlecase() called directly. search_url() gives the exact address a query must lead to, so a
 * request that differs finds no recording and fails the test. offer_from() and kept_offer() turn
 * short JSON fragments into offers for the mapping tables, which cover link, location, description
 * and date one at a time. The last test covers failed requests and answers that cannot be read.
 */
#include <kestrune_sources/arbeitsagentur.hpp>

#include <gtest/gtest.h>

#include "board_answers.hpp"
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;
using fakes::Answer;
using Kind = SourceError::Kind;
using Stage = http::TransportFailure::Stage;
using kestrune_core::Timestamp;

namespace {

constexpr std::string_view search_base
    = "https://rest.arbeitsagentur.de/jobboerse/jobsuche-service/pc/v6/jobs";
// These pairs are sent with every search, after `was` and before the place.
constexpr std::string_view fixed_pairs = "size=100&page=1&angebotsart=1&veroeffentlichtseit=30";
// The sentence closes every description expected below, after a blank line, whatever facts precede
// it.
constexpr std::string_view sentence
    = "Die vollst\u00e4ndige Stellenbeschreibung steht auf der verlinkten Seite.";

// `was` must be encoded already, and `place_pairs` must bring its own leading `&`. With `Data` and
// no place the query is `was=Data&size=100&page=1&angebotsart=1&veroeffentlichtseit=30`.
std::string search_url(std::string_view was, std::string_view place_pairs = "")
{
    return fmt::format("{}?was={}&{}{}", search_base, was, fixed_pairs, place_pairs);
}

// A failed read is reported and the test goes on with an empty offer, which map() skips for want
// of a reference number.
arbeitsagentur::Offer offer_from(std::string const& json)
{
    auto offer = kestrune_core::json::read<arbeitsagentur::Offer>(json);
    EXPECT_TRUE(offer) << json << ": " << offer.error().message;
    return offer ? std::move(*offer) : arbeitsagentur::Offer {};
}

// An offer that `map` keeps, with the given keys added.
std::string kept_offer(std::string_view extra)
{
    // The added keys follow a comma only when there are some, so that an empty `extra` still gives
    // valid JSON.
    return fmt::format(R"({{"referenznummer":"10000-1","stellenangebotsTitel":"Entwickler"{}{}}})",
        extra.empty() ? "" : ",", extra);
}

} // namespace

TEST(Arbeitsagentur, FetchesOneSearchPageAndMapsItsOffers)
{
    auto drafts
        = board_answers::fetch_with_one_answer(search_url("Softwareentwickler", "&wo=Berlin&umkreis=50"),
            Answer::json(fakes::read_fixture(KESTRUNE_TEST_DATA_DIR "/arbeitsagentur/search.json")),
            [](Http const& http) {
                // The empty last argument holds the keys: this source works without any from the
                // user.
                return fetch(http, "arbeitsagentur", "Softwareentwickler @ Berlin", "Configured Co", {});
            },
            { { "Accept", "application/json" }, { "X-API-Key", "jobboerse-jobsuche" } });
    ASSERT_TRUE(drafts) << drafts.error().message();

    JobDraft first;
    // Without an https link of its own, an offer gets the public detail page with its reference
    // number appended.
    first.url = "https://www.arbeitsagentur.de/jobsuche/jobdetail/10000-1198765432-S";
    first.source = "arbeitsagentur";
    first.board = "Softwareentwickler @ Berlin";
    first.external_id = "10000-1198765432-S";
    first.company = "Beispiel GmbH";
    first.title = "Softwareentwickler (m/w/d)";
    // Places are joined with a middle dot, and the note on working from home comes last, as if it
    // were one more place.
    first.location = "Berlin \u00b7 Wien, \u00d6sterreich \u00b7 Homeoffice m\u00f6glich";
    first.remote = true;
    first.description = fmt::format("Beruf: Softwareentwickler/in. Vollzeit. Unbefristet\n\n{}", sentence);
    // A date without a time is taken as midnight UTC.
    first.posted_at = *Timestamp::parse_rfc3339("2024-03-05T00:00:00Z");

    // The third offer's reference number holds a "/" and is skipped.
    JobDraft second;
    // Here the offer's own link is used instead of the detail page. The company stays at its
    // default although fetch() was given a configured name.
    second.url = "https://karriere.example.de/jobs/42";
    second.source = "arbeitsagentur";
    second.board = "Softwareentwickler @ Berlin";
    second.external_id = "14711-X";
    // The leading spaces stay: the title is trimmed only to decide whether it is blank.
    second.title = "  Werkstudent Backend";
    second.location = "M\u00fcnchen";
    second.description = fmt::format("Teilzeit\n\n{}", sentence);

    ASSERT_EQ(drafts->size(), 2u);
    EXPECT_EQ(drafts->at(0), first);
    EXPECT_EQ(drafts->at(1), second);
}

TEST(Arbeitsagentur, BuildsTheRequestFromTheQuery)
{
    struct Case {
        std::string_view query;
        std::string url;
    };
    // Outer spaces go but inner ones stay, so the two spaces in `Data  Engineer` become `++`. Only
    // a named place adds `wo`, and the radius `umkreis=50` comes with it. With nothing before the
    // `@`, `was` is sent empty.
    Case const cases[] = {
        { "Softwareentwickler", search_url("Softwareentwickler") },
        { "  Data  Engineer  ", search_url("Data++Engineer") },
        { "Data @ ", search_url("Data") },
        { "@ K\u00f6ln", search_url("", "&wo=K%C3%B6ln&umkreis=50") },
        { "C++ & Go @ Frankfurt am Main", search_url("C%2B%2B+%26+Go", "&wo=Frankfurt+am+Main&umkreis=50") },
    };
    for (auto const& c : cases) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(c.url, Answer::json("{}"));
        auto drafts = arbeitsagentur::fetch(fake.http, c.query);
        ASSERT_TRUE(drafts) << c.query << ": " << drafts.error().message();
        EXPECT_TRUE(drafts->empty());
        EXPECT_EQ(fake.transport->count("GET", c.url), 1u) << c.query;
    }
}

TEST(Arbeitsagentur, RefusesAnInvalidQueryWithoutARequest)
{
    // Made of plain letters only, so nothing but its length can be the reason for the refusal.
    std::string const long_query(121, 'a');
    board_answers::expect_invalid_slugs(
        [](Http const& http, std::string_view query) { return arbeitsagentur::fetch(http, query); },
        { "", "   ", "a\nb", long_query });
}

TEST(Arbeitsagentur, SkipsOffersWithoutAUsableReferenceOrTitle)
{
    struct Case {
        std::string_view offer;
        std::optional<std::string> url; // none: skipped
    };
    Case const cases[] = {
        { R"({"referenznummer":"10000-ABC-s","stellenangebotsTitel":"T"})",
            "https://www.arbeitsagentur.de/jobsuche/jobdetail/10000-ABC-s" },
        { R"({"referenznummer":"10000 1","stellenangebotsTitel":"T"})", std::nullopt },
        { R"({"referenznummer":"10000/1","stellenangebotsTitel":"T"})", std::nullopt },
        { R"({"referenznummer":"10000-\u00c4","stellenangebotsTitel":"T"})", std::nullopt },
        { R"({"referenznummer":null,"stellenangebotsTitel":"T"})", std::nullopt },
        { R"({"stellenangebotsTitel":"T","externeUrl":"https://example.de/1"})", std::nullopt },
        { R"({"referenznummer":"1","stellenangebotsTitel":" \u3000 "})", std::nullopt },
        { R"({"referenznummer":"1","stellenangebotsTitel":null})", std::nullopt },
        { R"({"referenznummer":"1"})", std::nullopt },
        // The external link only when it is https, compared exactly.
        { R"({"referenznummer":"1","stellenangebotsTitel":"T","externeUrl":"https://example.de/1"})",
            "https://example.de/1" },
        { R"({"referenznummer":"1","stellenangebotsTitel":"T","externeUrl":"http://example.de/1"})",
            "https://www.arbeitsagentur.de/jobsuche/jobdetail/1" },
        { R"({"referenznummer":"1","stellenangebotsTitel":"T","externeUrl":"HTTPS://example.de/1"})",
            "https://www.arbeitsagentur.de/jobsuche/jobdetail/1" },
        // An empty reference number is kept with a link of its own, but never given the bare detail
        // page, which every such offer would share.
        { R"({"referenznummer":"","stellenangebotsTitel":"T","externeUrl":"https://example.de/1"})",
            "https://example.de/1" },
        { R"({"referenznummer":"","stellenangebotsTitel":"T"})", std::nullopt },
        { R"({"referenznummer":"","stellenangebotsTitel":"T","externeUrl":"http://example.de/1"})",
            std::nullopt },
    };
    for (auto const& c : cases) {
        auto draft = arbeitsagentur::map(offer_from(std::string(c.offer)), "q");
        // Has to be fatal: after it, a draft means that `c.url` holds a value, which the next
        // check dereferences.
        ASSERT_EQ(draft.has_value(), c.url.has_value()) << c.offer;
        if (draft) {
            EXPECT_EQ(draft->url, *c.url) << c.offer;
        }
    }
}

TEST(Arbeitsagentur, BuildsTheLocationFromThePlaces)
{
    struct Case {
        std::string_view keys;
        std::string location;
        bool remote;
    };
    // The country is left out only when it is exactly `DEUTSCHLAND`; `Deutschland` is shown. A
    // city that is present but empty still joins a foreign country, hence `, Frankreich`, while a
    // place that comes out empty is dropped. Only neighbouring repeats are merged: A, A, B gives
    // two places, but A, B, A keeps three. Remote work follows from the flag or from the text, so
    // a place called `Remote` counts even with the flag false.
    Case const cases[] = {
        { "", "", false },
        { R"("stellenlokationen":[{"adresse":{"ort":"Berlin","land":"DEUTSCHLAND"}}])", "Berlin", false },
        { R"("stellenlokationen":[{"adresse":{"ort":"Berlin","land":"Deutschland"}}])", "Berlin, Deutschland",
            false },
        { R"("stellenlokationen":[{"adresse":{"ort":"Basel","land":"SCHWEIZ"}}])", "Basel, Schweiz", false },
        { R"("stellenlokationen":[{"adresse":{"land":"VEREINIGTE STAATEN"}}])", "Vereinigte staaten", false },
        { R"("stellenlokationen":[{"adresse":{"ort":"","land":"FRANKREICH"}}])", ", Frankreich", false },
        { R"("stellenlokationen":[{"adresse":{"ort":"","land":"DEUTSCHLAND"}},{"adresse":{}},{"adresse":null},{}])",
            "", false },
        { R"("stellenlokationen":[{"adresse":{"ort":"A"}},{"adresse":{"ort":"A"}},{"adresse":{"ort":"B"}}])",
            "A \u00b7 B", false },
        { R"("stellenlokationen":[{"adresse":{"ort":"A"}},{"adresse":{"ort":"B"}},{"adresse":{"ort":"A"}}])",
            "A \u00b7 B \u00b7 A", false },
        { R"("stellenlokationen":[{"adresse":{"ort":" Hamburg "}}])", " Hamburg ", false },
        { R"("homeofficemoeglich":true)", "Homeoffice m\u00f6glich", true },
        { R"("homeofficemoeglich":true,"stellenlokationen":[{"adresse":{"ort":"Kiel"}}])",
            "Kiel \u00b7 Homeoffice m\u00f6glich", true },
        { R"("homeofficemoeglich":false,"stellenlokationen":[{"adresse":{"ort":"Remote"}}])", "Remote",
            true },
    };
    for (auto const& c : cases) {
        auto draft = arbeitsagentur::map(offer_from(kept_offer(c.keys)), "q");
        ASSERT_TRUE(draft) << c.keys;
        EXPECT_EQ(draft->location, c.location) << c.keys;
        EXPECT_EQ(draft->remote, c.remote) << c.keys;
    }
}

TEST(Arbeitsagentur, DescribesTheOffersFacts)
{
    struct Case {
        std::string_view keys;
        std::string facts;
    };
    // A missing full-time flag reads as part-time, so even an offer without facts says `Teilzeit`.
    // An occupation that is present but empty still prints its label, giving `Beruf: .`, whereas
    // null leaves it out. Only the exact `UNBEFRISTET` means a permanent contract; any other text,
    // lower case or empty included, gives `Befristet`, and null gives nothing.
    Case const cases[] = {
        { "", "Teilzeit" },
        { R"("hauptberuf":null,"vertragsdauer":null)", "Teilzeit" },
        { R"("hauptberuf":"","arbeitszeitVollzeit":false)", "Beruf: . Teilzeit" },
        { R"("hauptberuf":"Koch/K\u00f6chin","arbeitszeitVollzeit":true,"vertragsdauer":"UNBEFRISTET")",
            "Beruf: Koch/K\u00f6chin. Vollzeit. Unbefristet" },
        { R"("vertragsdauer":"unbefristet")", "Teilzeit. Befristet" },
        { R"("vertragsdauer":"BEFRISTET")", "Teilzeit. Befristet" },
        { R"("vertragsdauer":"")", "Teilzeit. Befristet" },
    };
    for (auto const& c : cases) {
        auto draft = arbeitsagentur::map(offer_from(kept_offer(c.keys)), "q");
        ASSERT_TRUE(draft) << c.keys;
        EXPECT_EQ(draft->description, fmt::format("{}\n\n{}", c.facts, sentence)) << c.keys;
        // The working time is told only in the description and never fills the field for the
        // employment type.
        EXPECT_EQ(draft->employment_type, std::nullopt);
        EXPECT_EQ(draft->department, std::nullopt);
        EXPECT_EQ(draft->salary, std::nullopt);
    }
}

TEST(Arbeitsagentur, ReadsThePublicationDateLeniently)
{
    struct Case {
        std::string_view keys;
        std::optional<Timestamp> posted_at;
    };
    // A time without an offset is read as UTC and may have fractional seconds. A date in another
    // format costs the offer its date but not its place in the list.
    Case const cases[] = {
        { R"("datumErsteVeroeffentlichung":"2024-03-05")",
            *Timestamp::parse_rfc3339("2024-03-05T00:00:00Z") },
        { R"("datumErsteVeroeffentlichung":"2024-03-05T09:30:00.000")",
            *Timestamp::parse_rfc3339("2024-03-05T09:30:00Z") },
        { R"("datumErsteVeroeffentlichung":"05.03.2024")", std::nullopt },
        { R"("datumErsteVeroeffentlichung":null)", std::nullopt },
    };
    for (auto const& c : cases) {
        auto draft = arbeitsagentur::map(offer_from(kept_offer(c.keys)), "q");
        // The draft must exist in every row, even where the date cannot be read.
        ASSERT_TRUE(draft) << c.keys;
        EXPECT_EQ(draft->posted_at, c.posted_at) << c.keys;
    }
}

TEST(Arbeitsagentur, TitleCasesTheWholeTextAsOneWord)
{
    struct Case {
        std::string_view text;
        std::string_view titled;
    };
    // Only the first letter of the whole text is raised and all the rest lowered, so the second
    // word of `VEREINIGTE STAATEN` starts small. The sharp s has no single capital in this mapping
    // and becomes two letters, so `SSland` is one longer than its source in characters.
    Case const cases[] = {
        { "", "" },
        { "SCHWEIZ", "Schweiz" },
        { "VEREINIGTE STAATEN", "Vereinigte staaten" },
        { "\u00d6STERREICH", "\u00d6sterreich" },
        { "\u00dfland", "SSland" },
        { "sCHWEIZ", "Schweiz" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(arbeitsagentur::titlecase(c.text), c.titled) << c.text;
}

TEST(Arbeitsagentur, FailsTheBoardOnAFailedRequestOrAnUnreadableAnswer)
{
    // Shared by both halves of the test, so that the empty lists and the failures come from the
    // same query.
    auto const fetch_koch = [](Http const& http) { return arbeitsagentur::fetch(http, "Koch"); };
    // Answers without a usable offer give an empty list.
    for (std::string body : { "{}", R"({"ergebnisliste":[]})",
             R"({"ergebnisliste":[{"referenznummer":"a/b","stellenangebotsTitel":"T"}]})" }) {
        auto fake = fakes::fake_http();
        fake.transport->on_get(search_url("Koch"), Answer::json(body));
        // The helper's own assertions do not know the body, so the trace adds it to their
        // messages.
        SCOPED_TRACE(body);
        board_answers::expect_drafts(fetch_koch(fake.http), {});
    }

    // One error serves all unreadable bodies, since the text does not tell what was wrong.
    auto const undecodable = SourceError::transport(std::string(http::decode_error));
    // A field that may be missing need not accept null: the list of offers, the home office flag
    // and the list of places all refuse it, although a null address passes in the location test. A
    // wrong type deep inside one offer or a repeated key also fails the whole board. A redirect is
    // an error and is not followed. The transport error shows the address without its query, so
    // the search words do not appear in it.
    board_answers::expect_failures(search_url("Koch"), fetch_koch,
        {
            { Answer::json(R"({"ergebnisliste":null})"), undecodable },
            { Answer::json(R"({"ergebnisliste":[{"homeofficemoeglich":null}]})"), undecodable },
            { Answer::json(R"({"ergebnisliste":[{"arbeitszeitVollzeit":"true"}]})"), undecodable },
            { Answer::json(R"({"ergebnisliste":[{"stellenlokationen":null}]})"), undecodable },
            { Answer::json(R"({"ergebnisliste":[{"stellenlokationen":[{"adresse":{"ort":7}}]}]})"),
                undecodable },
            { Answer::json(R"({"ergebnisliste":[{"referenznummer":1}]})"), undecodable },
            { Answer::json(R"({"ergebnisliste":[{"firma":"A","firma":"B"}]})"), undecodable },
            { Answer::json("<html></html>"), undecodable },
            { Answer::status_only(403), SourceError::bad_status(403, "Forbidden") },
            { Answer::status_only(301), SourceError::bad_status(301, "redirect refused") },
            { Answer::failing(Stage::Sending, "Could not resolve hostname"),
                SourceError::transport(
                    "error sending request for url "
                    "(https://rest.arbeitsagentur.de/jobboerse/jobsuche-service/pc/v6/jobs): "
                    "Could not resolve hostname") },
        });
}
