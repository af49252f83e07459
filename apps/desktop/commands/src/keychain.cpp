/*
 * Builds keychain errors through named factories, each pairing a Kind with its finished message,
 * so a caller can branch on the kind and still have text to show. Arguments are formatted into the
 * message at once, so the views passed in need to live only for the call.
 */
#include "kestrune_desktop_lib/commands/keychain.hpp"

#include <fmt/format.h>

namespace kestrune_desktop_lib::keychain {

KeychainError KeychainError::platform_failure(std::string_view underlying)
{
    return { Kind::platform_failure, fmt::format("Platform secure storage failure: {}", underlying) };
}

KeychainError KeychainError::no_storage_access(std::string_view underlying)
{
    return { Kind::no_storage_access,
        fmt::format("Couldn't access platform secure storage: {}", underlying) };
}

KeychainError KeychainError::no_entry()
{
    return { Kind::no_entry, "No matching entry found in secure storage" };
}

KeychainError KeychainError::bad_encoding()
{
    return { Kind::bad_encoding, "Data is not UTF-8 encoded" };
}

KeychainError KeychainError::invalid(std::string_view attribute, std::string_view reason)
{
    return { Kind::invalid, fmt::format("Attribute {} is invalid: {}", attribute, reason) };
}

// A count of 2 with description "x" reads "Entry is matched by 2 credentials: x".
KeychainError KeychainError::ambiguous(std::size_t count, std::string_view description)
{
    return { Kind::ambiguous, fmt::format("Entry is matched by {} credentials: {}", count, description) };
}

} // namespace kestrune_desktop_lib::keychain
