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

TEST(Secrets, ScrubsAKeyInAnyCaseAndSplitByCharactersThatDoNotPrint)
{
    // Providers that echo a key through their own text handling may change its case or leave
    // invisible characters inside it; on screen each of these reads as the key.
    struct Case {
        std::string_view text;
        std::string_view scrubbed;
    };
    Case const cases[] = {
        // Another letter case, whole and as a piece or a masked form.
        { "Incorrect API key provided: SK-PROJ-Q7VX2MLP9RTZK4WNB8CY1DHS.",
            "Incorrect API key provided: [redacted]." },
        { "key sk-PROJ-q7Vx2mLp9rTzK4wNb8Cy1DhS rejected", "key [redacted] rejected" },
        { "token SK-PROJ-Q7VX2M was cut", "token [redacted] was cut" },
        { "key SK-PROJ-...1DHS rejected", "key [redacted] rejected" },
        // Split by each kind of character that shows nothing: the zero-width space, non-joiner and
        // joiner, the word joiner, the soft hyphen, the byte order mark, a bidirectional mark and
        // isolate, a variation selector, the Mongolian vowel separator and an invisible operator.
        { "key sk-proj-Q7vX\u200B2mLp9RtZk4WnB8cY1dHs rejected", "key [redacted] rejected" },
        { "key sk-proj\u200C-Q7vX2mLp9\u200DRtZk4WnB8cY1dHs rejected", "key [redacted] rejected" },
        { "key s\u2060k-proj-Q7vX2mLp9RtZk4WnB8cY1dH\u00ADs rejected", "key [redacted] rejected" },
        { "key \uFEFFsk-proj-Q7vX2mLp\uFEFF9RtZk4WnB8cY1dHs rejected", "key \uFEFF[redacted] rejected" },
        { "key sk-proj-Q7vX2mLp9RtZk4\u200EWnB8cY1dHs\u2066 rejected", "key [redacted]\u2066 rejected" },
        { "key sk-proj-Q7vX2m\uFE0FLp9RtZk4W\u180EnB8cY1d\u2062Hs rejected", "key [redacted] rejected" },
        // One character between every two, and split and in another case at once.
        { "s\u200Bk\u200B-\u200Bp\u200Br\u200Bo\u200Bj\u200B-"
          "\u200BQ\u200B7\u200Bv\u200BX\u200B2\u200Bm\u200BL"
          "\u200Bp\u200B9\u200BR\u200Bt\u200BZ\u200Bk\u200B4\u200BW\u200Bn\u200BB\u200B8\u200Bc\u200BY"
          "\u200B1\u200Bd\u200BH\u200Bs",
            "[redacted]" },
        { "Bad key SK-\u200BPROJ-Q7VX2MLP9\u00ADRTZK4WNB8CY1DHS!", "Bad key [redacted]!" },
        // A piece split so, and the masked tail of one.
        { "token sk-proj\u200B-Q7vX2m was cut", "token [redacted] was cut" },
        { "key ...1d\u200DHS rejected", "key [redacted] rejected" },
        // Inside a URL in another case, and a credential by its place whose name or scheme is split.
        { "url https://x.test/SK-PROJ-Q7VX2MLP9RTZK4WNB8CY1DHS/models",
            "url https://x.test/[redacted]/models" },
        { "GET /v1?ap\u200Bp_key=anything&what=rust", "GET /v1?ap\u200Bp_key=[redacted]&what=rust" },
        { "internal error for BEARER\u200B ab\u200Bc.def", "internal error for BEARER\u200B [redacted]" },
        // Text without the key keeps its invisible characters and its case.
        { "Zero\u200Bwidth and SOFT\u00ADhyphen stay", "Zero\u200Bwidth and SOFT\u00ADhyphen stay" },
        { "SK-...WXYZ is not this key", "SK-...WXYZ is not this key" },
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
