#include <fstream>
#include <gtest/gtest.h>
#include <kestrune_core/url.hpp>
#include <nlohmann/json.hpp>
#include <sstream>

#include "url_reassemble.hpp"

using namespace kestrune_core;
using url::Url;
using url::testing::reassemble;

namespace {

// Every URL must read back as itself and be made of its parts.
void expect_consistent(Url const& u)
{
    EXPECT_EQ(reassemble(u), u.href());
    auto again = url::parse(u.href());
    ASSERT_TRUE(again) << u.href() << ": " << again.error().message;
    EXPECT_EQ(again->href(), u.href());
}

Url parsed(std::string_view text)
{
    auto result = url::parse(text);
    EXPECT_TRUE(result) << text << ": " << (result ? "" : result.error().message);
    return result ? *result : *url::parse("invalid:");
}

} // namespace

// The web-platform-tests URL table (urltestdata.json of web-platform-tests/wpt, the URL Standard's test
// data), transcribed to input, base, href or failure, and origin. Every entry of the stored copy runs,
// relative ones included, except:
// - the entry of UTF-16 input with lone surrogates: input here is UTF-8, which cannot hold them;
// - the "searchParams" expectations (no URLSearchParams object here; form_urlencoded has its own tests).
// The stored copy has no file: entries; FileUrls below covers them. Its two path rows with "^" follow
// the 2025 path percent-encode set, which encodes "^".
TEST(Url, PassesTheWebPlatformTestsTable)
{
    std::ifstream file(KESTRUNE_TEST_DATA_DIR "/urltestdata.json");
    ASSERT_TRUE(file) << "missing fixture";
    auto cases = nlohmann::json::parse(file);
    ASSERT_GT(cases.size(), 500u);
    for (auto const& c : cases) {
        auto input = c["input"].get<std::string>();
        SCOPED_TRACE("input: " + input);
        std::optional<Url> base;
        if (!c["base"].is_null()) {
            auto parsed_base = url::parse(c["base"].get<std::string>());
            ASSERT_TRUE(parsed_base) << parsed_base.error().message;
            base = *parsed_base;
        }
        auto result = url::parse(input, base ? &*base : nullptr);
        if (c.contains("failure")) {
            ASSERT_FALSE(result) << "parsed as " << result->href();
            EXPECT_TRUE(result.error().message.starts_with("invalid URL: ")) << result.error().message;
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->href(), c["href"].get<std::string>());
        if (c.contains("origin")) {
            EXPECT_EQ(result->origin(), c["origin"].get<std::string>());
        }
        expect_consistent(*result);
    }
}

