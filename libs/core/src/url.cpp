// The URL parser in its parts, as the standard has them: the parser's states (url_parser.cpp), hosts
// with their IPv4, IPv6 and internationalised domains (url_host.cpp), the path state (url_path.cpp), the
// setters (url_setters.cpp) and the percent-encoding and form encoding of url.hpp (url_encoding.cpp),
// with what they share declared in url_internal.hpp. This file holds the shared functions (the encode
// sets by name, the failures' texts, the default ports) and the accessors of `Url`.

#include <kestrune_core/url.hpp>

#include "url_internal.hpp"

#include <algorithm>
#include <iterator>

namespace kestrune_core::url {

namespace detail {

// The switch has no default, so a compiler that checks enum switches can point out an EncodeSet
// value added without a case here. form_urlencoded leaves through break to the return at the end,
// which gives every path a result.
ByteSet const& set_of(EncodeSet set)
{
    switch (set) {
    case EncodeSet::c0_control:
        return c0_control_set;
    case EncodeSet::fragment:
        return fragment_set;
    case EncodeSet::query:
        return query_set;
    case EncodeSet::special_query:
        return special_query_set;
    case EncodeSet::path:
        return path_set;
    case EncodeSet::userinfo:
        return userinfo_set;
    case EncodeSet::component:
        return component_set;
    case EncodeSet::form_urlencoded:
        break;
    }
    return form_urlencoded_set;
}

// Takes one of two routes. Text without a tab or newline comes back as the same view, with storage
// left untouched and nothing copied; otherwise the filtered text is built in storage and a view of
// that is returned. The caller must therefore keep both text and storage alive, and storage
// unchanged, for as long as it uses the result, and text must not itself point into storage.
std::string_view without_tabs_and_newlines(std::string_view text, std::string& storage)
{
    auto is_tab_or_newline = [](char c) { return c == '\t' || c == '\n' || c == '\r'; };
    auto first = std::find_if(text.begin(), text.end(), is_tab_or_newline);
    if (first == text.end())
        return text;
    // Everything before the first hit is known to be clean of the three characters and is copied
    // in one go; only the rest is tested again. For "ht", a tab and "tp", assign stores "ht" and
    // copy_if adds "tp", giving "http". assign also discards whatever storage held before.
    storage.assign(text.begin(), first);
    std::copy_if(
        first, text.end(), std::back_inserter(storage), [&](char c) { return !is_tab_or_newline(c); });
    return storage;
}

// Builds "invalid URL: reason (name)", for example "invalid URL: the host is missing
// (host-missing)". The lambda only picks two string literals, so the sentence is put together in
// one place.
std::string message(Failure failure)
{
    struct Text {
        char const* reason;
        char const* name;
    };
    auto text = [failure]() -> Text {
        switch (failure) {
        // These two carry no name, so they leave with null pointers and get the fixed text about
        // length. As none shares that path, call this only once a failure is established.
        case Failure::none:
        case Failure::too_long:
            break;
        case Failure::missing_scheme_non_relative_url:
            return { "it has no scheme and there is no base URL to resolve it against",
                "missing-scheme-non-relative-URL" };
        // Shares its name with the case above, since both are the same validation error in the
        // standard; only the reason tells the reader which of the two happened.
        case Failure::missing_scheme_opaque_base:
            return { "it has no scheme and its base URL has an opaque path",
                "missing-scheme-non-relative-URL" };
        case Failure::host_missing:
            return { "the host is missing", "host-missing" };
        case Failure::port_out_of_range:
            return { "the port is out of range", "port-out-of-range" };
        case Failure::port_invalid:
            return { "the port is not a number", "port-invalid" };
        case Failure::host_invalid_code_point:
            return { "the host contains a forbidden code point", "host-invalid-code-point" };
        case Failure::domain_invalid_code_point:
            return { "the domain contains a forbidden code point", "domain-invalid-code-point" };
        case Failure::domain_to_ascii:
            return { "the domain is not a valid internationalised domain name", "domain-to-ASCII" };
        case Failure::ipv4_too_many_parts:
            return { "the IPv4 address has more than four parts", "IPv4-too-many-parts" };
        case Failure::ipv4_non_numeric_part:
            return { "a part of the IPv4 address is not a number", "IPv4-non-numeric-part" };
        case Failure::ipv4_out_of_range_part:
            return { "a part of the IPv4 address is out of range", "IPv4-out-of-range-part" };
        case Failure::ipv6_unclosed:
            return { "the IPv6 address lacks its closing \"]\"", "IPv6-unclosed" };
        case Failure::ipv6_invalid_compression:
            return { "the IPv6 address starts with a single \":\"", "IPv6-invalid-compression" };
        case Failure::ipv6_too_many_pieces:
            return { "the IPv6 address has more than eight pieces", "IPv6-too-many-pieces" };
        case Failure::ipv6_multiple_compression:
            return { "the IPv6 address has more than one \"::\"", "IPv6-multiple-compression" };
        case Failure::ipv6_invalid_code_point:
            return { "the IPv6 address contains an invalid code point", "IPv6-invalid-code-point" };
        case Failure::ipv6_too_few_pieces:
            return { "the IPv6 address has fewer than eight pieces", "IPv6-too-few-pieces" };
        case Failure::ipv4_in_ipv6_too_many_pieces:
            return { "the IPv6 address has too many pieces before its IPv4 part",
                "IPv4-in-IPv6-too-many-pieces" };
        case Failure::ipv4_in_ipv6_invalid_code_point:
            return { "the IPv4 part of the IPv6 address contains an invalid code point",
                "IPv4-in-IPv6-invalid-code-point" };
        case Failure::ipv4_in_ipv6_out_of_range_part:
            return { "a part of the IPv4 part of the IPv6 address is out of range",
                "IPv4-in-IPv6-out-of-range-part" };
        case Failure::ipv4_in_ipv6_too_few_parts:
            return { "the IPv4 part of the IPv6 address has fewer than four parts",
                "IPv4-in-IPv6-too-few-parts" };
        }
        return { nullptr, nullptr };
    }();
    // This test must come before the concatenation, because adding a null char pointer to a
    // std::string is undefined behaviour.
    if (text.reason == nullptr)
        return "invalid URL: it is too long";
    return std::string("invalid URL: ") + text.reason + " (" + text.name + ")";
}

// The comparison is exact, so the scheme must already be in lower case and without its colon. The
// result is an int so that -1 can stand for "no default port"; a file URL gets -1 as well.
int default_port_of(std::string_view scheme)
{
    if (scheme == "http" || scheme == "ws")
        return 80;
    if (scheme == "https" || scheme == "wss")
        return 443;
    if (scheme == "ftp")
        return 21;
    return -1;
}

} // namespace detail

using namespace detail;

// The password ends beyond the username only if there is one, and the + 1u steps over the ":"
// between them. When the two ends are equal the result is an empty view, so callers cannot tell a
// missing password from an empty one here.
std::string_view Url::password() const
{
    return m_password_end > m_username_end ? slice(m_username_end + 1u, m_password_end) : std::string_view();
}

// A negative m_port means that the URL states no port. Port 0 is a real value and is returned as
// such, which is why the test is for less than zero.
std::optional<std::uint16_t> Url::port() const
{
    if (m_port < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(m_port);
}

// A stated port wins; only without one is the scheme's default looked up. An http URL without a
// port gives 80, while a scheme unknown to default_port_of gives nullopt.
std::optional<std::uint16_t> Url::port_or_default() const
{
    if (m_port >= 0)
        return static_cast<std::uint16_t>(m_port);
    int port = default_port_of(scheme());
    if (port < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// The path runs up to the query if there is one, else up to the fragment, else to the end of the
// text. The query has to be tested first because it stands before the fragment: with both present,
// the fragment's start would take the query into the path.
std::size_t Url::path_end() const
{
    if (m_query_start != npos)
        return m_query_start;
    if (m_fragment_start != npos)
        return m_fragment_start;
    return m_href.size();
}

// Without a host, a path starting three past m_scheme_end has "/." in front of it, which the URL
// standard writes so that a path beginning with "//" is not read back as a host. Those two
// characters are left out of the prefix: for "a:/.//b", with m_scheme_end 1 and the path at 4, the
// result is 2, just after "a:".
std::size_t Url::prefix_end() const
{
    return !m_has_host && m_path_start == m_scheme_end + 3u ? m_path_start - 2u : m_path_start;
}

// nullopt means there is no "?" at all, while a "?" with nothing after it gives an empty view. The
// "?" itself is skipped, and the query stops before the "#" if a fragment follows.
std::optional<std::string_view> Url::query() const
{
    if (m_query_start == npos)
        return std::nullopt;
    return slice(m_query_start + 1u, m_fragment_start != npos ? m_fragment_start : m_href.size());
}

// As with the query, a lone "#" gives an empty view rather than nullopt. Nothing follows a
// fragment, so it runs to the end of the text.
std::optional<std::string_view> Url::fragment() const
{
    if (m_fragment_start == npos)
        return std::nullopt;
    return slice(m_fragment_start + 1u, m_href.size());
}

std::string Url::origin() const
{
    switch (m_scheme) {
    case Scheme::http:
    case Scheme::https:
    case Scheme::ws:
    case Scheme::wss:
    case Scheme::ftp: {
        std::string origin;
        // The part of the URL before the path holds the scheme, the host and any port, besides a
        // username and password that the origin drops, so its length is enough for the whole
        // result.
        origin.reserve(m_path_start);
        origin.append(scheme());
        origin += "://";
        origin.append(host());
        // The port appears only if the URL states one; a default port is not filled in from
        // port_or_default.
        if (m_port >= 0) {
            origin += ':';
            append_decimal(origin, static_cast<std::uint32_t>(m_port));
        }
        return origin;
    }
    case Scheme::file:
        break;
    case Scheme::other:
        // A blob URL carries another URL as its path and takes over that one's origin, but only
        // for http and https. The inner call then lands in the first group of cases, so the
        // recursion goes one level deep. A path that does not parse, or has another scheme, gives
        // "null".
        if (scheme() == "blob") {
            auto inner = url::parse(path());
            if (inner && (inner->m_scheme == Scheme::http || inner->m_scheme == Scheme::https))
                return inner->origin();
        }
        break;
    }
    // The text "null" is how the standard serializes an opaque origin. Two URLs that both return
    // it must not be taken for the same origin.
    return "null";
}

// The values are matched to the members of Parts by position, so their order here must follow its
// declaration. m_has_host goes along with host() so that an empty host can be told from none, and
// m_port is passed raw, negative when absent.
Url::Parts Url::parts() const
{
    return { scheme(), m_scheme, username(), password(), m_has_host, host(), m_port, m_opaque_path, path(),
        query(), fragment() };
}

} // namespace kestrune_core::url
