/*
 * Turns JSON command arguments into C++ values, and words the error when the JSON has the wrong
 * type. Each Reader checks the type itself before calling get, so a mismatch becomes a returned
 * error and not a library exception. The type errors go through invalid_type, which relies on
 * describe to name what was received, while values of the right type but out of range or unknown
 * get their own messages.
 */
#include "kestrune_desktop_lib/arguments.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace kestrune_desktop_lib::arguments {

namespace {

// Whole floating-point numbers keep a trailing ".0" so they cannot be mistaken for integers.
std::string float_text(double number)
{
    // Handled first because these texts may hold neither a point nor an exponent, and "inf" would
    // otherwise become "inf.0".
    if (!std::isfinite(number))
        return std::isnan(number) ? "NaN" : (number > 0 ? "inf" : "-inf");
    auto text = fmt::format("{}", number);
    // 3.0 formats as "3" and becomes "3.0", while 2.5 and 1e+30 already show that they are
    // floating point.
    if (text.find_first_of(".eE") == std::string::npos)
        text += ".0";
    return text;
}

} // namespace

std::string describe(nlohmann::json const& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::null:
        return "null";
    case nlohmann::json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>());
    case nlohmann::json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case nlohmann::json::value_t::string:
        // dump adds the quotes and escapes. The replace handler matters because the default one
        // throws on invalid UTF-8, which would lose the error message being built.
        return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::array:
        return "sequence";
    case nlohmann::json::value_t::object:
        return "map";
    case nlohmann::json::value_t::binary:
        return "byte array";
    case nlohmann::json::value_t::discarded:
        break;
    }
    return "value";
}

kestrune_core::Error invalid_type(nlohmann::json const& value, std::string_view expected)
{
    return { fmt::format("invalid type: {}, expected {}", describe(value), expected) };
}

kestrune_core::Result<std::string> Reader<std::string>::read(nlohmann::json const& value)
{
    if (!value.is_string())
        return tl::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

kestrune_core::Result<std::int64_t> Reader<std::int64_t>::read(nlohmann::json const& value)
{
    // is_number_integer is also true for unsigned values, so the second test is what sends those
    // to the range check below. The library's parser stores non-negative integers as unsigned, so
    // 5 takes the lower path and -5 this one.
    if (value.is_number_integer() && !value.is_number_unsigned())
        return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        // Compared while still unsigned: 9223372036854775807 passes, and 9223372036854775808 is
        // refused before the cast could turn it negative.
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return kestrune_core::fail(fmt::format("invalid value: integer `{}`, expected i64", number));
        return static_cast<std::int64_t>(number);
    }
    return tl::unexpected(invalid_type(value, "i64"));
}

kestrune_core::Result<bool> Reader<bool>::read(nlohmann::json const& value)
{
    if (!value.is_boolean())
        return tl::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// Returns the position of the matching word, so the order of words is part of the contract with
// the caller, who has to map the index back in that same order. Matching is exact, including case.
kestrune_core::Result<std::size_t> read_variant(nlohmann::json const& value, std::initializer_list<std::string_view> words)
{
    if (!value.is_string())
        return tl::unexpected(invalid_type(value, "string or map"));
    auto const& word = value.get_ref<std::string const&>();
    std::size_t index = 0;
    for (auto candidate : words) {
        if (candidate == word)
            return index;
        ++index;
    }
    std::string expected;
    // The separator is chosen before the word is appended, so words a and b give "`a`, `b`" with
    // no leading comma.
    for (auto candidate : words)
        expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", candidate);
    return kestrune_core::fail(fmt::format("unknown variant `{}`, expected one of {}", word, expected));
}

} // namespace kestrune_desktop_lib::arguments