TEST(Url, ExposesItsParts)
{
    struct Case {
        char const* input;
        char const* scheme;
        char const* username;
        char const* password;
        bool has_host;
        char const* host;
        std::optional<std::uint16_t> port;
        std::optional<std::uint16_t> port_or_default;
        char const* path;
        std::optional<std::string_view> query;
        std::optional<std::string_view> fragment;
        bool special;
        bool opaque_path;
    };
    Case const cases[] = {
        { "HTTPS://me:s3%20cret@Jobs.Example.COM:8443/a/b?x=1#top", "https", "me", "s3%20cret", true,
            "jobs.example.com", 8443, 8443, "/a/b", "x=1", "top", true, false },
        { "http://example.com", "http", "", "", true, "example.com", std::nullopt, 80, "/", std::nullopt,
            std::nullopt, true, false },
        { "https://example.com:443/?", "https", "", "", true, "example.com", std::nullopt, 443, "/", "",
            std::nullopt, true, false },
        { "https://example.com/#", "https", "", "", true, "example.com", std::nullopt, 443, "/", std::nullopt,
            "", true, false },
        { "mailto:x@y.example", "mailto", "", "", false, "", std::nullopt, std::nullopt, "x@y.example",
            std::nullopt, std::nullopt, false, true },
        { "manual://123", "manual", "", "", true, "123", std::nullopt, std::nullopt, "", std::nullopt,
            std::nullopt, false, false },
        { "file:///home/me/cv.pdf", "file", "", "", true, "", std::nullopt, std::nullopt, "/home/me/cv.pdf",
            std::nullopt, std::nullopt, true, false },
        { "sc:/.//p?q", "sc", "", "", false, "", std::nullopt, std::nullopt, "//p", "q", std::nullopt, false,
            false },
        { "ws://h:80/chat", "ws", "", "", true, "h", std::nullopt, 80, "/chat", std::nullopt, std::nullopt,
            true, false },
        { "ftp://u@[::1]:2121", "ftp", "u", "", true, "[::1]", 2121, 2121, "/", std::nullopt, std::nullopt,
            true, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        auto u = parsed(c.input);
        EXPECT_EQ(u.scheme(), c.scheme);
        EXPECT_EQ(u.username(), c.username);
        EXPECT_EQ(u.password(), c.password);
        EXPECT_EQ(u.has_host(), c.has_host);
        EXPECT_EQ(u.host(), c.host);
        EXPECT_EQ(u.port(), c.port);
        EXPECT_EQ(u.port_or_default(), c.port_or_default);
        EXPECT_EQ(u.path(), c.path);
        EXPECT_EQ(u.query(), c.query);
        EXPECT_EQ(u.fragment(), c.fragment);
        EXPECT_EQ(u.is_special(), c.special);
        EXPECT_EQ(u.has_opaque_path(), c.opaque_path);
        expect_consistent(u);
    }
}

TEST(Url, ParsesIpv4Forms)
{
    struct Case {
        char const* host;
        char const* serialised; // nullptr: refused, with the failure named in `failure`
        char const* failure;
    };
    Case const cases[] = {
        { "127.0.0.1", "127.0.0.1", nullptr },
        { "0x7f.1", "127.0.0.1", nullptr },
        { "0177.0.0.1", "127.0.0.1", nullptr },
        { "2130706433", "127.0.0.1", nullptr },
        { "0X7F000001", "127.0.0.1", nullptr },
        { "127.1", "127.0.0.1", nullptr },
        { "1.2.3.4.", "1.2.3.4", nullptr },
        { "0x", "0.0.0.0", nullptr },
        { "1.2.3.a", "1.2.3.a", nullptr },
        { "1.1.1.0x7g", "1.1.1.0x7g", nullptr }, // the last part is no number: a domain
        { "0x7g.1.1.1", nullptr, "IPv4-non-numeric-part" },
        { "1.2.3.256", nullptr, "IPv4-out-of-range-part" },
        { "256.1.1.1", nullptr, "IPv4-out-of-range-part" },
        { "4294967296", nullptr, "IPv4-out-of-range-part" },
        { "1.2.3.4.5", nullptr, "IPv4-too-many-parts" },
        { "08.1.1.1", nullptr, "IPv4-non-numeric-part" },
        { "foo.1.2.3", nullptr, "IPv4-non-numeric-part" },
        { "1..2", nullptr, "IPv4-non-numeric-part" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        auto result = url::parse(std::string("http://") + c.host + "/");
        if (c.serialised == nullptr) {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message.find(std::string("(") + c.failure + ")"), std::string::npos)
                << result.error().message;
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->host(), c.serialised);
    }
}

TEST(Url, ParsesAndCompressesIpv6)
{
    struct Case {
        char const* host;
        char const* serialised;
        char const* failure;
    };
    Case const cases[] = {
        { "[::1]", "[::1]", nullptr },
        { "[0:0:0:0:0:0:0:1]", "[::1]", nullptr },
        { "[2001:DB8:0:0:1:0:0:1]", "[2001:db8::1:0:0:1]", nullptr }, // the first of two equal runs
        { "[1:0:0:2:0:0:0:3]", "[1:0:0:2::3]", nullptr }, // the longest run
        { "[1:0:2:3:4:5:6:7]", "[1:0:2:3:4:5:6:7]", nullptr }, // a single zero stays
        { "[0:1:0:0:0:0:0:0]", "[0:1::]", nullptr },
        { "[::]", "[::]", nullptr },
        { "[::ffff:192.168.0.1]", "[::ffff:c0a8:1]", nullptr },
        { "[0001:0002::000f]", "[1:2::f]", nullptr },
        { "[1:2:3:4:5:6:7:8:9]", nullptr, "IPv6-too-many-pieces" },
        { "[1::2::3]", nullptr, "IPv6-multiple-compression" },
        { "[:1::]", nullptr, "IPv6-invalid-compression" },
        { "[1:2]", nullptr, "IPv6-too-few-pieces" },
        { "[g::]", nullptr, "IPv6-invalid-code-point" },
        { "[1:]", nullptr, "IPv6-invalid-code-point" },
        { "[::1.2.3]", nullptr, "IPv4-in-IPv6-too-few-parts" },
        { "[::1.2.3.256]", nullptr, "IPv4-in-IPv6-out-of-range-part" },
        { "[::01.2.3.4]", nullptr, "IPv4-in-IPv6-invalid-code-point" },
        { "[1:2:3:4:5:6:7:1.2.3.4]", nullptr, "IPv4-in-IPv6-too-many-pieces" },
        { "[::1", nullptr, "IPv6-unclosed" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        auto result = url::parse(std::string("https://") + c.host + "/x");
        if (c.serialised == nullptr) {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message.find(std::string("(") + c.failure + ")"), std::string::npos)
                << result.error().message;
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->host(), c.serialised);
        // Non-special URLs take IPv6 addresses too.
        auto opaque = url::parse(std::string("sc://") + c.host + "/x");
        ASSERT_TRUE(opaque);
        EXPECT_EQ(opaque->host(), c.serialised);
    }
}

TEST(Url, MapsDomainsToAscii)
{
    struct Case {
        char const* host;
        char const* ascii; // nullptr: refused
    };
    Case const cases[] = {
        { "Jobs.EXAMPLE.com", "jobs.example.com" },
        { "b\xC3\xBC"
          "cher.example",
            "xn--bcher-kva.example" },
        { "B\xC3\x9C"
          "CHER.example",
            "xn--bcher-kva.example" }, // upper case maps before punycode
        { "M\xC3\xBCnchen.de", "xn--mnchen-3ya.de" },
        { "fa\xC3\x9F.de", "xn--fa-hia.de" }, // non-transitional: ß stays ß
        { "\xE2\x98\x83.example", "xn--n3h.example" }, { "xn--bcher-kva.example", "xn--bcher-kva.example" },
        { "XN--BCHER-KVA.example", "xn--bcher-kva.example" },
        { "%62%C3%BC"
          "cher.example",
            "xn--bcher-kva.example" }, // percent-decoded first
        { "\xEF\xBC\xA7\xEF\xBD\x8F.com", "go.com" }, // full-width letters
        { "a\xE3\x80\x82"
          "b.example",
            "a.b.example" }, // ideographic full stop
        { "-x-.example", "-x-.example" }, // CheckHyphens is off
        { "ab--cd.example", "ab--cd.example" }, { "a..b.example", "a..b.example" }, // VerifyDnsLength is off
        { "under_score.example", "under_score.example" }, // UseSTD3ASCIIRules is off
        { "xn--pokxncvks.example", nullptr }, // punycode that does not decode to a valid label
        { "xn--a.example", nullptr },
        { "a\xE2\x80\x8D"
          "b.example",
            nullptr }, // CheckJoiners: a ZWJ outside its context
        { "\xD7\x90"
          "a.example",
            nullptr }, // CheckBidi: a right-to-left label with a left-to-right letter
        { "\xEF\xB7\x90.example", nullptr }, // a noncharacter
        { "\xC2\xAD", nullptr }, // maps to nothing: empty domain
        { "\xEF\xBC\x85\xEF\xBC\x94\xEF\xBC\x91.com", nullptr }, // full-width "%41" maps to a forbidden "%"
        { "%ff.example", nullptr }, // not UTF-8
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.host);
        auto result = url::parse(std::string("https://") + c.host + "/");
        if (c.ascii == nullptr) {
            EXPECT_FALSE(result) << result->href();
            continue;
        }
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->host(), c.ascii);
    }
}

