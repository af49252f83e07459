#pragma once

// The keychain as the commands see it: entries addressed by a service name and an account name, each
// holding one UTF-8 text. `secrets` names the program's entries on top of it. The window shell gives the
// program the desktop's Secret Service (shell/secret_service.hpp); tests put an in-memory keychain in its
// place.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

namespace kestrune_desktop_lib::keychain {

struct KeychainError {
    enum class Kind {
        platform_failure,
        no_storage_access,
        no_entry,
        bad_encoding,
        too_long,
        invalid,
        ambiguous
    };

    Kind kind;
    std::string message; // the display text

    static KeychainError platform_failure(
        std::string_view underlying); // "Platform secure storage failure: {}"
    static KeychainError no_storage_access(
        std::string_view underlying); // "Couldn't access platform secure storage: {}"
    static KeychainError no_entry(); // "No matching entry found in secure storage"
    static KeychainError bad_encoding(); // "Data is not UTF-8 encoded"
    static KeychainError invalid(
        std::string_view attribute, std::string_view reason); // "Attribute {} is invalid: {}"
    static KeychainError ambiguous(
        std::size_t count, std::string_view description); // "Entry is matched by {} credentials: {}"
};

template<class T> using KeychainResult = tl::expected<T, KeychainError>;

class Keychain {
public:
    virtual ~Keychain() = default;
    virtual KeychainResult<std::string> get_password(std::string_view service, std::string_view account) = 0;
    // Creates the entry or replaces its value; there is never more than one entry per (service, account).
    virtual KeychainResult<void> set_password(
        std::string_view service, std::string_view account, std::string_view value)
        = 0;
    virtual KeychainResult<void> delete_credential(std::string_view service, std::string_view account) = 0;
    // The entry's value as far as the keychain gives it without asking the user anything: the value, or
    // none when the keychain holds the entry locked (an unlock would prompt); no_entry when there is none.
    // So a keychain waiting for the user to unlock it never holds up this answer. By default, the value.
    virtual KeychainResult<std::optional<std::string>> peek_password(
        std::string_view service, std::string_view account)
    {
        return get_password(service, account).map([](std::string value) {
            return std::optional(std::move(value));
        });
    }
};

} // namespace kestrune_desktop_lib::keychain
