// The path state: segments written in place, "." and ".." resolved as they are read.

#include "url_internal.hpp"

namespace kestrune_core::url::detail {

// A non-empty path must begin with "/", since the cut falls at the last "/" found: "/a/b" becomes
// "/a", and "/a" becomes empty.
void shorten_path(std::string& out, std::size_t path_start, bool file)
{
    std::string_view path(out.data() + path_start, out.size() - path_start);
    if (path.empty())
        return;
    if (file && path.size() == 3 && is_normalized_windows_drive_letter(path.substr(1)))
        return;
    out.resize(path_start + path.rfind('/'));
}

std::size_t append_path(std::string& out, std::size_t path_start, std::string_view input, std::size_t p,
    bool special, bool file, bool for_setter)
{
    ByteSet const& ends = for_setter ? (special ? special_setter_path_ends : setter_path_ends)
                                     : (special ? special_path_ends : path_ends);
    ByteSet const& stops = for_setter ? (special ? special_setter_path_stops : setter_path_stops)
                                      : (special ? special_path_stops : path_stops);
    // Index of the slash that opens the current segment, so resizing to it drops the segment and
    // its slash together.
    std::size_t segment_start = out.size();
    out += '/';
    for (;;) {
        std::size_t run = p;
        while (p < input.size() && !stops[input[p]])
            ++p;
        out.append(input.data() + run, p - run);
        // A stop that ends no segment is a byte to encode; for the setter that includes "?",
        // written as %3F.
        if (p < input.size() && !ends[input[p]]) {
            append_encoded_byte(out, input[p++]);
            continue;
        }
        bool slash = p < input.size() && (input[p] == '/' || input[p] == '\\');
        std::string_view segment(out.data() + segment_start + 1, out.size() - segment_start - 1);
        // "%" is not in the path set, so a "%2e" in the input arrives here unchanged.
        if (is_double_dot_segment(segment)) {
            out.resize(segment_start);
            shorten_path(out, path_start, file);
            // A final ".." still leaves a trailing slash: "/a/b/.." is cut to "/a/b", shortened to
            // "/a" and ends as "/a/".
            if (!slash)
                out += '/';
        } else if (is_single_dot_segment(segment)) {
            out.resize(segment_start);
            if (!slash)
                out += '/';
        } else if (file && segment_start == path_start && is_windows_drive_letter(segment)) {
            out[segment_start + 2] = ':';
        }
        if (!slash)
            return p;
        ++p;
        segment_start = out.size();
        out += '/';
    }
}

} // namespace kestrune_core::url::detail
