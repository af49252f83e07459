// The basic URL parser, state by state.
//
// The parser follows the standard's state machine, but writes the serialisation as it goes instead of
// building a record and serialising it afterwards: the states visit scheme, user info, host, port, path,
// query and fragment in the order they are written, so each part is appended once to `href` and only its
// offsets are remembered. Path segments are written in place and taken back when they turn out to be
// "." or "..". Hosts that are plain ASCII without "xn--" labels are lower-cased here; everything else
// goes through ICU's UTS #46 processing.

#include "url_internal.hpp"

#include <algorithm>
#include <limits>

namespace kestrune_core::url {

using namespace detail;

// The basic URL parser without state override. Each state is a member function that receives the
// position of its first code point and returns the failure, if any, of the rest of the parse.
struct Url::Parser {
    std::string_view input;
    Url const* base;
    Url url;
    std::string cleaned;

    enum class Through { authority, path, query };

    std::string& out() { return url.m_href; }
    bool special() const { return url.m_scheme != Scheme::other; }
    bool file() const { return url.m_scheme == Scheme::file; }
    int at(std::size_t p) const { return p < input.size() ? static_cast<unsigned char>(input[p]) : -1; }
    static std::uint32_t offset(std::size_t position) { return static_cast<std::uint32_t>(position); }

    static Scheme classify(std::string_view scheme)
    {
        if (scheme == "http")
            return Scheme::http;
        if (scheme == "https")
            return Scheme::https;
        if (scheme == "ws")
            return Scheme::ws;
        if (scheme == "wss")
            return Scheme::wss;
        if (scheme == "ftp")
            return Scheme::ftp;
        if (scheme == "file")
            return Scheme::file;
        return Scheme::other;
    }

    Failure run()
    {
        while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20)
            input.remove_prefix(1);
        while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20)
            input.remove_suffix(1);
        input = without_tabs_and_newlines(input, cleaned);