TEST(Url, IdnaToleratesWhatTheUrlStandardSwitchesOff)
{
    // Non-ASCII labels go through ICU, which reports hyphen and length problems that the URL Standard
    // disregards.
    std::string long_label(70, 'a');
    std::vector<std::string> const hosts = { "-b\xC3\xBC"
                                             "cher-.example",
        "b\xC3\xBC"
        "c--her.example",
        long_label + "\xC3\xBC.example", "a..b\xC3\xBC.example" };
    for (auto const& host : hosts) {
        SCOPED_TRACE(host);
        auto result = url::parse("https://" + host + "/");
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_NE(result->host().find("xn--"), std::string_view::npos);
        expect_consistent(*result);
    }
}

TEST(Url, KeepsOpaqueHostsAsWritten)
{
    // Non-special schemes get opaque hosts: no case mapping, no IDNA, non-ASCII percent-encoded.
    auto u = parsed("sc://B\xC3\xBC"
                    "cher.EXAMPLE/x");
    EXPECT_EQ(u.host(), "B%C3%BCcher.EXAMPLE");
    EXPECT_EQ(parsed("sc://%41/").host(), "%41");
    for (auto input : { "sc://a b/", "sc://a<b/", "sc://a^b/", "sc://a|b/", "sc://a@b@/" })
        EXPECT_FALSE(url::parse(input)) << input;
}

