#pragma once

// The URL Standard's serialiser written out from a URL's accessors. A URL whose parts do not add up to
// its href has offsets that are off; the URL tests and the URL fuzz target both check this.

#include <string>

#include <kestrune_core/url.hpp>

namespace kestrune_core::url::testing {

inline std::string reassemble(Url const& u)
{
    std::string out(u.scheme());
    out += ':';
    if (u.has_host()) {
        out += "//";
        if (!u.username().empty() || !u.password().empty()) {
            out += u.username();
            if (!u.password().empty()) {
                out += ':';
                out += u.password();
            }
            out += '@';
        }
        out += u.host();
        if (u.port())
            out += ":" + std::to_string(*u.port());
    } else if (!u.has_opaque_path() && u.path().starts_with("//")) {
        out += "/.";
    }
    out += u.path();
    if (u.query())
        out += "?" + std::string(*u.query());
    if (u.fragment())
        out += "#" + std::string(*u.fragment());
    return out;
}

} // namespace kestrune_core::url::testing
