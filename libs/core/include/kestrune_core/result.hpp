#pragma once

// Failures are values. Every fallible function answers a `Result`, whose error carries the text the
// user sees; `TRY` unwraps a result or returns its error, keeping the happy path straight.

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <tl/expected.hpp>

namespace kestrune_core {

// The error of the shared kits (JSON reading, time stamps, URLs, patterns): a display text, and for a
// failure whose reader can act on it, the kind of failure it is. The kind is a short word the command
// layer names (the page chooses from it the sentence it shows and the place that mends the failure);
// it is empty for every other failure, and never part of the text.
struct Error {
    std::string message;
    std::string kind {};

    bool operator==(Error const&) const = default;
};

template<class T, class E = Error> using Result = tl::expected<T, E>;

inline tl::unexpected<Error> fail(std::string message)
{
    return tl::unexpected(Error { std::move(message) });
}

inline tl::unexpected<Error> fail(std::string message, std::string_view kind)
{
    return tl::unexpected(Error { std::move(message), std::string(kind) });
}

namespace detail {

template<class R> auto take_value(R&& result) -> typename std::remove_cvref_t<R>::value_type
{
    if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>)
        return std::move(*result);
}

} // namespace detail

} // namespace kestrune_core

// Evaluates a result; on failure returns its error from the enclosing function, else yields its value.
#define TRY(...)                                                                                             \
    ({                                                                                                       \
        auto&& _kestrune_try_result = (__VA_ARGS__);                                                         \
        if (!_kestrune_try_result)                                                                           \
            return tl::unexpected(std::move(_kestrune_try_result).error());                                  \
        ::kestrune_core::detail::take_value(_kestrune_try_result);                                           \
    })
