// The keychain commands of the settings screens: the job sources' keys (Adzuna's app ID and key, kept
// as one entry) and deleting an AI provider's key.

#include "kestrune_desktop_lib/commands/commands.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

#include "kestrune_core/ascii.hpp"
#include "kestrune_core/unicode.hpp"

#include <algorithm>
#include <fmt/format.h>

namespace kestrune_desktop_lib::commands {

namespace {

constexpr std::string_view adzuna = "adzuna";

bool is_credential(std::string const& text)
{
    if (text.empty() || text.size() > 64)
        return false;
    return std::ranges::all_of(
        text, [](char c) { return kestrune_core::ascii::is_digit(c) || kestrune_core::ascii::is_alpha(c); });
}

} // namespace

std::optional<AdzunaSecret> read_adzuna_secret(std::string const& text)
{
    auto secret = kestrune_core::json::read<AdzunaSecret>(text);
    if (!secret)
        return std::nullopt;
    return std::move(*secret);
}

std::string write_adzuna_secret(AdzunaSecret const& secret)
{
    return kestrune_core::json::to_text(secret);
}

SourceKeys source_keys()
{
    auto stored = secrets::source::get(adzuna);
    if (!stored || !*stored)
        return {};
    return { read_adzuna_secret(**stored) };
}

SourceKeyStatus source_key_status()
{
    // Asked without unlocking the keychain, as the AI keys are: a pair the keychain holds locked counts
    // as stored, one it gives is read.
    auto stored = secrets::source::peek(adzuna);
    if (!stored || !stored->stored)
        return { false };
    return { !stored->value || read_adzuna_secret(*stored->value).has_value() };
}

Result<void> save_adzuna_key(std::string app_id, std::string app_key)
{
    AdzunaSecret secret { std::string(kestrune_core::unicode::trim(app_id)),
        std::string(kestrune_core::unicode::trim(app_key)) };
    if (!is_credential(secret.app_id) || !is_credential(secret.app_key))
        return kestrune_core::fail(
            "The app ID and key are the letters and numbers from your Adzuna developer dashboard.");
    auto stored = secrets::source::set(adzuna, write_adzuna_secret(secret));
    if (!stored)
        return kestrune_core::fail(
            fmt::format("Couldn't save the key to the system keychain: {}", stored.error().message),
            error_kind::keychain);
    return {};
}

Result<void> delete_adzuna_key()
{
    TRY(secrets::source::remove(adzuna));
    return {};
}

Result<void> delete_api_key(secrets::Provider provider)
{
    TRY(secrets::remove(provider));
    return {};
}

} // namespace kestrune_desktop_lib::commands
