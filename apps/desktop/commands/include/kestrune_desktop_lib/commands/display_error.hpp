#pragma once

// The display text of every error a command can meet, which is all the page ever receives of a failure,
// and the one way a command turns a library's result into its own.
//
// A store error shows its outermost message (its context lines and causes are for diagnostics), an AI
// error its fixed message, a job source's error its message, and an error that already is a display
// text (a JSON error, with its position when it came from text) stays as it is.

#include "kestrune_ai/error.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_sources/http.hpp"

#include <type_traits>
#include <utility>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

// The display text of an error, as the page receives it.
kestrune_core::Error err(kestrune_core::db::DbError error);
kestrune_core::Error err(kestrune_core::Error error);
kestrune_core::Error err(kestrune_ai::LlmError error);
kestrune_core::Error err(kestrune_sources::http::SourceError error);

// A result of any of those error types as a command's result: the value as it is, the error as its
// display text.
template<class T, class E> Result<T> as_command_result(tl::expected<T, E> result)
{
    if (!result)
        return tl::unexpected(err(std::move(result).error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace kestrune_desktop_lib::commands
