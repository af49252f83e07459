#pragma once

// Removes Unicode white space from both ends of a UTF-8 text (text that is not UTF-8 is left as it is).
// FIXME: use the Unicode helpers of kestrune_core once they land.

#include <string_view>

#include <glib.h>

namespace kestrune_desktop_lib {

inline std::string_view trim_white_space(std::string_view text)
{
    if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
        return text;
    auto is_space_at = [](char const* position) { return g_unichar_isspace(g_utf8_get_char(position)); };
    char const* begin = text.data();
    char const* end = text.data() + text.size();
    while (begin < end && is_space_at(begin))
        begin = g_utf8_next_char(begin);
    while (end > begin) {
        char const* last = g_utf8_find_prev_char(begin, end);
        if (!last || !is_space_at(last))
            break;
        end = last;
    }
    return { begin, static_cast<std::size_t>(end - begin) };
}

} // namespace kestrune_desktop_lib
