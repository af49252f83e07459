#include "kestrune_desktop_lib/commands/secrets.hpp"

#include "kestrune_core/unicode.hpp"
#include "kestrune_desktop_lib/commands/display_error.hpp"

#include <mutex>

namespace kestrune_desktop_lib::secrets {

using keychain::KeychainError;

namespace {

// The keychain of a program that was given none: every call fails as a keychain that cannot be reached.
class NoKeychain final : public keychain::Keychain {
public:
    keychain::KeychainResult<std::string> get_password(std::string_view, std::string_view) override
    {
        return tl::unexpected(unreachable());
    }
    keychain::KeychainResult<void> set_password(std::string_view, std::string_view, std::string_view) override
    {
        return tl::unexpected(unreachable());
    }
    keychain::KeychainResult<void> delete_credential(std::string_view, std::string_view) override
    {
        return tl::unexpected(unreachable());
    }
    keychain::KeychainResult<std::optional<std::string>> peek_password(
        std::string_view, std::string_view) override
    {
        return tl::unexpected(unreachable());
    }

private:
    static KeychainError unreachable() { return KeychainError::no_storage_access("no keychain was given"); }
};

std::mutex keychain_mutex;
std::shared_ptr<keychain::Keychain> installed_keychain;

kestrune_core::Error error_of(KeychainError const& error)
{
    return { error.message, std::string(commands::error_kind::keychain) };
}

kestrune_core::Result<Entry> make_entry(std::string account)
{
    return Entry(current_keychain(), std::move(account));
}

kestrune_core::Result<std::optional<std::string>> read(Entry const& entry)
{
    auto value = entry.get_password();
    if (value)
        return std::optional<std::string>(std::move(*value));
    if (value.error().kind == KeychainError::Kind::no_entry)
        return std::optional<std::string> {};
    return tl::unexpected(error_of(value.error()));
}

kestrune_core::Result<void> write(Entry const& entry, std::string_view value)
{
    auto written = entry.set_password(value);
    if (!written)
        return tl::unexpected(error_of(written.error()));
    return {};
}

kestrune_core::Result<Peek> peek_at(Entry const& entry)
{
    auto found = entry.peek_password();
    if (found)
        return Peek { true, std::move(*found) };
    if (found.error().kind == KeychainError::Kind::no_entry)
        return Peek {};
    return tl::unexpected(error_of(found.error()));
}

kestrune_core::Result<void> erase(Entry const& entry)
{
    auto removed = entry.delete_credential();
    if (!removed && removed.error().kind != KeychainError::Kind::no_entry)
        return tl::unexpected(error_of(removed.error()));
    return {};
}

} // namespace

Entry::Entry(std::shared_ptr<keychain::Keychain> keychain, std::string account)
    : m_keychain(std::move(keychain))
    , m_account(std::move(account))
{ }

keychain::KeychainResult<std::string> Entry::get_password() const
{
    return m_keychain->get_password(service, m_account);
}

keychain::KeychainResult<void> Entry::set_password(std::string_view value) const
{
    return m_keychain->set_password(service, m_account, value);
}

keychain::KeychainResult<void> Entry::delete_credential() const
{
    return m_keychain->delete_credential(service, m_account);
}

keychain::KeychainResult<std::optional<std::string>> Entry::peek_password() const
{
    return m_keychain->peek_password(service, m_account);
}

kestrune_core::Result<Entry> entry(Provider provider)
{
    return make_entry("api-key:" + std::string(kestrune_ai::provider_word(provider)));
}

kestrune_core::Result<std::optional<std::string>> get(Provider provider)
{
    return read(TRY(entry(provider)));
}

kestrune_core::Result<Peek> peek(Provider provider)
{
    return peek_at(TRY(entry(provider)));
}

kestrune_core::Result<void> set(Provider provider, std::string_view key)
{
    return write(TRY(entry(provider)), kestrune_core::unicode::trim(key));
}

kestrune_core::Result<void> remove(Provider provider)
{
    return erase(TRY(entry(provider)));
}

namespace source {

kestrune_core::Result<Entry> entry(std::string_view name)
{
    return make_entry("source-key:" + std::string(name));
}

kestrune_core::Result<std::optional<std::string>> get(std::string_view name)
{
    return read(TRY(entry(name)));
}

kestrune_core::Result<Peek> peek(std::string_view name)
{
    return peek_at(TRY(entry(name)));
}

kestrune_core::Result<void> set(std::string_view name, std::string_view value)
{
    return write(TRY(entry(name)), value);
}

kestrune_core::Result<void> remove(std::string_view name)
{
    return erase(TRY(entry(name)));
}

} // namespace source

std::shared_ptr<keychain::Keychain> current_keychain()
{
    static auto const none = std::make_shared<NoKeychain>();
    std::lock_guard lock(keychain_mutex);
    if (!installed_keychain)
        return none;
    return installed_keychain;
}

void use_keychain(std::shared_ptr<keychain::Keychain> keychain)
{
    std::lock_guard lock(keychain_mutex);
    installed_keychain = std::move(keychain);
}

} // namespace kestrune_desktop_lib::secrets