TEST(Url, ReadsFileUrls)
{
    struct Case {
        char const* input;
        char const* base;
        char const* href;
    };
    Case const cases[] = {
        { "file:///C:/Users/me/cv.pdf", nullptr, "file:///C:/Users/me/cv.pdf" },
        { "file:c:\\foo\\bar.html", nullptr, "file:///c:/foo/bar.html" },
        { "FILE://localhost/etc/fstab", nullptr, "file:///etc/fstab" },
        { "file://LOCALHOST/x", nullptr, "file:///x" },
        { "file://server/share/x", nullptr, "file://server/share/x" },
        { "file://example.net/C:/", nullptr, "file://example.net/C:/" },
        { "file:///C|/x", nullptr, "file:///C:/x" },
        { "file://C|/x", nullptr, "file:///C:/x" },
        { "file:/C:/x/../../..", nullptr, "file:///C:/" },
        { "file:///home/../../x", nullptr, "file:///x" },
        { "..", "file:///C:/a/b", "file:///C:/" },
        { "x", "file:///home/me/a", "file:///home/me/x" },
        { "/y", "file://host/a/b", "file://host/y" },
        { "//h2/y", "file://host/a", "file://h2/y" },
        { "file:", "file:///a?q#f", "file:///a?q" },
        { "?x", "file:///a/b", "file:///a/b?x" },
        { "#x", "file:///a/b?q", "file:///a/b?q#x" },
        { "\\\\server\\share\\file", "file:///C:/", "file://server/share/file" },
        { "/C:/x", "file://host/a", "file://host/C:/x" },
        { "/x", "file:///C:/a", "file:///C:/x" },
        { "C|/x", "file:///D:/a", "file:///C:/x" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.input);
        std::optional<Url> base;
        if (c.base != nullptr)
            base = parsed(c.base);
        auto result = url::parse(c.input, base ? &*base : nullptr);
        ASSERT_TRUE(result) << result.error().message;
        EXPECT_EQ(result->href(), c.href);
        EXPECT_EQ(result->origin(), "null");
        expect_consistent(*result);
    }
    EXPECT_FALSE(url::parse("file://a b/x"));
    EXPECT_FALSE(url::parse("file://[::1/x"));
}

TEST(Url, ErrorsNameTheFailureAndNeverQuoteTheInput)
{
    struct Case {
        char const* input;
        char const* message;
    };
    Case const cases[] = {
        { "https://exa mple.com/?api_key=SECRET",
            "invalid URL: the domain contains a forbidden code point (domain-invalid-code-point)" },
        { "jobs/SECRET?key=SECRET",
            "invalid URL: it has no scheme and there is no base URL to resolve it against "
            "(missing-scheme-non-relative-URL)" },
        { "https://example.com:99999/?key=SECRET",
            "invalid URL: the port is out of range (port-out-of-range)" },
        { "https://example.com:80a/?key=SECRET", "invalid URL: the port is not a number (port-invalid)" },
        { "https://SECRET@/?key=SECRET", "invalid URL: the host is missing (host-missing)" },
        { "https://xn--pokxncvks/?key=SECRET",
            "invalid URL: the domain is not a valid internationalised domain name (domain-to-ASCII)" },
    };
    for (auto const& c : cases) {
        auto result = url::parse(c.input);
        ASSERT_FALSE(result) << c.input;
        EXPECT_EQ(result.error().message, c.message);
        EXPECT_EQ(result.error().message.find("SECRET"), std::string::npos);
    }
    auto opaque_base = parsed("mailto:x@y");
    auto relative = url::parse("z", &opaque_base);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error().message,
        "invalid URL: it has no scheme and its base URL has an opaque path "
        "(missing-scheme-non-relative-URL)");
}

