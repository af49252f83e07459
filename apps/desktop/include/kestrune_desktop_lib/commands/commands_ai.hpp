#pragma once

// The AI commands of the job and settings screens: the AI settings and their keys, and evaluating a
// posting against the profile. What every AI call of every command module shares is here too: the
// stored settings and key (`ai_config_and_key`), the answer limit, and the shortest posting worth a
// call. Importing a resume is commands_import.hpp.

#include "kestrune_ai/config.hpp"
#include "kestrune_ai/prompts.hpp"
#include "kestrune_core/db.hpp"
#include "kestrune_core/json.hpp"
#include "kestrune_core/models.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrune_desktop_lib::commands {

// The settings row holding the AI settings as compact `LlmConfig` JSON.
inline constexpr std::string_view ai_config_setting = "ai_config";

inline constexpr std::string_view no_ai_settings = "Choose an AI provider in Settings first.";

// Fewer bytes than this after trimming is no posting worth an AI call: evaluating, tailoring a resume
// and writing a letter each refuse it with a text of their own.
inline constexpr std::size_t min_description_bytes = 80;
// The answer limit of every structured AI call the commands make.
inline constexpr std::uint32_t max_output_tokens = 16000;

// What every AI call needs first: the stored AI settings and the API key of their provider (none for
// Ollama, whose keychain entry is never read, and none when the keychain holds no entry). A stored
// key is passed on as it is, even when blank: the LLM client decides what counts as a key. Fails with
// `no_ai_settings` when the row is missing or unreadable, else with the store's or the keychain's text.
kestrune_core::Result<std::pair<kestrune_ai::LlmConfig, std::optional<std::string>>> ai_config_and_key(
    kestrune_core::db::Db const& db);

// Whether the keychain holds a key for one provider that needs one.
struct ProviderKey {
    kestrune_ai::Provider provider = kestrune_ai::Provider::Anthropic;
    bool stored = false;

    bool operator==(ProviderKey const&) const = default;
};

struct AiSettings {
    // None when no settings are stored or the stored text is not readable as settings.
    std::optional<kestrune_ai::LlmConfig> config;
    // Anthropic, OpenAI and OpenRouter, in this order.
    std::vector<ProviderKey> keys;
};

kestrune_core::Result<AiSettings> get_ai_settings(AppState const& state);
// Stores a key given with the settings first (trimmed, and only when not blank), then the settings
// exactly as received. A key that cannot be stored stops the command before the settings are written.
kestrune_core::Result<void> save_ai_settings(
    AppState const& state, kestrune_ai::LlmConfig config, std::optional<std::string> api_key);

// A stored evaluation as the page reads it: the row, and its payload read again as an evaluation
// (none when the payload does not read as one).
struct EvaluationView {
    kestrune_core::models::StoredEvaluation stored;
    std::optional<kestrune_ai::prompts::Evaluation> evaluation;
};

EvaluationView evaluation_view(kestrune_core::models::StoredEvaluation stored);

kestrune_core::Result<std::optional<EvaluationView>> latest_evaluation(
    AppState const& state, std::int64_t job_id);
// Evaluates the posting against the current profile, stores the evaluation and moves a job that is
// still new or saved to evaluated; answers the job's newest evaluation.
kestrune_core::Result<EvaluationView> evaluate_job(AppState const& state, std::int64_t job_id);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

// A two-element array: the provider's word and whether its key is stored.
template<> struct Encode<kestrune_desktop_lib::commands::ProviderKey> {
    static OrderedJson encode(kestrune_desktop_lib::commands::ProviderKey const& key)
    {
        return OrderedJson::array(
            { std::string { kestrune_ai::provider_word(key.provider) }, OrderedJson(key.stored) });
    }
};

template<> struct Record<kestrune_desktop_lib::commands::AiSettings> {
    static constexpr std::string_view name = "AiSettings";
    static constexpr auto fields
        = std::tuple { field("config", &kestrune_desktop_lib::commands::AiSettings::config),
              field("keys", &kestrune_desktop_lib::commands::AiSettings::keys) };
};

template<> struct Record<kestrune_desktop_lib::commands::EvaluationView> {
    static constexpr std::string_view name = "EvaluationView";
    static constexpr auto fields
        = std::tuple { field("stored", &kestrune_desktop_lib::commands::EvaluationView::stored),
              field("evaluation", &kestrune_desktop_lib::commands::EvaluationView::evaluation) };
};

} // namespace kestrune_core::json
