/*
 * Keeps the Adzuna ID and key together as one JSON text in the keychain, and reports whether a
 * usable pair is there. Saving trims and checks both parts before writing, and reading parses the
 * text again, treating anything malformed as no key. The status command goes through that same
 * reading, so an entry that exists but does not parse counts as absent.
 */
#include "kestrune_desktop_lib/commands.hpp"

#include <set>

#include <fmt/format.h>

#include "trim.hpp"

namespace kestrune_desktop_lib::commands {

namespace {

// Names the keychain entry for reading, saving and removing alike; changing it would leave already
// stored keys unreachable.
constexpr std::string_view adzuna = "adzuna";

// Accepts 1 to 64 ASCII letters and digits. The ranges are spelled out so that the result does not
// depend on the locale, as isalnum would.
bool is_credential(std::string const& text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (unsigned char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return true;
}

} // namespace

std::optional<AdzunaSecret> read_adzuna_secret(std::string const& text)
{
    // FIXME: read through the strict JSON reading kit of kestrune_core once it lands.
    std::set<std::string> seen;
    bool repeated = false;
    // The parser silently keeps the last of two equal keys, so repeats can only be noticed while
    // parsing. Depth 1 means keys of the outermost object:
    // {"app_id":"a","app_id":"b","app_key":"k"} is refused, but a nested app_id is not counted.
    // Returning true keeps every parsed value.
    auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            auto const& key = parsed.get_ref<std::string const&>();
            if ((key == "app_id" || key == "app_key") && !seen.insert(key).second)
                repeated = true;
        }
        return true;
    };
    // The false turns off exceptions, so bad text arrives as a discarded value.
    auto json = nlohmann::json::parse(text, watch_keys, false);
    if (json.is_discarded() || repeated)
        return std::nullopt;
    // A two-element array is also accepted, with the ID first: ["id","key"].
    if (json.is_array()) {
        if (json.size() != 2 || !json[0].is_string() || !json[1].is_string())
            return std::nullopt;
        return AdzunaSecret { json[0].get<std::string>(), json[1].get<std::string>() };
    }
    if (!json.is_object())
        return std::nullopt;
    auto id = json.find("app_id");
    auto key = json.find("app_key");
    if (id == json.end() || key == json.end() || !id->is_string() || !key->is_string())
        return std::nullopt;
    return AdzunaSecret { id->get<std::string>(), key->get<std::string>() };
}

std::string write_adzuna_secret(AdzunaSecret const& secret)
{
    // The ordered type keeps app_id ahead of app_key in the stored text.
    nlohmann::ordered_json json { { "app_id", secret.app_id }, { "app_key", secret.app_key } };
    return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

SourceKeys source_keys()
{
    auto stored = secrets::source::get(adzuna);
    // A failed keychain read and a missing entry both end as no keys, so callers cannot tell them
    // apart.
    if (!stored || !*stored)
        return {};
    return { read_adzuna_secret(**stored) };
}

void to_json(nlohmann::ordered_json& json, SourceKeyStatus const& status) { json = { { "adzuna", status.adzuna } }; }

SourceKeyStatus source_key_status() { return { source_keys().adzuna.has_value() }; }

kestrune_core::Result<void> save_adzuna_key(std::string app_id, std::string app_key)
{
    // Trimming comes before the check, so blanks pasted around a key are forgiven while a blank
    // inside it is refused.
    AdzunaSecret secret { std::string(trim_white_space(app_id)), std::string(trim_white_space(app_key)) };
    if (!is_credential(secret.app_id) || !is_credential(secret.app_key))
        return kestrune_core::fail("The app ID and key are the letters and numbers from your Adzuna developer dashboard.");
    auto stored = secrets::source::set(adzuna, write_adzuna_secret(secret));
    if (!stored)
        return kestrune_core::fail(fmt::format("Couldn't save the key to the system keychain: {}", stored.error().message));
    return {};
}

kestrune_core::Result<void> delete_adzuna_key() { return secrets::source::remove(adzuna); }

kestrune_core::Result<void> delete_api_key(secrets::Provider provider) { return secrets::remove(provider); }

} // namespace kestrune_desktop_lib::commands