        if (!input.empty() && ascii::is_alpha(input[0])) {
            std::size_t end = 1;
            while (end < input.size() && is_scheme_code_point(input[end]))
                ++end;
            if (end < input.size() && input[end] == ':') {
                out().reserve(input.size() + 8);
                out().assign(input.substr(0, end));
                std::transform(out().begin(), out().end(), out().begin(), ascii::to_lower);
                url.m_scheme = classify(out());
                url.m_scheme_end = offset(end);
                out() += ':';
                return after_scheme(end + 1);
            }
        }
        return no_scheme();
    }

    Failure after_scheme(std::size_t p)
    {
        if (file())
            return file_state(p);
        if (special()) {
            if (base != nullptr && base->m_scheme == url.m_scheme) {
                // The special relative or authority state.
                if (at(p) == '/' && at(p + 1) == '/')
                    return special_authority_ignore_slashes(p + 2);
                return relative(p);
            }
            // The special authority slashes state.
            if (at(p) == '/' && at(p + 1) == '/')
                p += 2;
            return special_authority_ignore_slashes(p);
        }
        if (at(p) == '/') {
            // The path or authority state.
            if (at(p + 1) == '/')
                return authority(p + 2);
            set_no_host();
            url.m_path_start = offset(out().size());
            return path(p + 1);
        }
        set_no_host();
        return opaque_path(p);
    }

    Failure no_scheme()
    {
        if (base == nullptr)
            return Failure::missing_scheme_non_relative_url;
        if (base->m_opaque_path) {
            if (at(0) != '#')
                return Failure::missing_scheme_opaque_base;
            copy_base(Through::query);
            url.m_opaque_path = true;
            return fragment(1);
        }
        if (base->m_scheme == Scheme::file)
            return file_state(0);
        return relative(0);
    }

    void set_no_host()
    {
        auto end = offset(out().size());
        url.m_username_end = url.m_password_end = url.m_host_start = url.m_host_end = end;
        url.m_has_host = false;
    }

    // Starts the URL as a copy of the base's scheme and authority, and of its path and query as asked.
    // A reference read on the base from the code point `c` at `p`: a query keeps the base's path, a
    // fragment or the end its path and query, each read to the end. Any other code point starts from the
    // base's path, which the caller trims as its state asks before reading on; then nothing is answered.
    std::optional<Failure> rest_on_base(int c, std::size_t p)
    {
        if (c == '?') {
            copy_base(Through::path);
            return query(p + 1);
        }
        if (c == '#') {
            copy_base(Through::query);
            return fragment(p + 1);
        }
        if (c == -1) {
            copy_base(Through::query);
            return finish();
        }
        copy_base(Through::path);
        return std::nullopt;
    }

    void copy_base(Through through)
    {
        Url const& from = *base;
        auto& href = out();
        href.clear();
        href.reserve(from.m_href.size() + input.size() + 8);
        href.append(from.m_href, 0, from.prefix_end());
        url.m_scheme = from.m_scheme;
        url.m_scheme_end = from.m_scheme_end;
        url.m_username_end = from.m_username_end;
        url.m_password_end = from.m_password_end;
        url.m_host_start = from.m_host_start;
        url.m_host_end = from.m_host_end;
        url.m_port = from.m_port;
        url.m_has_host = from.m_has_host;
        url.m_path_start = offset(href.size());
        if (through != Through::authority)
            href.append(from.path());
        if (through == Through::query && from.m_query_start != npos) {
            url.m_query_start = offset(href.size());
            href += '?';
            href.append(*from.query());
        }
    }

    Failure relative(std::size_t p)
    {
        url.m_scheme = base->m_scheme;
        out().assign(base->scheme());
        url.m_scheme_end = offset(out().size());
        out() += ':';
        int c = at(p);
        if (c == '/' || (special() && c == '\\'))
            return relative_slash(p + 1);
        if (auto done = rest_on_base(c, p))
            return *done;
        shorten_path(out(), url.m_path_start, false);
        return path(p);
    }

    Failure relative_slash(std::size_t p)
    {
        int c = at(p);
        if (special() && (c == '/' || c == '\\'))
            return special_authority_ignore_slashes(p + 1);
        if (c == '/')
            return authority(p + 1);
        copy_base(Through::authority);
        return path(p);
    }

    Failure special_authority_ignore_slashes(std::size_t p)
    {
        while (at(p) == '/' || at(p) == '\\')
            ++p;
        return authority(p);
    }

    // The authority state, reading ahead to the end of the authority: everything before its last "@" is
    // user info, split at its first ":" into user name and password.
    Failure authority(std::size_t p)
    {
        ByteSet const& ends = special() ? special_authority_ends : authority_ends;
        std::size_t end = p;
        while (end < input.size() && !ends[input[end]])
            ++end;
        auto& href = out();
        href += "//";
        url.m_has_host = true;
        auto authority = input.substr(p, end - p);
        auto at_sign = authority.rfind('@');
        if (at_sign != std::string_view::npos) {
            auto userinfo = authority.substr(0, at_sign);
            auto colon = userinfo.find(':');
            std::size_t username_start = href.size();
            append_encoded(href, userinfo.substr(0, colon), userinfo_set);
            url.m_username_end = offset(href.size());
            if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
                href += ':';
                append_encoded(href, userinfo.substr(colon + 1), userinfo_set);
            }
            url.m_password_end = offset(href.size());
            if (href.size() > username_start)
                href += '@';
            p += at_sign + 1;
            if (p == end)
                return Failure::host_missing;
        } else {
            url.m_username_end = url.m_password_end = offset(href.size());
        }
        url.m_host_start = offset(href.size());
        return host(p, end);
    }

    Failure host(std::size_t p, std::size_t end)
    {
        std::size_t colon = p;
        bool inside_brackets = false;
        for (; colon < end; ++colon) {
            char c = input[colon];
            if (c == ':' && !inside_brackets)
                break;
            if (c == '[')
                inside_brackets = true;
            else if (c == ']')
                inside_brackets = false;
        }
        auto text = input.substr(p, colon - p);
        if (text.empty() && (colon < end || special()))
            return Failure::host_missing;
        if (auto failure = append_host(text, special(), out()); failure != Failure::none)
            return failure;
        url.m_host_end = offset(out().size());
        if (colon < end)
            return port(colon + 1, end);
        return path_start(end);
    }

    Failure port(std::size_t p, std::size_t end)
    {
        std::uint32_t value = 0;
        std::size_t i = p;
        for (; i < end && ascii::is_digit(input[i]); ++i)
            value = std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(input[i] - '0'), 65536);
        if (i < end)
            return Failure::port_invalid;
        if (i > p) {
            if (value > 65535)
                return Failure::port_out_of_range;
            if (static_cast<int>(value) != default_port_of(url.scheme())) {
                url.m_port = static_cast<std::int32_t>(value);
                out() += ':';
                append_decimal(out(), value);
            }
        }
        return path_start(end);
    }

    Failure file_state(std::size_t p)
    {
        url.m_scheme = Scheme::file;
        out().assign("file://");
        url.m_scheme_end = 4;
        url.m_has_host = true;
        url.m_username_end = url.m_password_end = url.m_host_start = url.m_host_end = offset(out().size());
        int c = at(p);
        if (c == '/' || c == '\\')
            return file_slash(p + 1);
        if (base != nullptr && base->m_scheme == Scheme::file) {
            if (auto done = rest_on_base(c, p))
                return *done;
            if (starts_with_windows_drive_letter(input.substr(p)))
                out().resize(url.m_path_start);
            else
                shorten_path(out(), url.m_path_start, true);
            return path(p);
        }
        url.m_path_start = offset(out().size());
        return path(p);
    }

    Failure file_slash(std::size_t p)
    {
        int c = at(p);
        if (c == '/' || c == '\\')
            return file_host(p + 1);
        if (base != nullptr && base->m_scheme == Scheme::file) {
            out().append(base->host());
            url.m_host_end = offset(out().size());
            url.m_path_start = offset(out().size());
            auto base_path = base->path();
            if (!starts_with_windows_drive_letter(input.substr(p)) && base_path.size() >= 3
                && is_normalized_windows_drive_letter(base_path.substr(1, 2))
                && (base_path.size() == 3 || base_path[3] == '/'))
                out().append(base_path.substr(0, 3));
            return path(p);
        }
        url.m_path_start = offset(out().size());
        return path(p);
    }

    Failure file_host(std::size_t p)
    {
        std::size_t end = p;
        while (end < input.size() && !file_host_ends[input[end]])
            ++end;
        auto buffer = input.substr(p, end - p);
        if (is_windows_drive_letter(buffer)) {
            // A drive letter where the host would be: it starts the path.
            url.m_path_start = offset(out().size());
            return path(p);
        }
        if (!buffer.empty()) {
            if (auto failure = append_host(buffer, true, out()); failure != Failure::none)
                return failure;
            if (std::string_view(out()).substr(url.m_host_start) == "localhost")
                out().resize(url.m_host_start);
            url.m_host_end = offset(out().size());
        }
        return path_start(end);
    }

    Failure path_start(std::size_t p)
    {
        url.m_path_start = offset(out().size());
        int c = at(p);
        if (special())
            return path(c == '/' || c == '\\' ? p + 1 : p);
        if (c == '?')
            return query(p + 1);
        if (c == '#')
            return fragment(p + 1);
        if (c != -1)
            return path(c == '/' ? p + 1 : p);
        return finish();
    }

    Failure path(std::size_t p)
    {
        std::size_t stop = append_path(out(), url.m_path_start, input, p, special(), file(), false);
        if (at(stop) == '?')
            return query(stop + 1);
        if (at(stop) == '#')
            return fragment(stop + 1);
        return finish();
    }

    // A space is kept unless a query or fragment follows it: an opaque path never ends in a raw space,
    // so removing the query or fragment later cannot change how the URL reads back.
    Failure opaque_path(std::size_t p)
    {
        url.m_opaque_path = true;
        url.m_path_start = offset(out().size());
        auto& href = out();
        for (;;) {
            std::size_t run = p;
            while (p < input.size() && !opaque_path_stops[input[p]])
                ++p;
            href.append(input.data() + run, p - run);
            if (p == input.size())
                return finish();
            char c = input[p];
            if (c == '?')
                return query(p + 1);
            if (c == '#')
                return fragment(p + 1);
            if (c == ' ')
                href += at(p + 1) == '?' || at(p + 1) == '#' ? "%20" : " ";
            else
                append_encoded_byte(href, c);
            ++p;
        }
    }

    Failure query(std::size_t p)
    {
        url.m_query_start = offset(out().size());
        out() += '?';
        auto end = std::min(input.find('#', p), input.size());
        append_encoded(out(), input.substr(p, end - p), special() ? special_query_set : query_set);
        if (end < input.size())
            return fragment(end + 1);
        return finish();
    }

    Failure fragment(std::size_t p)
    {
        url.m_fragment_start = offset(out().size());
        out() += '#';
        append_encoded(out(), input.substr(p), fragment_set);
        return finish();
    }

    Failure finish()
    {
        auto& href = out();
        if (href.size() >= npos32)
            return Failure::too_long;
        if (!url.m_has_host && !url.m_opaque_path && href.compare(url.m_path_start, 2, "//") == 0) {
            href.insert(url.m_path_start, "/.");
            url.m_path_start += 2;
            if (url.m_query_start != npos32)
                url.m_query_start += 2;
            if (url.m_fragment_start != npos32)
                url.m_fragment_start += 2;
        }
        return Failure::none;
    }

    static constexpr std::uint32_t npos32 = Url::npos;
};

Result<Url> parse(std::string_view input, Url const* base)
{
    Url::Parser parser { input, base, Url {}, {} };
    if (auto failure = parser.run(); failure != Failure::none)
        return fail(message(failure));
    return std::move(parser.url);
}

} // namespace kestrune_core::url
