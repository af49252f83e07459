#pragma once

// The keychain commands of the settings screens: whether the job sources' keys are stored, saving and
// deleting Adzuna's, and deleting an AI provider's key (the AI settings store one, commands_ai.hpp).
//
// The keys live in the keychain alone (secrets.hpp), and the page learns only whether one is stored.
// Reading them never fails, so a scan goes on without a keychain.

#include "kestrune_core/json.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"
#include "kestrune_sources/fetch.hpp"

#include <optional>
#include <string>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

// The Adzuna credentials as the keychain holds them: compact JSON {"app_id": ..., "app_key": ...}.
using AdzunaSecret = kestrune_sources::KeyPair;

// Reads a stored value: an object with both keys as strings (other keys ignored, a repeated key
// refused) or an array of the two strings, id first; anything else is unreadable.
std::optional<AdzunaSecret> read_adzuna_secret(std::string const& text);
std::string write_adzuna_secret(AdzunaSecret const& secret);

using SourceKeys = kestrune_sources::Keys;

// The job-source keys from the keychain. Never fails: a keychain failure or an unreadable entry
// counts as no key.
SourceKeys source_keys();

struct SourceKeyStatus {
    bool adzuna { false };
};

SourceKeyStatus source_key_status();
Result<void> save_adzuna_key(std::string app_id, std::string app_key);
Result<void> delete_adzuna_key();
Result<void> delete_api_key(secrets::Provider provider);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

template<> struct Record<kestrune_sources::KeyPair> {
    static constexpr std::string_view name = "AdzunaSecret";
    static constexpr auto fields = std::tuple { field("app_id", &kestrune_sources::KeyPair::app_id),
        field("app_key", &kestrune_sources::KeyPair::app_key) };
};

template<> struct Record<kestrune_desktop_lib::commands::SourceKeyStatus> {
    static constexpr std::string_view name = "SourceKeyStatus";
    static constexpr auto fields
        = std::tuple { field("adzuna", &kestrune_desktop_lib::commands::SourceKeyStatus::adzuna) };
};

} // namespace kestrune_core::json