TEST(Url, SetsHostLikeTheStandardsSetter)
{
    struct Case {
        char const* href;
        char const* value;
        char const* expected; // nullptr: refused, URL unchanged
    };
    Case const cases[] = {
        { "http://example.net/path", "example.com:8080", "http://example.com:8080/path" },
        { "http://example.net:8080/path", "example.com", "http://example.com:8080/path" }, // port kept
        { "http://example.net:8080/path", "example.com:80", "http://example.com/path" }, // default elided
        { "https://example.net:8443/", "example.com:443", "https://example.com/" },
        { "http://example.net/path", "example.com:8080stuff", "http://example.com:8080/path" },
        { "http://example.net/path", "example.com:65536", "http://example.com/path" }, // host still set
        { "http://example.net:81/path", "example.com:", "http://example.com:81/path" },
        { "http://example.net/path", "example.com/stuff", "http://example.com/path" },
        { "http://example.net/path", "example.com?stuff", "http://example.com/path" },
        { "http://example.net/path", "example.com#stuff", "http://example.com/path" },
        { "http://example.net/path", "example.com\\stuff", "http://example.com/path" },
        { "sc://example.net/path", "example.com\\stuff", nullptr }, // "\\" ends no host of sc:
        { "http://example.net/path?q#f", "EX\tAM\nPLE.com", "http://example.com/path?q#f" },
        { "http://example.net/", "[::1]:3000", "http://[::1]:3000/" },
        { "http://example.net/", "0x7f.1", "http://127.0.0.1/" },
        { "http://u:p@example.net/",
            "b\xC3\xBC"
            "cher.de",
            "http://u:p@xn--bcher-kva.de/" },
        { "sc://x/p", "", "sc:///p" },
        { "sc:/p", "h", "sc://h/p" },
        { "sc:/.//p", "h", "sc://h//p" },
        { "file://y/x", "x", "file://x/x" },
        { "file://y/x", "localhost", "file:///x" },
        { "file://y/x", "loc%41lhost", "file:///x" },
        { "file://y/x", "", "file:///x" },
        { "mailto:me@example.net", "example.com", nullptr },
        { "data:text/plain,Stuff", "example.net", nullptr },
        { "http://example.net/", "", nullptr },
        { "http://example.net/", ":8080", nullptr },
        { "http://example.net/", "a b", nullptr },
        { "http://example.net/", "a%b", nullptr },
        { "http://example.net/", "[::1", nullptr },
        { "http://example.net/", "xn--pokxncvks", nullptr },
        { "http://example.net/", "1.2.3.256", nullptr },
        { "sc://user@x/", "", nullptr }, // would drop the credentials
        { "sc://x:8080/", "", nullptr }, // would drop the port
        { "sc://x/", "a^b", nullptr },
        { "file://y/x", "C:", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.href) + " <- " + c.value);
        auto u = parsed(c.href);
        bool accepted = u.set_host(c.value);
        EXPECT_EQ(accepted, c.expected != nullptr);
        EXPECT_EQ(u.href(), c.expected != nullptr ? c.expected : c.href);
        expect_consistent(u);
    }
}

TEST(Url, SetsPathQueryAndFragment)
{
    auto u = parsed("https://a.example/jobs?gh_src=x#top");
    u.set_query("page=2");
    EXPECT_EQ(u.href(), "https://a.example/jobs?page=2#top");
    u.set_query(std::nullopt);
    EXPECT_EQ(u.href(), "https://a.example/jobs#top");
    u.set_query("");
    EXPECT_EQ(u.href(), "https://a.example/jobs?#top");
    u.set_query("q=a b#c&it's=%2F");
    EXPECT_EQ(u.href(), "https://a.example/jobs?q=a%20b%23c&it%27s=%2F#top");
    u.set_fragment("a b");
    EXPECT_EQ(u.href(), "https://a.example/jobs?q=a%20b%23c&it%27s=%2F#a%20b");
    u.set_fragment(std::nullopt);
    u.set_query(url::form_urlencoded::serialize({ { "redirect", "https://b.example/?x=1" } }));
    EXPECT_EQ(u.href(), "https://a.example/jobs?redirect=https%3A%2F%2Fb.example%2F%3Fx%3D1");
    expect_consistent(u);

    // A non-special URL keeps "'" raw in its query, as its parser does.
    auto other = parsed("sc://h/p");
    other.set_query("it's");
    EXPECT_EQ(other.href(), "sc://h/p?it's");

    struct PathCase {
        char const* href;
        char const* path;
        char const* expected; // nullptr: refused
    };
    PathCase const paths[] = {
        { "https://a.example/x?q#f", "/jobs/../careers/ list", "https://a.example/careers/%20list?q#f" },
        { "https://a.example/x", "no-slash", "https://a.example/no-slash" },
        { "https://a.example/x", "", "https://a.example/" },
        { "https://a.example/x", "a?b#c", "https://a.example/a%3Fb%23c" },
        { "https://a.example/x", "\\a\\b", "https://a.example/a/b" },
        { "sc://h/x", "", "sc://h" },
        { "sc:/x", "", "sc:/" },
        { "sc:/x", "//y", "sc:/.//y" },
        { "sc://h/x", "//y", "sc://h//y" },
        { "file:///C:/x", "../..", "file:///" }, // the path is emptied first
        { "file:///x", "/C|/../..", "file:///C:/" },
        { "mailto:x@y", "z", nullptr },
    };
    for (auto const& c : paths) {
        SCOPED_TRACE(std::string(c.href) + " <- " + c.path);
        auto v = parsed(c.href);
        EXPECT_EQ(v.set_path(c.path), c.expected != nullptr);
        EXPECT_EQ(v.href(), c.expected != nullptr ? c.expected : c.href);
        expect_consistent(v);
    }
}

