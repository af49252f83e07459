#pragma once

// The one URL parser of Kestrune: the WHATWG URL Standard's basic URL parser (absolute URLs, and
// references resolved against an optional base), its host parser (domains to ASCII through UTS #46,
// IPv4 with hex and octal parts, IPv6, opaque hosts of non-special schemes) and its serialiser.
//
// What it promises:
// - `parse` accepts exactly what the standard accepts and `href()` is the standard's serialisation, so
//   a URL parsed from its own `href()` is the same URL (the fuzz target checks this).
// - A `Url` is always valid: it only comes from `parse`, and the setters refuse what the standard
//   refuses, leaving the URL unchanged.
// - Error texts name the failure in the standard's terms and never quote the input, so neither a query
//   (where keys travel) nor user info can end up in a log line through them.
//
// Input is UTF-8. Bytes that are not valid UTF-8 are percent-encoded as they are in paths, queries,
// fragments and user info (nothing is lost); in a special URL's host they fail domain-to-ASCII.
// A Url keeps its serialisation in one string with the offsets of its parts, so the accessors are
// views into `href()` and cost nothing.

#include <cstdint>
#include <kestrune_core/result.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune_core::url {

class Url;

// Parses `input` as a URL, resolving it against `base` when it is a relative reference. Fails with
// "invalid URL: <reason> (<failure name of the standard>)", e.g. "invalid URL: the port is out of
// range (port-out-of-range)".
Result<Url> parse(std::string_view input, Url const* base = nullptr);

class Url {
public:
    // The scheme, lower-case, without the ":" ("https").
    std::string_view scheme() const { return slice(0, m_scheme_end); }
    // User name and password as serialised (percent-encoded); empty when absent.
    std::string_view username() const { return slice(username_start(), m_username_end); }
    std::string_view password() const;
    // The serialised host: a lower-case ASCII domain, dotted IPv4, "[...]" IPv6, or an opaque host of a
    // non-special scheme. Empty when there is none; `has_host` tells an empty host ("file:///x",
    // "sc://") from no host at all ("mailto:x@y").
    std::string_view host() const { return slice(m_host_start, m_host_end); }
    bool has_host() const { return m_has_host; }
    // The port when the URL names one other than its scheme's default (the default is never stored).
    std::optional<std::uint16_t> port() const;
    // The port, else the scheme's default port (80, 443, 21 ...), else none.
    std::optional<std::uint16_t> port_or_default() const;
    // The serialised path ("/jobs/123"; an opaque path like "x@y" for "mailto:x@y").
    std::string_view path() const { return slice(m_path_start, path_end()); }
    // Query and fragment as serialised, without "?" and "#"; none when the URL has none (an empty query
    // "https://a/?" is present and empty).
    std::optional<std::string_view> query() const;
    std::optional<std::string_view> fragment() const;
    // The serialisation.
    std::string const& href() const { return m_href; }
    // The serialisation of the URL's origin: "https://example.com:8443" for tuple origins (ftp, http,
    // https, ws, wss, and blob: URLs wrapping an http(s) URL), "null" for every opaque origin.
    std::string origin() const;
    // http, https, ws, wss, ftp and file are special: they always have a host and a hierarchical path.
    bool is_special() const { return m_scheme != Scheme::other; }
    // True for URLs like "mailto:x@y" or "manual:123" whose path is one opaque string.
    bool has_opaque_path() const { return m_opaque_path; }

    // The standard's host setter: sets host and, when the value carries one, port ("example.com:8080").
    // Returns false and leaves the URL unchanged when the standard refuses the value (opaque path, empty
    // host of a special URL, invalid host). As in the standard, what follows the host (a path, or a
    // port part that is out of range) is ignored while the host is still set.
    bool set_host(std::string_view value);
    // The standard's pathname setter; returns false (and changes nothing) for an opaque path.
    bool set_path(std::string_view value);
    // Stores the given serialised query (without "?") or removes it. Characters the query must not
    // hold raw ("#", spaces, controls, non-ASCII) are percent-encoded; "%" is kept, so an already
    // serialised query (form_urlencoded::serialize) is stored as it is.
    void set_query(std::optional<std::string_view> query);
    // The same for the fragment (without "#").
    void set_fragment(std::optional<std::string_view> fragment);

private:
    enum class Scheme : std::uint8_t { other, http, https, ws, wss, ftp, file };
    struct Parser;
    struct Parts;
    friend Result<Url> parse(std::string_view input, Url const* base);

    Url() = default;
    std::string_view slice(std::size_t start, std::size_t end) const
    {
        return std::string_view(m_href).substr(start, end - start);
    }
    std::size_t username_start() const { return m_has_host ? m_scheme_end + 3u : m_username_end; }
    std::size_t path_end() const;
    // Where the part before the path ends; a path that starts with "//" in a URL without host is
    // written after "/." so that it does not read as an authority.
    std::size_t prefix_end() const;
    Parts parts() const;
    void assign(Parts const& parts);

    std::string m_href;
    std::uint32_t m_scheme_end = 0; // the ":" after the scheme
    std::uint32_t m_username_end = 0;
    std::uint32_t m_password_end = 0; // equal to m_username_end when there is no password
    std::uint32_t m_host_start = 0;
    std::uint32_t m_host_end = 0;
    std::uint32_t m_path_start = 0;
    std::uint32_t m_query_start = npos; // the "?", or npos
    std::uint32_t m_fragment_start = npos; // the "#", or npos
    std::int32_t m_port = -1;
    Scheme m_scheme = Scheme::other;
    bool m_has_host = false;
    bool m_opaque_path = false;

    static constexpr std::uint32_t npos = UINT32_MAX;
};

// The standard's percent-encode sets, each a superset of the one before it except where noted.
enum class EncodeSet {
    c0_control, // C0 controls and bytes above "~"
    fragment, // + space " < > `
    query, // C0 control set + space " # < >
    special_query, // query + '
    path, // query + ? ^ ` { }
    userinfo, // path + / : ; = @ [ \ ] |
    component, // userinfo + $ % & + ,
    form_urlencoded, // component + ! ' ( ) ~ (everything but ASCII alphanumerics and * - . _)
};

// Writes every byte of `text` that is in `set` as "%XX" (upper-case hex), the others as they are.
std::string percent_encode(std::string_view text, EncodeSet set);
// Replaces each "%XX" (hex digits of either case) with its byte; other bytes, and a "%" not followed by
// two hex digits, stay as they are. The result is bytes, not necessarily UTF-8.
std::string percent_decode(std::string_view text);

// The application/x-www-form-urlencoded format of queries and form bodies.
namespace form_urlencoded {

using Pair = std::pair<std::string, std::string>;

// Splits on "&" (empty pieces skipped), names and values at the first "=" (a lone "flag" reads as
// ("flag", "")), reads "+" as a space, percent-decodes, and decodes UTF-8 replacing invalid sequences
// with U+FFFD (a leading byte order mark is kept).
std::vector<Pair> parse(std::string_view input);
// Joins "name=value" with "&"; ASCII alphanumerics and "*-._" are written as they are, a space as "+",
// every other byte as "%XX".
std::string serialize(std::vector<Pair> const& pairs);

} // namespace form_urlencoded

} // namespace kestrune_core::url
