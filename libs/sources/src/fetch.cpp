/*
 * Hands a request to the adapter for a job source, chosen by its provider id, and keeps API keys
 * out of any error that comes back. Two constant tables drive it: one leads from a provider id to
 * a function that lists postings, the other from a source to a function that reads one posting's
 * description. Both entry points walk their table and let the first equal name decide. Nothing is
 * kept between calls.
 */
#include <kestrune_sources/fetch.hpp>

#include <array>

#include <kestrune_sources/adzuna.hpp>
#include <kestrune_sources/arbeitsagentur.hpp>
#include <kestrune_sources/ashby.hpp>
#include <kestrune_sources/greenhouse.hpp>
#include <kestrune_sources/hackernews.hpp>
#include <kestrune_sources/himalayas.hpp>
#include <kestrune_sources/jobnet.hpp>
#include <kestrune_sources/lever.hpp>
#include <kestrune_sources/personio.hpp>
#include <kestrune_sources/platsbanken.hpp>
#include <kestrune_sources/recruitee.hpp>
#include <kestrune_sources/remoteok.hpp>
#include <kestrune_sources/remotive.hpp>
#include <kestrune_sources/smartrecruiters.hpp>
#include <kestrune_sources/teamtailor.hpp>
#include <kestrune_sources/workable.hpp>
#include <kestrune_sources/workday.hpp>

namespace kestrune_sources {

namespace {

using Drafts = Result<std::vector<JobDraft>>;

// Holds references and views, not copies, so it may not outlive the arguments of the call that
// built it.
struct Inputs {
    Http const& http;
    std::string_view provider;
    // Its meaning depends on the row: greenhouse puts it in a path as a slug, himalayas and
    // hackernews take it as a search query.
    std::string_view value;
    std::string_view company;
    Keys const& keys;
};

using Adapter = Drafts (*)(Inputs const&);

// The two shapes most adapters have.
template<auto Fetch> Drafts board(Inputs const& inputs)
{
    // Fetch is a template argument, so each adapter gets a function of its own that fits a plain
    // function pointer.
    return Fetch(inputs.http, inputs.value, inputs.company);
}

template<auto Fetch> Drafts search(Inputs const& inputs)
{
    return Fetch(inputs.http, inputs.value);
}

struct Route {
    std::string_view provider;
    // A plain function pointer, so a lambda in the table must capture nothing.
    Adapter adapter;
};

// One row per provider id, in the provider table's order, each handing its adapter the inputs it uses.
constexpr std::array<Route, 18> routes = { {
    { "greenhouse", board<greenhouse::fetch> },
    { "lever", [](Inputs const& in) { return lever::fetch(in.http, in.value, in.company, false); } },
    { "lever_eu", [](Inputs const& in) { return lever::fetch(in.http, in.value, in.company, true); } },
    { "ashby", board<ashby::fetch> },
    { "workday", [](Inputs const& in) { return workday::fetch(in.http, in.value, in.company); } },
    { "smartrecruiters", board<smartrecruiters::fetch> },
    { "workable", board<workable::fetch> },
    { "recruitee", board<recruitee::fetch> },
    { "personio", board<personio::fetch> },
    { "teamtailor", board<teamtailor::fetch> },
    { "remotive", search<remotive::fetch> },
    { "himalayas", search<himalayas::fetch> },
    { "remoteok", search<remoteok::fetch> },
    { "hackernews", search<hackernews::fetch> },
    { "adzuna", [](Inputs const& in) { return adzuna::fetch(in.http, in.value, in.keys.adzuna); } },
    { "arbeitsagentur", search<arbeitsagentur::fetch> },
    { "platsbanken", search<platsbanken::fetch> },
    { "jobnet", search<jobnet::fetch> },
} };

using Description = Result<std::optional<std::string>>;
using DescriptionFetch = Description (*)(Http const&, std::string_view board, std::string_view url);

// One row per source whose list comes without descriptions: how a posting's own description is read.
struct DescriptionRoute {
    std::string_view source;
    DescriptionFetch fetch;
};

// The size must equal the number of rows: a larger one compiles, but fills the rest with empty
// names and null functions.
constexpr std::array<DescriptionRoute, 2> description_routes = { {
    { "workday", workday::fetch_description },
    { "smartrecruiters", smartrecruiters::fetch_description },
} };

} // namespace

Drafts fetch(Http const& http, std::string_view provider, std::string_view value, std::string_view company,
    Keys const& keys)
{
    for (auto const& route : routes) {
        if (route.provider != provider)
            continue;
        // Provider, value and company are all string views, so swapping them here would still
        // compile.
        auto drafts = route.adapter(Inputs { http, provider, value, company, keys });
        if (drafts)
            return drafts;
        // The error becomes a board's stored last error and a scan's event: nothing of the keys the
        // request carried may reach either, whatever a server or the transport put in its text.
        std::vector<std::string_view> secrets;
        // These views point into the caller's keys. They are gathered whichever provider failed,
        // and the list stays empty when no adzuna keys are set.
        if (keys.adzuna)
            secrets = { keys.adzuna->app_id, keys.adzuna->app_key };
        return tl::unexpected(drafts.error().scrubbed(secrets));
    }
    // No row matched, so no request was made.
    return tl::unexpected(SourceError::unknown_provider(provider));
}

// An empty optional is a success that means there is nothing to read; only a failed read gives an
// error.
Description fetch_description(
    Http const& http, std::string_view source, std::optional<std::string_view> board, std::string_view url)
{
    for (auto const& route : description_routes) {
        if (route.source != source)
            continue;
        if (!board)
            return std::nullopt;
        auto description = route.fetch(http, *board, url);
        // No keys are passed on this path, so there are none to name.
        if (!description)
            return tl::unexpected(description.error().scrubbed({}));
        return description;
    }
    // Greenhouse, for one, ends here: its list already brings the descriptions.
    return std::nullopt;
}

} // namespace kestrune_sources
