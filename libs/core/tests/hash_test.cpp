/*
 * Checks the hash helpers against fixed answers: SHA-1 and SHA-384 digests of known inputs, and
 * base64 in both directions. The two base64 tests divide the work: canonical text must decode to
 * the bytes it was encoded from, and other spellings must fail with one fixed message.
 */
#include <kestrune_core/hash.hpp>

#include <gtest/gtest.h>

using namespace kestrune_core::hash;

TEST(Hash, Sha1KnownVectors)
{
    struct Case {
        std::string data;
        std::string_view hex;
    };
    // The explicit length 3 keeps the zero byte in the last input; built from the bare literal,
    // the string would end after "a".
    Case const cases[] = {
        { "", "da39a3ee5e6b4b0d3255bfef95601890afd80709" },
        { "abc", "a9993e364706816aba3e25717850c26c9cd0d89d" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1" },
        { std::string(1'000'000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f" },
        { std::string("a\0b", 3), "4a3dec2d1f8245280855c42db0ee4239f917fdb8" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sha1_hex(c.data), c.hex) << c.data.size();
}

TEST(Hash, Sha384KnownVectors)
{
    struct Case {
        std::string_view data;
        std::string_view hex;
    };
    // clang-format off
    Case const cases[] = {
        { "", "38b060a751ac96384cd9327eb1b1e36a21fdb71114be0743"
              "4c0cc7bf63f6e1da274edebfe76f65fbd51ad2f14898b95b" },
        { "abc", "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded163"
                 "1a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7" },
    };
    // clang-format on
    for (auto const& c : cases) {
        EXPECT_EQ(sha384_hex(c.data), c.hex) << c.data;
        EXPECT_EQ(sha384(c.data).size(), 48u);
    }
    // The raw digest in base64, as integrity checksums write it.
    EXPECT_EQ(
        base64_encode(sha384("abc")), "ywB1P0WjXou1oD1pmsZQBycsMqsO3tFjGotgWkP/W+2AhgcroefMI1i67KE0yCWn");
}

TEST(Hash, Base64RoundTrips)
{
    struct Case {
        std::string bytes;
        std::string_view text;
    };
    // Lengths 1 to 6 meet both paddings twice: one leftover byte gives two `=`, two leftover bytes
    // give one. FB FF 00 splits into the values 62, 63, 60 and 0, so it reaches `+` and `/`.
    Case const cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { std::string("\xFB\xFF\0", 3), "+/8A" },
    };
    for (auto const& c : cases) {
        EXPECT_EQ(base64_encode(c.bytes), c.text);
        EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
    }
}

TEST(Hash, Base64RefusesWhatItDoesNotWrite)
{
    // `Zh==` has a valid shape but leaves 0001 in the four unused bits where `Zg==` has 0000, and
    // `Zm9=` leaves 01 in its two; accepting them would give the same bytes several spellings.
    // `Zm-v` uses the URL-safe alphabet.
    for (std::string_view text :
        { "Zg=", "Zg", "Zm9v\n", "Zm9v Yg==", "Z===", "Zg==Zg==", "Zh==", "Zm9=", "Zm-v", "====" }) {
        auto decoded = base64_decode(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message, "invalid base64");
    }
}
