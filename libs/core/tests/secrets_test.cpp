#include <kestrune_core/secrets.hpp>

#include <gtest/gtest.h>

using kestrune_core::secrets::scrub;

namespace {

constexpr std::string_view api_key = "sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs";
constexpr std::string_view app_id = "4f1c9e2a";
constexpr std::string_view app_key = "9b7e5d3c1a0f8e6d4c2b0a9f7e5d3c1a";

} // namespace

TEST(Secrets, ScrubsEveryFormOfTheRequestsCredentials)
{
    struct Case {
        std::string_view text;
        std::string_view scrubbed;
    };
    Case const cases[] = {
        // Whole, alone and inside other text.
        { "Incorrect API key provided: sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs.",
            "Incorrect API key provided: [redacted]." },
        { "key=sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs&x=1", "key=[redacted]&x=1" },
        { "(sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs)", "([redacted])" },
        // Masked to a head and a tail, as providers print keys.
        { "Incorrect API key provided: sk-proj-...1dHs. You can find your key at",
            "Incorrect API key provided: [redacted]. You can find your key at" },
        { "key sk-pro****************1dHs rejected", "key [redacted] rejected" },
        { "key ...1dHs rejected", "key [redacted] rejected" },
        { "key sk-\xE2\x80\xA6"
          "1dHs rejected",
            "key [redacted] rejected" },
        // A piece of it on its own.
        { "token sk-proj-Q7vX2m was cut", "token [redacted] was cut" },
        // Percent-encoded in a URL, upper- and lower-case hex, and the Adzuna pair as a query.
        { "GET /v1?app_id=4f1c9e2a&app_key=9b7e5d3c1a0f8e6d4c2b0a9f7e5d3c1a&what=rust",
            "GET /v1?app_id=[redacted]&app_key=[redacted]&what=rust" },
        // Any bearer token, named or not.
        { "internal error for Bearer sk-proj-Q7vX2mLp9RtZk4WnB8cY1dHs",
            "internal error for Bearer [redacted]" },
        { "header was: Authorization: Bearer abc.def-ghi", "header was: Authorization: Bearer [redacted]" },
        // Nothing else changes: a head without a matching tail, ordinary words, other keys' shapes.
        { "sk-...wxyz is not this key", "sk-...wxyz is not this key" },
        { "the model is overloaded... try again", "the model is overloaded... try again" },
        { "what=rust&where=berlin", "what=rust&where=berlin" },
        { "", "" },
    };
    std::string_view const secrets[] = { api_key, app_id, app_key };
    for (auto const& c : cases)
        EXPECT_EQ(scrub(c.text, secrets), c.scrubbed) << c.text;
}

TEST(Secrets, ScrubsPercentEncodedAndTrimmedKeys)
{
    // A pasted key may carry spaces around it and characters a URL must encode.
    constexpr std::string_view pasted = " ab+cd/ef=gh:1234 ";
    struct Case {
        std::string_view text;
        std::string_view scrubbed;
    };
    Case const cases[] = {
        { "key=ab%2Bcd%2Fef%3Dgh%3A1234 rejected", "key=[redacted] rejected" },
        { "k ab%2bcd%2fef%3dgh%3a1234 rejected", "k [redacted] rejected" },
        { "got 'ab+cd/ef=gh:1234'", "got '[redacted]'" },
    };
    std::string_view const secrets[] = { pasted };
    for (auto const& c : cases)
        EXPECT_EQ(scrub(c.text, secrets), c.scrubbed) << c.text;
}

TEST(Secrets, ShortAndBlankSecretsLeaveOrdinaryTextAlone)
{
    // A short "secret" is removed only where it stands alone, never from inside words.
    EXPECT_EQ(scrub("abc and abcdef", { "abc" }), "[redacted] and abcdef");
    EXPECT_EQ(scrub("plain text", { "", "  " }), "plain text");
    EXPECT_EQ(scrub("plain text", {}), "plain text");
    // Bytes that are not UTF-8 pass through untouched.
    EXPECT_EQ(scrub("bad \xFF byte", { api_key }), "bad \xFF byte");
}
