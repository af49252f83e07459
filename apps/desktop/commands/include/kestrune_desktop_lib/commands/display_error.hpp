#pragma once

// The display text of every error a command can meet, which is all the page ever receives of a failure,
// and the one way a command turns a library's result into its own.
//
// A store error shows its outermost message (its context lines and causes are for diagnostics), an AI
// error its fixed message, a job source's error its message, and an error that already is a display
// text (a JSON error, with its position when it came from text) stays as it is.
//
// Beside its text, a failure the user can do something about carries its kind (`error_kind`): the page
// reads the kind, never the words, to put a sentence of its own above the text and to offer the place
// that mends the failure, so a text may be reworded without sending the user anywhere else.

#include "kestrune_ai/error.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_sources/http.hpp"

#include <string_view>
#include <type_traits>
#include <utility>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

// The kinds of failure the page tells apart. The words are the page's too (api/errors.ts).
namespace error_kind {

// No AI settings are stored.
inline constexpr std::string_view ai_settings = "ai_settings";
// The AI provider needs a key and none is stored.
inline constexpr std::string_view ai_key_missing = "ai_key_missing";
// The provider refused the key (HTTP 401 or 403).
inline constexpr std::string_view ai_key_rejected = "ai_key_rejected";
// The provider could not be reached, or did not answer in time.
inline constexpr std::string_view ai_unreachable = "ai_unreachable";
inline constexpr std::string_view ai_rate_limited = "ai_rate_limited";
// The model declined the request.
inline constexpr std::string_view ai_refused = "ai_refused";
// The answer stopped at the output token limit.
inline constexpr std::string_view ai_truncated = "ai_truncated";
// The provider answered with another error status.
inline constexpr std::string_view ai_provider = "ai_provider";
// The model's answer is not JSON, or not the record that was asked for.
inline constexpr std::string_view ai_answer = "ai_answer";
// The command needs facts the profile does not hold yet.
inline constexpr std::string_view profile_needed = "profile_needed";
// The store's disk is full.
inline constexpr std::string_view store_full = "store_full";
// Another process holds the store's lock for longer than a write waits.
inline constexpr std::string_view store_locked = "store_locked";
// The store's file or folder cannot be written.
inline constexpr std::string_view store_read_only = "store_read_only";
// The system keychain failed or is out of reach.
inline constexpr std::string_view keychain = "keychain";
// An exported file could not be written where the save dialog said.
inline constexpr std::string_view export_folder = "export_folder";

} // namespace error_kind

// The kind of a store failure, from the failure of the file SQLite reported; empty for the store's own
// failures ("job 7 not found") and for those the user cannot act on.
std::string_view store_kind(kestrune_core::db::DbError const& error);

// The kind of an AI failure, one for each of its variants.
std::string_view ai_kind(kestrune_ai::LlmError const& error);

// The display text of an error, as the page receives it, with its kind.
kestrune_core::Error err(kestrune_core::db::DbError error);
kestrune_core::Error err(kestrune_core::Error error);
kestrune_core::Error err(kestrune_ai::LlmError error);
kestrune_core::Error err(kestrune_sources::http::SourceError error);

// The same error with a kind, for a failure whose text is the command's own.
kestrune_core::Error with_kind(kestrune_core::Error error, std::string_view kind);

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
