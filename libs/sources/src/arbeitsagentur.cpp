/*
 * Turns one search value into job drafts from the Arbeitsagentur job search. fetch checks the
 * value, splits it into terms and an optional place, sends one GET with the client key in a header
 * and hands each answered offer to map. map builds a draft or returns none, so one unusable offer
 * is left out while the rest of the answer is kept. The helpers before them build the request
 * address and the location and description texts.
 */
#include <kestrune_sources/arbeitsagentur.hpp>

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spdlog/spdlog.h>

#include <kestrune_core/unicode.hpp>
#include <kestrune_core/url.hpp>
#include <kestrune_sources/rules.hpp>
#include <kestrune_sources/text.hpp>

namespace kestrune_sources::arbeitsagentur {

std::string_view const CLIENT_KEY = KESTRUNE_ARBEITSAGENTUR_CLIENT_KEY;

namespace unicode = kestrune_core::unicode;
namespace url = kestrune_core::url;

namespace {

constexpr std::string_view search_path = "/jobboerse/jobsuche-service/pc/v6/jobs";
constexpr std::string_view description_sentence
    = "Die vollst\u00e4ndige Stellenbeschreibung steht auf der verlinkten Seite.";

// The address is made of constants alone, so a parse failure means a wrong constant, and the
// process ends instead of returning an error. fetch adds the query to the returned value.
url::Url search_url()
{
    auto parsed = url::parse(fmt::format("https://{}{}", API_HOST, search_path));
    if (!parsed) {
        spdlog::critical("static url");
        std::abort();
    }
    return std::move(*parsed);
}

// Letters, digits and "-" stand for themselves in a URL path, so map can put a reference made of
// them into the detail link without encoding it.
bool is_reference_character(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// The places of the offer in answer order, a repeat of the place before dropped, "Homeoffice möglich"
// last when the offer allows it.
std::string location_of(std::vector<Lokation> const& lokationen, bool homeoffice)
{
    std::vector<std::string> entries;
    for (auto const& lokation : lokationen) {
        if (!lokation.adresse)
            continue;
        auto const& adresse = *lokation.adresse;
        std::optional<std::string> country;
        // Only a foreign country is named: "Paris" with "FRANKREICH" gives "Paris, Frankreich",
        // while "Berlin" with "DEUTSCHLAND" stays "Berlin".
        if (adresse.land && *adresse.land != "DEUTSCHLAND")
            country = titlecase(*adresse.land);
        std::string place;
        if (adresse.ort)
            place = *adresse.ort;
        if (country)
            place = adresse.ort ? fmt::format("{}, {}", place, *country) : *country;
        // Only the entry just before is compared: Berlin, Berlin, Hamburg, Berlin gives "Berlin ·
        // Hamburg · Berlin".
        if (place.empty() || (!entries.empty() && entries.back() == place))
            continue;
        entries.push_back(std::move(place));
    }
    if (homeoffice)
        entries.emplace_back("Homeoffice m\u00f6glich");
    return fmt::format("{}", fmt::join(entries, " \u00b7 "));
}

// The offer's facts (occupation, working time, contract duration) and the pointer to its page.
std::string description_of(Offer const& offer)
{
    std::vector<std::string> facts;
    if (offer.hauptberuf)
        facts.push_back(fmt::format("Beruf: {}", *offer.hauptberuf));
    facts.emplace_back(offer.arbeitszeitVollzeit ? "Vollzeit" : "Teilzeit");
    // Every value other than "UNBEFRISTET" is shown as "Befristet"; an absent one adds no fact.
    if (offer.vertragsdauer)
        facts.emplace_back(*offer.vertragsdauer == "UNBEFRISTET" ? "Unbefristet" : "Befristet");
    return fmt::format("{}\n\n{}", fmt::join(facts, ". "), description_sentence);
}

} // namespace

Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view value)
{
    TRY(query_ok(value));
    auto query = split_query(value);

    // Only the first page is requested, with a size of 100, so a search with more hits yields just
    // that part of them.
    std::vector<url::form_urlencoded::Pair> pairs = {
        { "was", std::string(query.terms) },
        { "size", "100" },
        { "page", "1" },
        { "angebotsart", "1" },
        { "veroeffentlichtseit", "30" },
    };
    // The radius pair is sent only together with a place, because it needs a centre.
    if (query.place) {
        pairs.emplace_back("wo", std::string(*query.place));
        pairs.emplace_back("umkreis", "50");
    }
    auto address = search_url();
    // Serializing encodes the terms and the place, so an "&" or "=" typed in them cannot start
    // another pair.
    address.set_query(url::form_urlencoded::serialize(pairs));

    http::Header const headers[] = { { "X-API-Key", std::string(CLIENT_KEY) } };
    auto answer = TRY(http.get_json_with<Results>(address.href(), ALLOWED_HOSTS, headers));
    std::vector<JobDraft> drafts;
    drafts.reserve(answer.ergebnisliste.size());
    for (auto& offer : answer.ergebnisliste)
        if (auto draft = map(std::move(offer), value))
            drafts.push_back(std::move(*draft));
    return drafts;
}

std::optional<JobDraft> map(Offer offer, std::string_view value)
{
    // all_of is true for an empty reference, so that case passes here and is refused below only
    // when the link has to be built from it.
    if (!offer.referenznummer
        || !std::all_of(offer.referenznummer->begin(), offer.referenznummer->end(), is_reference_character))
        return std::nullopt;
    if (!offer.stellenangebotsTitel || unicode::is_blank(*offer.stellenangebotsTitel))
        return std::nullopt;

    std::string link;
    // An external link wins if it is https. Any other one is ignored in favour of the offer's own
    // detail page, which needs a reference that is not empty.
    if (offer.externeUrl && offer.externeUrl->starts_with("https://"))
        link = std::move(*offer.externeUrl);
    else if (offer.referenznummer->empty())
        return std::nullopt;
    else
        link = fmt::format("https://{}/jobsuche/jobdetail/{}", SITE_HOST, *offer.referenznummer);

    auto location = location_of(offer.stellenlokationen, offer.homeofficemoeglich);
    JobDraft draft;
    draft.url = std::move(link);
    draft.source = "arbeitsagentur";
    draft.board = std::string(value);
    draft.external_id = std::move(offer.referenznummer);
    draft.company = offer.firma.value_or("");
    draft.title = std::move(*offer.stellenangebotsTitel);
    // This reads location, so it has to run before the next line moves it into the draft.
    draft.remote = offer.homeofficemoeglich || text::looks_remote(location);
    draft.location = std::move(location);
    draft.employment_type = std::nullopt;
    draft.department = std::nullopt;
    // The moves above took only the link, the reference and the title, so the fields
    // description_of reads are still intact.
    draft.description = description_of(offer);
    draft.salary = std::nullopt;
    draft.posted_at = offer.datumErsteVeroeffentlichung ? text::parse_date(*offer.datumErsteVeroeffentlichung)
                                                        : std::nullopt;
    return draft;
}

// Only the first character of the whole text becomes upper case: "VEREINIGTE STAATEN" gives
// "Vereinigte staaten".
std::string titlecase(std::string_view text)
{
    auto lowered = unicode::to_lower(text);
    if (lowered.empty())
        return lowered;
    // decode moves this past the first character, which may take several bytes. For "österreich"
    // it ends at 2, so the cut does not split the "ö".
    std::size_t first_end = 0;
    unicode::decode(lowered, first_end);
    return unicode::to_upper(std::string_view(lowered).substr(0, first_end)) + lowered.substr(first_end);
}

} // namespace kestrune_sources::arbeitsagentur
