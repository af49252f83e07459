// The setters: each rebuilds the URL from its parts with one of them replaced, as the standard's setters
// run the parser from one state for the new value.

#include "url_internal.hpp"

namespace kestrune_core::url {

using namespace detail;

// Builds the new string apart and moves it into m_href last, because the views in `parts` may
// point into the old m_href. Each offset is taken as its part is written, so the steps must keep
// the order of the URL.
void Url::assign(Parts const& parts)
{
    std::string href;
    href.reserve(m_href.size() + parts.host.size() + parts.path.size() + parts.query.value_or("").size()
        + parts.fragment.value_or("").size() + 8);
    href.append(parts.scheme);
    m_scheme_end = static_cast<std::uint32_t>(href.size());
    href += ':';
    if (parts.has_host) {
        href += "//";
        href.append(parts.username);
        m_username_end = static_cast<std::uint32_t>(href.size());
        if (!parts.password.empty()) {
            href += ':';
            href.append(parts.password);
        }
        m_password_end = static_cast<std::uint32_t>(href.size());
        // A password without a user name still needs the "@", as in ":pw@".
        if (!parts.username.empty() || !parts.password.empty())
            href += '@';
        m_host_start = static_cast<std::uint32_t>(href.size());
        href.append(parts.host);
        m_host_end = static_cast<std::uint32_t>(href.size());
        if (parts.port >= 0) {
            href += ':';
            append_decimal(href, static_cast<std::uint32_t>(parts.port));
        }
    } else {
        m_username_end = m_password_end = m_host_start = m_host_end = static_cast<std::uint32_t>(href.size());
        // Without a host, a path such as "//x" would read back as an authority. For the scheme
        // "web" the result is "web:/.//x" with m_path_start at 6, so the path itself stays "//x".
        if (!parts.opaque_path && parts.path.starts_with("//"))
            href += "/.";
    }
    m_path_start = static_cast<std::uint32_t>(href.size());
    href.append(parts.path);
    m_query_start = npos;
    if (parts.query) {
        m_query_start = static_cast<std::uint32_t>(href.size());
        href += '?';
        href.append(*parts.query);
    }
    m_fragment_start = npos;
    if (parts.fragment) {
        m_fragment_start = static_cast<std::uint32_t>(href.size());
        href += '#';
        href.append(*parts.fragment);
    }
    m_scheme = parts.kind;
    m_has_host = parts.has_host;
    m_port = parts.port;
    m_opaque_path = parts.opaque_path;
    m_href = std::move(href);
}

bool Url::set_host(std::string_view value)
{
    if (m_opaque_path)
        return false;
    std::string cleaned;
    value = without_tabs_and_newlines(value, cleaned);
    // `next` gets only a view of this string, so it must live until assign() has copied it.
    std::string host;
    Parts next = parts();
    next.has_host = true;
    if (m_scheme == Scheme::file) {
        // The file host state: no port, and "localhost" is the empty host.
        auto buffer = value.substr(0, value.find_first_of("/\\?#"));
        if (!buffer.empty()) {
            if (append_host(buffer, true, host) != Failure::none)
                return false;
            if (host == "localhost")
                host.clear();
        }
        next.host = host;
        assign(next);
        return true;
    }

    ByteSet const& ends = is_special() ? special_authority_ends : authority_ends;
    std::size_t end = 0;
    bool inside_brackets = false;
    for (; end < value.size(); ++end) {
        char c = value[end];
        // A colon inside brackets belongs to an IPv6 address, so "[::1]:81" splits after the "]".
        if ((c == ':' && !inside_brackets) || ends[c])
            break;
        if (c == '[')
            inside_brackets = true;
        else if (c == ']')
            inside_brackets = false;
    }
    auto buffer = value.substr(0, end);
    bool has_port = end < value.size() && value[end] == ':';
    if (buffer.empty()) {
        if (has_port || is_special())
            return false;
        // An empty host cannot carry user info or a port, so it is refused while the URL has
        // either.
        if (!username().empty() || !password().empty() || m_port >= 0)
            return false;
    }
    if (append_host(buffer, is_special(), host) != Failure::none)
        return false;
    next.host = host;
    if (has_port) {
        std::size_t digits_end = end + 1;
        std::uint32_t port = 0;
        // The cap at 65536 keeps a long run of digits from wrapping while still marking it out of
        // range: 99999 becomes 65536.
        for (; digits_end < value.size() && ascii::is_digit(value[digits_end]); ++digits_end)
            port = std::min<std::uint32_t>(
                port * 10 + static_cast<std::uint32_t>(value[digits_end] - '0'), 65536);
        // A missing or out-of-range port keeps the old one, and the host is still applied. Digits
        // count up to the first other byte, so "8080x" gives 8080; the scheme's default, such as
        // 443 for https, is stored as -1.
        if (digits_end > end + 1 && port <= 65535)
            next.port
                = static_cast<int>(port) == default_port_of(scheme()) ? -1 : static_cast<std::int32_t>(port);
    }
    assign(next);
    return true;
}

bool Url::set_path(std::string_view value)
{
    if (m_opaque_path)
        return false;
    std::string cleaned;
    value = without_tabs_and_newlines(value, cleaned);
    std::string path;
    if (is_special()) {
        // append_path writes the leading slash itself, so one in the value is skipped.
        std::size_t start = !value.empty() && (value[0] == '/' || value[0] == '\\') ? 1 : 0;
        // The path is built in its own string, hence the path start of 0. In setter mode the whole
        // value is read, so the returned position is not needed.
        append_path(path, 0, value, start, true, m_scheme == Scheme::file, true);
    } else if (!value.empty()) {
        append_path(path, 0, value, value[0] == '/' ? 1 : 0, false, false, true);
    } else if (!m_has_host) {
        // Appended rather than assigned: GCC 12's flow analysis, under AddressSanitizer, reads the
        // assignment of a literal to this string as an overlapping copy and warns (-Wrestrict).
        path.push_back('/');
    }
    Parts next = parts();
    next.path = path;
    assign(next);
    return true;
}

// nullopt drops the query with its "?", while an empty value leaves a bare "?". A "#" in the value
// becomes %23, so it cannot start a fragment.
void Url::set_query(std::optional<std::string_view> value)
{
    std::string encoded;
    Parts next = parts();
    next.query = std::nullopt;
    if (value) {
        append_encoded(encoded, *value, is_special() ? special_query_set : query_set);
        next.query = encoded;
    }
    assign(next);
}

// Unlike in a query, a "#" inside the value is kept as it is, since the fragment runs to the end
// of the URL.
void Url::set_fragment(std::optional<std::string_view> value)
{
    std::string encoded;
    Parts next = parts();
    next.fragment = std::nullopt;
    if (value) {
        append_encoded(encoded, *value, fragment_set);
        next.fragment = encoded;
    }
    assign(next);
}

} // namespace kestrune_core::url
