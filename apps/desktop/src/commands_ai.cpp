// The AI settings commands, the lookup every AI call starts with, and job evaluation.

#include "kestrune_desktop_lib/commands_ai.hpp"

#include "kestrune_ai/llm.hpp"
#include "kestrune_core/status.hpp"
#include "kestrune_core/unicode.hpp"
#include "kestrune_desktop_lib/secrets.hpp"

#include <array>
#include <fmt/format.h>

namespace kestrune_desktop_lib::commands {

namespace {

using kestrune_ai::LlmConfig;
using kestrune_ai::Provider;
using kestrune_core::Result;

kestrune_core::Error store_error(kestrune_core::db::DbError const& error)
{
    return { error.display() };
}

template<class T> Result<T> from_store(kestrune_core::db::DbResult<T> result)
{
    if (!result)
        return tl::unexpected(store_error(result.error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// The stored settings row read as settings; none when there is no row or it does not read.
Result<std::optional<LlmConfig>> stored_config(kestrune_core::db::Db const& db)
{
    auto text = TRY(from_store(db.get_setting(ai_config_setting)));
    if (!text)
        return std::nullopt;
    auto config = kestrune_core::json::read<LlmConfig>(*text);
    if (!config)
        return std::nullopt;
    return std::move(*config);
}

constexpr std::array keyed_providers = { Provider::Anthropic, Provider::OpenAI, Provider::OpenRouter };

} // namespace

Result<std::pair<LlmConfig, std::optional<std::string>>> ai_config_and_key(kestrune_core::db::Db const& db)
{
    auto config = TRY(stored_config(db));
    if (!config)
        return kestrune_core::fail(std::string { no_ai_settings });
    if (config->provider == Provider::Ollama)
        return std::pair { std::move(*config), std::optional<std::string> {} };
    auto key = TRY(secrets::get(config->provider));
    return std::pair { std::move(*config), std::move(key) };
}

Result<AiSettings> get_ai_settings(AppState const& state)
{
    AiSettings settings;
    settings.config = TRY(stored_config(state.db));
    for (auto provider : keyed_providers) {
        // A keychain that cannot be read shows as no key here; the AI call itself reports the failure.
        auto key = secrets::get(provider);
        settings.keys.push_back({ provider, key && key->has_value() });
    }
    return settings;
}

Result<void> save_ai_settings(AppState const& state, LlmConfig config, std::optional<std::string> api_key)
{
    if (api_key && !kestrune_core::unicode::trim(*api_key).empty()) {
        auto stored = secrets::set(config.provider, *api_key);
        if (!stored)
            return kestrune_core::fail(
                fmt::format("Couldn't save the key to the system keychain: {}", stored.error().message));
    }
    return from_store(state.db.set_setting(ai_config_setting, kestrune_core::json::to_text(config)));
}

EvaluationView view(kestrune_core::models::StoredEvaluation stored)
{
    // The page shows what the stored payload reads as now; a payload that no longer reads as an
    // evaluation is shown as the row alone.
    auto evaluation = kestrune_core::json::read_value<kestrune_ai::prompts::Evaluation>(stored.payload);
    EvaluationView result { std::move(stored), std::nullopt };
    if (evaluation)
        result.evaluation = std::move(*evaluation);
    return result;
}

Result<std::optional<EvaluationView>> latest_evaluation(AppState const& state, std::int64_t job_id)
{
    auto stored = TRY(from_store(state.db.latest_evaluation(job_id)));
    if (!stored)
        return std::nullopt;
    return view(std::move(*stored));
}

} // namespace kestrune_desktop_lib::commands
