#pragma once

// Searches of the Arbeitsagentur job list, Germany's national job board. A board's value is a query of
// terms, optionally "@" and a place: "Softwareentwickler @ Berlin". One request reads the first page
// of 100 offers. The list carries no posting text, so each draft gets a short German description of
// the offer's facts that points to the linked page.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/json.hpp>
#include <kestrune_sources/fetch.hpp>
#include <kestrune_sources/http.hpp>

namespace kestrune_sources::arbeitsagentur {

inline constexpr std::string_view API_HOST = "rest.arbeitsagentur.de";
inline constexpr std::string_view SITE_HOST = "www.arbeitsagentur.de";
inline constexpr std::array<std::string_view, 1> ALLOWED_HOSTS = { API_HOST };
// The job list's public client identifier, the same for every caller of the service (not a secret of
// the user's), sent in the X-API-Key header. It is a build setting (KESTRUNE_ARBEITSAGENTUR_CLIENT_KEY)
// whose default is the service's published value, so a changed identifier needs no code change.
extern std::string_view const CLIENT_KEY;

// The answer records. Text keys may be absent or null; lists and booleans may be absent, never null.
struct Adresse {
    std::optional<std::string> ort;
    std::optional<std::string> land;
};

struct Lokation {
    std::optional<Adresse> adresse;
};

struct Offer {
    std::optional<std::string> referenznummer;
    std::optional<std::string> stellenangebotsTitel;
    std::optional<std::string> firma;
    std::optional<std::string> hauptberuf;
    std::vector<Lokation> stellenlokationen;
    bool homeofficemoeglich = false;
    bool arbeitszeitVollzeit = false;
    std::optional<std::string> vertragsdauer;
    std::optional<std::string> externeUrl;
    std::optional<std::string> datumErsteVeroeffentlichung;
};

struct Results {
    std::vector<Offer> ergebnisliste;
};

// The offers of the first page for the query, in answer order. The query is checked with `query_ok`
// before any request and becomes every draft's `board` as it stands.
Result<std::vector<JobDraft>> fetch(Http const& http, std::string_view value);

// One offer as a draft, or none when its reference number is missing or holds anything but ASCII
// letters, digits and "-", or its title is blank. The link is `externeUrl` when it is https, else the
// offer's detail page, named by its reference number; an offer that would need that page but has an
// empty reference number is skipped too, since every such offer would get the same link, and the
// store, which recognises a posting by its link, would fold them all into one job.
std::optional<JobDraft> map(Offer offer, std::string_view value);

// Lower-cases the text and upper-cases its first character ("VEREINIGTE STAATEN" gives "Vereinigte
// staaten").
std::string titlecase(std::string_view text);

} // namespace kestrune_sources::arbeitsagentur

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::arbeitsagentur::Adresse> {
    using Adresse = kestrune_sources::arbeitsagentur::Adresse;
    static constexpr std::string_view name = "Adresse";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("ort", &Adresse::ort), field("land", &Adresse::land) };
};

template<> struct Record<kestrune_sources::arbeitsagentur::Lokation> {
    static constexpr std::string_view name = "Lokation";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("adresse", &kestrune_sources::arbeitsagentur::Lokation::adresse) };
};

template<> struct Record<kestrune_sources::arbeitsagentur::Offer> {
    using Offer = kestrune_sources::arbeitsagentur::Offer;
    static constexpr std::string_view name = "Offer";
    static constexpr bool defaults = true;
    static constexpr auto fields = std::tuple { field("referenznummer", &Offer::referenznummer),
        field("stellenangebotsTitel", &Offer::stellenangebotsTitel), field("firma", &Offer::firma),
        field("hauptberuf", &Offer::hauptberuf), field("stellenlokationen", &Offer::stellenlokationen),
        field("homeofficemoeglich", &Offer::homeofficemoeglich),
        field("arbeitszeitVollzeit", &Offer::arbeitszeitVollzeit),
        field("vertragsdauer", &Offer::vertragsdauer), field("externeUrl", &Offer::externeUrl),
        field("datumErsteVeroeffentlichung", &Offer::datumErsteVeroeffentlichung) };
};

template<> struct Record<kestrune_sources::arbeitsagentur::Results> {
    static constexpr std::string_view name = "Results";
    static constexpr bool defaults = true;
    static constexpr auto fields
        = std::tuple { field("ergebnisliste", &kestrune_sources::arbeitsagentur::Results::ergebnisliste) };
};

} // namespace kestrune_core::json
