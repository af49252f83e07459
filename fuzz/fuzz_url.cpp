// Feeds arbitrary bytes to the URL parser and its setters. Every URL that comes out must read back as
// itself (parse(href).href == href) and be made of the parts its accessors show; form-urlencoded text
// must survive a serialise and parse. Any mismatch aborts with both texts.

#include <kestrune_core/url.hpp>

#include "../libs/core/tests/url_reassemble.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

using kestrune_core::url::Url;
namespace url = kestrune_core::url;
using kestrune_core::url::testing::reassemble;

namespace {

[[noreturn]] void mismatch(char const* what, std::string_view expected, std::string_view actual)
{
    std::fprintf(stderr, "%s\n  expected: %.*s\n  actual:   %.*s\n", what, static_cast<int>(expected.size()),
        expected.data(), static_cast<int>(actual.size()), actual.data());
    std::abort();
}

void check(Url const& u, char const* how)
{
    if (auto parts = reassemble(u); parts != u.href())
        mismatch(how, u.href(), parts);
    auto again = url::parse(u.href());
    if (!again)
        mismatch(how, u.href(), again.error().message);
    if (again->href() != u.href())
        mismatch(how, u.href(), again->href());
    (void)u.origin();
    (void)u.port_or_default();
}

Url const& base()
{
    static Url const url = *url::parse("https://user:pass@example.com:8443/a/b/c?q=1#f");
    return url;
}

Url const& file_base()
{
    static Url const url = *url::parse("file:///C:/dir/file");
    return url;
}

Url const& opaque_host_base()
{
    static Url const url = *url::parse("sc://user@host:99/p/q");
    return url;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<char const*>(data), size);

    if (auto u = url::parse(input))
        check(*u, "parse");
    for (Url const* b : { &base(), &file_base(), &opaque_host_base() }) {
        if (auto u = url::parse(input, b))
            check(*u, "parse against a base");
        Url host = *b;
        if (host.set_host(input))
            check(host, "set_host");
        Url path = *b;
        if (path.set_path(input))
            check(path, "set_path");
        Url query = *b;
        query.set_query(input);
        check(query, "set_query");
        Url fragment = *b;
        fragment.set_fragment(input);
        check(fragment, "set_fragment");
    }

    auto pairs = url::form_urlencoded::parse(input);
    auto text = url::form_urlencoded::serialize(pairs);
    if (url::form_urlencoded::parse(text) != pairs)
        mismatch("form_urlencoded round trip", std::string(input), text);
    if (url::percent_decode(url::percent_encode(input, url::EncodeSet::component)) != input)
        mismatch("percent-encoding round trip", input, url::percent_encode(input, url::EncodeSet::component));
    return 0;
}