TEST(Url, OpaquePathsKeepReadingTheSameWhenQueryOrFragmentGoes)
{
    // A space before "?" or "#" in an opaque path is written as %20, so dropping what follows cannot leave
    // a trailing space that a reparse would strip.
    auto u = parsed("sc:a b #f");
    EXPECT_EQ(u.href(), "sc:a b%20#f");
    u.set_fragment(std::nullopt);
    EXPECT_EQ(u.href(), "sc:a b%20");
    expect_consistent(u);
    auto v = parsed("sc:a ?q");
    v.set_query(std::nullopt);
    EXPECT_EQ(v.href(), "sc:a%20");
    expect_consistent(v);
}

TEST(Url, ResolvesReferencesAgainstABase)
{
    auto base = parsed("https://boards.example.com/acme/jobs/123?utm=x#apply");
    struct Case {
        char const* reference;
        char const* href;
    };
    Case const cases[] = {
        { "456", "https://boards.example.com/acme/jobs/456" },
        { "../about", "https://boards.example.com/acme/about" },
        { "/other", "https://boards.example.com/other" },
        { "//cdn.example.com/x.js", "https://cdn.example.com/x.js" },
        { "?page=2", "https://boards.example.com/acme/jobs/123?page=2" },
        { "#top", "https://boards.example.com/acme/jobs/123?utm=x#top" },
        { "", "https://boards.example.com/acme/jobs/123?utm=x" },
        { "https:apply", "https://boards.example.com/acme/jobs/apply" },
        { "http:apply", "http://apply/" },
        { "mailto:hr@acme.example", "mailto:hr@acme.example" },
    };
    for (auto const& c : cases) {
        auto result = url::parse(c.reference, &base);
        ASSERT_TRUE(result) << c.reference << ": " << result.error().message;
        EXPECT_EQ(result->href(), c.href) << c.reference;
        expect_consistent(*result);
    }
}

TEST(Url, PercentEncodesWithEachSet)
{
    struct Case {
        url::EncodeSet set;
        std::string_view encoded;
        std::string_view kept;
    };
    Case const cases[] = {
        { url::EncodeSet::c0_control, std::string_view("\0\x01\x1f\x7f\xc3\xa9", 6), " \"#<>'`%/?^{}" },
        { url::EncodeSet::fragment, " \"<>`", "#'{}^?/%" },
        { url::EncodeSet::query, " \"#<>", "'`{}^?/%" },
        { url::EncodeSet::special_query, " \"#<>'", "`{}^?/%" },
        { url::EncodeSet::path, " \"#<>?^`{}", "'/:@|[]%$&+,=;" },
        { url::EncodeSet::userinfo, "/:;=@[\\]^|", "$&+,!~*'()%" },
        { url::EncodeSet::component, "$%&+,", "!~*'()" },
        { url::EncodeSet::form_urlencoded, "!'()~ ", "*-._azAZ09" },
    };
    for (auto const& c : cases) {
        for (char byte : c.encoded) {
            char expected[4];
            std::snprintf(expected, sizeof expected, "%%%02X", static_cast<unsigned char>(byte));
            EXPECT_EQ(url::percent_encode(std::string_view(&byte, 1), c.set), expected)
                << "set " << static_cast<int>(c.set) << " byte " << static_cast<int>(byte);
        }
        EXPECT_EQ(url::percent_encode(c.kept, c.set), c.kept) << "set " << static_cast<int>(c.set);
    }
    EXPECT_EQ(url::percent_encode("caf\xC3\xA9 & co", url::EncodeSet::component), "caf%C3%A9%20%26%20co");
}

