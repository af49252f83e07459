#pragma once

// The ASCII character tests of the parsers (addresses, dates, feeds, markup): each looks at one byte and
// answers for the ASCII letters and digits only, whatever the locale; every byte outside ASCII is no
// letter, digit or hex digit. All are constant expressions, cheap enough for the innermost loops.

namespace kestrune_core::ascii {

// 0 to 9.
constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// A to Z and a to z.
constexpr bool is_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// A to Z lower-cased; every other byte as it is.
constexpr char to_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The value of a hexadecimal digit in either case, or -1 for any other byte.
constexpr int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace kestrune_core::ascii
