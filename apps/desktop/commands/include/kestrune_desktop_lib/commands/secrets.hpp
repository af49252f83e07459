#pragma once

// The program's only way to API keys. They live in the desktop keychain, never in the store, under the
// service "app.kestrune.desktop": an AI provider's key under the account "api-key:{provider}", a job
// source's key under "source-key:{source}". Each call builds a fresh entry for one account, performs
// one keychain operation and returns; nothing is cached. Keys are never logged.

#include "kestrune_ai/config.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/keychain.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::secrets {

inline constexpr std::string_view service = "app.kestrune.desktop";

using kestrune_ai::Provider;

// One keychain entry: the service and an account, on the keychain in use.
class Entry {
public:
    Entry(std::shared_ptr<keychain::Keychain> keychain, std::string account);

    keychain::KeychainResult<std::string> get_password() const;
    keychain::KeychainResult<void> set_password(std::string_view value) const;
    keychain::KeychainResult<void> delete_credential() const;
    keychain::KeychainResult<std::optional<std::string>> peek_password() const;

    std::string const& account() const { return m_account; }

private:
    std::shared_ptr<keychain::Keychain> m_keychain;
    std::string m_account;
};

// The entry of account "api-key:" followed by the provider's word.
kestrune_core::Result<Entry> entry(Provider provider);
// The key, as stored; none when the keychain has no entry for the provider.
kestrune_core::Result<std::optional<std::string>> get(Provider provider);
// What the keychain tells of an entry without asking the user anything (Keychain::peek_password).
struct Peek {
    // An entry exists.
    bool stored = false;
    // Its value, when the keychain holds it unlocked.
    std::optional<std::string> value;
};

kestrune_core::Result<Peek> peek(Provider provider);
// Stores the key with white space at both ends removed, creating the entry or replacing its value.
kestrune_core::Result<void> set(Provider provider, std::string_view key);
// Removes the provider's entry; an entry that is not there counts as removed.
kestrune_core::Result<void> remove(Provider provider);

namespace source {

// The entry of account "source-key:" followed by the source's name.
kestrune_core::Result<Entry> entry(std::string_view name);
kestrune_core::Result<std::optional<std::string>> get(std::string_view name);
kestrune_core::Result<Peek> peek(std::string_view name);
// Stores the value exactly as given.
kestrune_core::Result<void> set(std::string_view name, std::string_view value);
kestrune_core::Result<void> remove(std::string_view name);

} // namespace source

// The keychain every entry uses: the one start-up gives (the desktop's Secret Service), or the one a test
// puts in its place. Until one is given, every call fails as a keychain that cannot be reached; null
// goes back to that.
std::shared_ptr<keychain::Keychain> current_keychain();
void use_keychain(std::shared_ptr<keychain::Keychain> keychain);

} // namespace kestrune_desktop_lib::secrets