TEST(Url, PercentDecodesOnlyWellFormedEscapes)
{
    struct Case {
        std::string_view text;
        std::string_view bytes;
    };
    Case const cases[] = {
        { "%41%4a%4B", "AJK" },
        { "%zz%4%", "%zz%4%" },
        { "100%", "100%" },
        { "%F0%9F%92%A9", "\xF0\x9F\x92\xA9" },
        { "%00", std::string_view("\0", 1) },
        { "a+b", "a+b" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(url::percent_decode(c.text), c.bytes) << c.text;
}

TEST(FormUrlencoded, ParsesPairs)
{
    using Pairs = std::vector<url::form_urlencoded::Pair>;
    struct Case {
        std::string_view input;
        Pairs pairs;
    };
    Case const cases[] = {
        { "a=1&b=2", { { "a", "1" }, { "b", "2" } } },
        { "flag", { { "flag", "" } } },
        { "a=b=c", { { "a", "b=c" } } },
        { "&&a=1&&", { { "a", "1" } } },
        { "=v", { { "", "v" } } },
        { "a+b=c+d", { { "a b", "c d" } } },
        { "q=%2B%20", { { "q", "+ " } } },
        { "x=%E2%82%AC", { { "x", "\xE2\x82\xAC" } } },
        { "x=%FF", { { "x", "\xEF\xBF\xBD" } } },
        { "x=%E2%82", { { "x", "\xEF\xBF\xBD" } } }, // a truncated sequence is one U+FFFD
        { "x=%C3%28", { { "x", "\xEF\xBF\xBD(" } } }, // the byte that breaks a sequence is kept
        { "x=%ED%A0%80", { { "x", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" } } }, // no surrogates
        { "%EF%BB%BFk=v", { { "\xEF\xBB\xBFk", "v" } } }, // a byte order mark stays
        { "%zz=1", { { "%zz", "1" } } },
        { "", {} },
    };
    for (auto const& c : cases)
        EXPECT_EQ(url::form_urlencoded::parse(c.input), c.pairs) << c.input;
}

TEST(FormUrlencoded, SerializesPairs)
{
    using Pairs = std::vector<url::form_urlencoded::Pair>;
    struct Case {
        Pairs pairs;
        std::string_view text;
    };
    Case const cases[] = {
        { { { "a", "b" } }, "a=b" },
        { { { "url", "https://x.example/a?b=c" } }, "url=https%3A%2F%2Fx.example%2Fa%3Fb%3Dc" },
        { { { "q", "a b" } }, "q=a+b" },
        { { { "k", "*-._~!+" } }, "k=*-._%7E%21%2B" },
        { { { "\xC3\xA9", "\xE2\x82\xAC" } }, "%C3%A9=%E2%82%AC" },
        { { { "flag", "" } }, "flag=" },
        { { { "a", "1" }, { "b", "2" }, { "", "" } }, "a=1&b=2&=" },
        { {}, "" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(url::form_urlencoded::serialize(c.pairs), c.text);
}

TEST(FormUrlencoded, RoundTrips)
{
    std::vector<url::form_urlencoded::Pair> const pairs = {
        { "path", "/a/b" },
        { "eq", "x=y" },
        { "amp", "a&b" },
        { "plus", "1+1" },
        { "pct", "100%" },
        { "space", "a b" },
        { "caf\xC3\xA9", "\xF0\x9F\x92\xA9" },
        { "empty", "" },
    };
    auto text = url::form_urlencoded::serialize(pairs);
    EXPECT_EQ(text,
        "path=%2Fa%2Fb&eq=x%3Dy&amp=a%26b&plus=1%2B1&pct=100%25&space=a+b&caf%C3%A9=%F0%9F%92%A9&empty=");
    EXPECT_EQ(url::form_urlencoded::parse(text), pairs);
    EXPECT_EQ(url::form_urlencoded::serialize(url::form_urlencoded::parse(text)), text);
}
