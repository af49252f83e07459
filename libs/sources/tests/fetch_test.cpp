/*
 * Checks how the two dispatching functions, `fetch` and `fetch_description`, choose an adapter by
 * provider id. The tests use a fake transport with no answers set up and end by asserting that it
 * saw no request, so each outcome must be decided before any network use.
 */
#include <kestrune_sources/fetch.hpp>

#include <gtest/gtest.h>

#include <kestrune_sources/providers.hpp>
#include <kestrune_sources_testing/fake_transport.hpp>

using namespace kestrune_sources;

TEST(Fetch, RefusesIdsOutsideTheTableWithoutARequest)
{
    auto fake = fakes::fake_http();
    // Ids are matched exactly: a capital letter or a space at either end is enough to make one
    // unknown.
    for (std::string_view id : { "Lever", " greenhouse", "greenhouse ", "", "linkedin" }) {
        auto result = fetch(fake.http, id, "acme", "Acme", {});
        ASSERT_FALSE(result) << id;
        EXPECT_EQ(result.error(), SourceError::unknown_provider(id));
    }
    EXPECT_TRUE(fake.transport->requests().empty());
}

// Every id of the provider table reaches its adapter, whose own check refuses the empty value before
// any request.
TEST(Fetch, RoutesEveryProviderId)
{
    auto fake = fakes::fake_http();
    for (auto const& provider : PROVIDERS) {
        // Remotive sends a stored query as it is, the empty one included.
        if (provider.id == "remotive")
            continue;
        // An error of another kind than `UnknownProvider` proves that the id was found in the
        // table.
        auto result = fetch(fake.http, provider.id, "", "", {});
        ASSERT_FALSE(result) << provider.id;
        EXPECT_NE(result.error().kind, SourceError::Kind::UnknownProvider) << provider.id;
    }
    EXPECT_TRUE(fake.transport->requests().empty());
}

TEST(FetchDescription, IsNoneForOtherSourcesAndWithoutABoard)
{
    auto fake = fakes::fake_http();
    for (std::string_view source : { "greenhouse", "lever", "adzuna", "" })
        EXPECT_EQ(fetch_description(fake.http, source, "acme", "https://boards.greenhouse.io/acme/jobs/1"),
            std::nullopt)
            << source;
    // The same URL is passed with no board, and these two sources then give none.
    for (std::string_view source : { "workday", "smartrecruiters" })
        EXPECT_EQ(
            fetch_description(fake.http, source, std::nullopt, "https://example.com/job/1"), std::nullopt);
    EXPECT_TRUE(fake.transport->requests().empty());
}
