/*
 * Turns failures from the core library, the store, the AI client and the job sources into one
 * CommandError, a message paired with a kind. Core errors bring their own kind, while store and AI
 * errors get theirs from the two mapping functions, which the constructors call. Source errors
 * carry a message alone.
 */
#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <variant>

namespace kestrune_desktop_lib {

namespace commands {

std::string_view store_kind(kestrune_core::db::DbError const& error)
{
    using Failure = kestrune_core::db::DbError::Failure;
    // With no default label, a compiler can warn here when a new Failure has no case.
    switch (error.failure()) {
    case Failure::disk_full:
        return error_kind::store_full;
    case Failure::locked:
        return error_kind::store_locked;
    case Failure::read_only:
        return error_kind::store_read_only;
    case Failure::other:
        break;
    }
    // Failure::other ends up here, so such an error keeps its message but names no specific kind.
    return {};
}

std::string_view ai_kind(kestrune_ai::LlmError const& error)
{
    using kestrune_ai::LlmError;
    // One overload per alternative and no catch-all: an alternative added to LlmError without an
    // overload here stops the build instead of passing unclassified.
    struct Kind {
        std::string_view operator()(LlmError::MissingKey const&) const { return error_kind::ai_key_missing; }
        std::string_view operator()(LlmError::KeyRejected const&) const
        {
            return error_kind::ai_key_rejected;
        }
        std::string_view operator()(LlmError::RateLimited const&) const
        {
            return error_kind::ai_rate_limited;
        }
        std::string_view operator()(LlmError::Refused const&) const { return error_kind::ai_refused; }
        std::string_view operator()(LlmError::Truncated const&) const { return error_kind::ai_truncated; }
        std::string_view operator()(LlmError::InvalidJson const&) const { return error_kind::ai_answer; }
        std::string_view operator()(LlmError::ProviderError const&) const { return error_kind::ai_provider; }
        std::string_view operator()(LlmError::Network const&) const { return error_kind::ai_unreachable; }
    };
    return std::visit(Kind {}, error.value());
}

} // namespace commands

CommandError::CommandError(kestrune_core::Error error)
    : message(std::move(error.message))
    , kind(std::move(error.kind))
{ }

// Only the message is moved out, so store_kind can still read the failure from the same error.
CommandError::CommandError(kestrune_core::db::DbError error)
    // The context lines and causes beneath the outermost message are for diagnostics, not the page.
    : message(std::move(error.message))
    , kind(commands::store_kind(error))
{ }

CommandError::CommandError(kestrune_ai::LlmError error)
    : message(error.to_string())
    , kind(commands::ai_kind(error))
{ }

CommandError::CommandError(kestrune_sources::http::SourceError error)
    : message(error.message())
{ }

} // namespace kestrune_desktop_lib
