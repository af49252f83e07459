#pragma once

// The display text of every error a command can meet, which is all the page ever receives of a failure.
//
// A command answers a `CommandResult`, whose error is a `CommandError`. Each library's error becomes one
// in exactly one way, by the constructors here, so a handler hands any library's result to `TRY` or
// returns it as it is: a store error shows its outermost message (its context lines and causes are for
// diagnostics), an AI error its fixed message, a job source's error its message, and an error that
// already is a display text (a JSON error, with its position when it came from text; a keychain's; the
// commands' own refusals) stays as it is.
//
// Beside its text, a failure the user can do something about carries its kind (`error_kind`): the page
// reads the kind, never the words, to put a sentence of its own above the text and to offer the place
// that mends the failure, so a text may be reworded without sending the user anywhere else.

#include "kestrune_ai/error.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_sources/http.hpp"

#include <string>
#include <string_view>

namespace kestrune_desktop_lib {

struct CommandError {
    std::string message;
    // Empty for a failure the user cannot act on.
    std::string kind {};

    CommandError(kestrune_core::Error error);
    CommandError(kestrune_core::db::DbError error);
    CommandError(kestrune_ai::LlmError error);
    CommandError(kestrune_sources::http::SourceError error);

    bool operator==(CommandError const&) const = default;
};

template<class T> using CommandResult = tl::expected<T, CommandError>;

} // namespace kestrune_desktop_lib

namespace kestrune_desktop_lib::commands {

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

} // namespace kestrune_desktop_lib::commands
