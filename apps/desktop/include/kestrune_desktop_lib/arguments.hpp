#pragma once

// Reading a command's arguments from the JSON object the page sends.
//
// Each argument is looked up under its key alone and converted by the `Reader` of its type, whose
// error text names the mismatch ("invalid type: integer `5`, expected a string"). Primitive kinds are
// read here; a record type gets a `Reader` specialisation that calls the record's own JSON reader.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kestrune_core/result.hpp"

namespace kestrune_desktop_lib::arguments {

// Converts one argument's JSON value to T. Specialise with
//     static kestrune_core::Result<T> read(nlohmann::json const&);
template<class T>
struct Reader;

template<>
struct Reader<std::string> {
    static kestrune_core::Result<std::string> read(nlohmann::json const& value);
};

// A signed 64-bit integer written as an integer: no fraction, no exponent, within range.
template<>
struct Reader<std::int64_t> {
    static kestrune_core::Result<std::int64_t> read(nlohmann::json const& value);
};

template<>
struct Reader<bool> {
    static kestrune_core::Result<bool> read(nlohmann::json const& value);
};

// How a mismatch message names a JSON value: "integer `5`", "string \"12\"", "floating point `12.5`",
// "boolean `true`", "null", "sequence", "map".
std::string describe(nlohmann::json const& value);

// "invalid type: {described value}, expected {expected}".
kestrune_core::Error invalid_type(nlohmann::json const& value, std::string_view expected);

// An enumeration's word: exactly one of `words` (case-sensitive), else
// "unknown variant `{}`, expected one of `a`, `b`" or an invalid-type error for a non-string.
// Answers the word's index in `words`.
kestrune_core::Result<std::size_t> read_variant(nlohmann::json const& value, std::initializer_list<std::string_view> words);

} // namespace kestrune_desktop_lib::arguments
