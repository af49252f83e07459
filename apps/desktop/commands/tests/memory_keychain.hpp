#pragma once

// An in-memory keychain for tests of the keychain's callers, with an error that every operation can
// be made to answer, and a lock: a locked keychain would prompt the user to unlock it at every call but
// `peek_password`, so those calls count the prompt and fail.

#include "kestrune_desktop_lib/commands/keychain.hpp"

#include <map>
#include <optional>
#include <string>
#include <utility>

namespace kestrune_desktop_lib::test_support {

class MemoryKeychain final : public keychain::Keychain {
public:
    using Key = std::pair<std::string, std::string>;

    keychain::KeychainResult<std::string> get_password(
        std::string_view service, std::string_view account) override
    {
        if (auto refused = asked())
            return tl::unexpected(*refused);
        auto found = entries.find({ std::string(service), std::string(account) });
        if (found == entries.end())
            return tl::unexpected(keychain::KeychainError::no_entry());
        return found->second;
    }

    keychain::KeychainResult<std::optional<std::string>> peek_password(
        std::string_view service, std::string_view account) override
    {
        if (failure)
            return tl::unexpected(*failure);
        auto found = entries.find({ std::string(service), std::string(account) });
        if (found == entries.end())
            return tl::unexpected(keychain::KeychainError::no_entry());
        return locked ? std::nullopt : std::optional(found->second);
    }

    keychain::KeychainResult<void> set_password(
        std::string_view service, std::string_view account, std::string_view value) override
    {
        if (auto refused = asked())
            return tl::unexpected(*refused);
        entries[{ std::string(service), std::string(account) }] = std::string(value);
        return {};
    }

    keychain::KeychainResult<void> delete_credential(
        std::string_view service, std::string_view account) override
    {
        if (auto refused = asked())
            return tl::unexpected(*refused);
        if (entries.erase({ std::string(service), std::string(account) }) == 0)
            return tl::unexpected(keychain::KeychainError::no_entry());
        return {};
    }

    std::map<Key, std::string> entries;
    std::optional<keychain::KeychainError> failure;
    bool locked = false;
    // How many calls would have shown the unlock prompt.
    int prompts = 0;

private:
    std::optional<keychain::KeychainError> asked()
    {
        if (failure)
            return failure;
        if (!locked)
            return std::nullopt;
        ++prompts;
        return keychain::KeychainError::platform_failure("the unlock prompt was dismissed");
    }
};

} // namespace kestrune_desktop_lib::test_support
