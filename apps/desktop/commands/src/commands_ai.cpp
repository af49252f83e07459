// The AI settings commands, the lookup every AI call starts with, and job evaluation.

#include "kestrune_desktop_lib/commands/commands.hpp"

#include "kestrune_desktop_lib/commands/display_error.hpp"

#include "kestrune_ai/llm.hpp"
#include "kestrune_core/status.hpp"
#include "kestrune_core/unicode.hpp"
#include "kestrune_desktop_lib/commands/secrets.hpp"

#include <array>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace kestrune_desktop_lib::commands {

namespace {

using kestrune_ai::LlmConfig;
using kestrune_ai::Provider;

// The stored settings row read as settings; none when there is no row or it does not read.
Result<std::optional<LlmConfig>> stored_config(kestrune_core::db::Db const& db)
{
    auto text = TRY(db.get_setting(ai_config_setting));
    if (!text)
        return std::nullopt;
    auto config = kestrune_core::json::read<LlmConfig>(*text);
    if (!config)
        return std::nullopt;
    return std::move(*config);
}

constexpr std::string_view empty_profile
    = "Add your profile first: Kestrune only scores jobs against facts you've given it.";
constexpr std::string_view no_description = "This posting has no description to evaluate. Paste the job text "
                                            "into its notes or re-add it with the description.";

constexpr std::array keyed_providers = { Provider::Anthropic, Provider::OpenAI, Provider::OpenRouter };

constexpr std::array check_words = { std::string_view { "working" }, std::string_view { "key_refused" },
    std::string_view { "unreachable" } };

// What the last AI call said of `config`; none when it was made with other settings, when none was made
// since they were saved, or when the row does not read.
std::optional<AiCheck> stored_check(kestrune_core::db::Db const& db, LlmConfig const& config)
{
    auto text = db.get_setting(ai_check_setting);
    if (!text || !*text)
        return std::nullopt;
    auto const row = nlohmann::json::parse(**text, nullptr, false);
    auto const made = row.is_object() ? row.find("config") : row.end();
    auto const outcome = row.is_object() ? row.find("outcome") : row.end();
    if (made == row.end() || !made->is_string() || outcome == row.end() || !outcome->is_string())
        return std::nullopt;
    auto made_with = kestrune_core::json::read<LlmConfig>(made->get<std::string>());
    if (!made_with || *made_with != config)
        return std::nullopt;
    auto const word = outcome->get<std::string>();
    for (std::size_t i = 0; i < check_words.size(); ++i)
        if (check_words[i] == word)
            return static_cast<AiCheck>(i);
    return std::nullopt;
}

// Notes for Settings what an AI call's answer (`failure` when it failed) says of `config`. A failure to
// note it fails nothing.
void note_ai_answer(
    kestrune_core::db::Db const& db, LlmConfig const& config, kestrune_ai::LlmError const* failure)
{
    std::optional<AiCheck> check = AiCheck::working;
    if (failure) {
        auto const kind = ai_kind(*failure);
        check = kind == error_kind::ai_key_rejected ? std::optional { AiCheck::key_refused }
            : kind == error_kind::ai_unreachable    ? std::optional { AiCheck::unreachable }
                                                    : std::nullopt;
    }
    if (!check)
        return;
    nlohmann::json row { { "config", kestrune_core::json::to_text(config) },
        { "outcome", ai_check_word(*check) } };
    (void)db.set_setting(ai_check_setting, row.dump());
}

} // namespace

std::string_view ai_check_word(AiCheck check)
{
    return check_words[static_cast<std::size_t>(check)];
}

Result<std::pair<LlmConfig, std::optional<std::string>>> ai_config_and_key(kestrune_core::db::Db const& db)
{
    auto config = TRY(stored_config(db));
    if (!config)
        return kestrune_core::fail(std::string { no_ai_settings }, error_kind::ai_settings);
    if (config->provider == Provider::Ollama)
        return std::pair { std::move(*config), std::optional<std::string> {} };
    auto key = TRY(secrets::get(config->provider));
    return std::pair { std::move(*config), std::move(key) };
}

Result<kestrune_ai::JsonResponse> ask_ai_unrecorded(AppState const& state, kestrune_ai::JsonRequest request)
{
    auto [config, key] = TRY(ai_config_and_key(state.db));
    auto answer = state.llm.complete_json(config, key, request);
    note_ai_answer(state.db, config, answer ? nullptr : &answer.error());
    return answer;
}

void record_ai_call(AppState const& state, std::string_view kind, std::optional<std::int64_t> job_id,
    kestrune_ai::JsonResponse const& response)
{
    (void)state.db.record_ai_call(
        kind, job_id, response.model, response.input_tokens, response.output_tokens);
}

Result<kestrune_ai::JsonResponse> ask_ai(AppState const& state, AiCall call)
{
    auto response = TRY(ask_ai_unrecorded(state, std::move(call.request)));
    record_ai_call(state, call.kind, call.job_id, response);
    return response;
}

Result<AiSettings> get_ai_settings(AppState const& state)
{
    AiSettings settings;
    settings.config = TRY(stored_config(state.db));
    if (settings.config)
        settings.check = stored_check(state.db, *settings.config);
    for (auto provider : keyed_providers) {
        // Whether a key is stored, asked without unlocking the keychain: a keychain that waits for the
        // user to unlock it does not hold up Settings. One that cannot be reached shows as no key here;
        // the AI call itself reports the failure.
        auto key = secrets::peek(provider);
        settings.keys.push_back({ provider, key && key->stored });
    }
    return settings;
}

Result<void> save_ai_settings(AppState const& state, LlmConfig config, std::optional<std::string> api_key)
{
    if (api_key && !kestrune_core::unicode::trim(*api_key).empty()) {
        auto stored = secrets::set(config.provider, *api_key);
        if (!stored)
            return kestrune_core::fail(
                fmt::format("Couldn't save the key to the system keychain: {}", stored.error().message),
                error_kind::keychain);
    }
    TRY(state.db.set_setting(ai_config_setting, kestrune_core::json::to_text(config)));
    // Settings saved again are unchecked until the next call, even when they read as before: the key
    // may be another.
    TRY(state.db.set_setting(ai_check_setting, ""));
    return {};
}

EvaluationView evaluation_view(kestrune_core::models::StoredEvaluation stored)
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
    auto stored = TRY(state.db.latest_evaluation(job_id));
    if (!stored)
        return std::nullopt;
    return evaluation_view(std::move(*stored));
}

Result<EvaluationView> evaluate_job(AppState const& state, std::int64_t job_id)
{
    using kestrune_core::status::Status;

    auto current = TRY(state.db.current_profile());
    if (current.profile.is_empty())
        return kestrune_core::fail(std::string { empty_profile }, error_kind::profile_needed);
    auto job = TRY(load_job(state, job_id));
    if (kestrune_core::unicode::trim(job.description).size() < min_description_bytes)
        return kestrune_core::fail(std::string { no_description });

    auto prompt = kestrune_ai::prompts::evaluation_prompt(current.profile, job);
    auto response = TRY(ask_ai_unrecorded(state,
        { std::move(prompt.system), std::move(prompt.user), "job_evaluation",
            kestrune_ai::prompts::evaluation_schema(), max_output_tokens }));

    // A stored evaluation carries its own token counts. A paid call that leaves no evaluation behind
    // is counted as an AI call of its own instead, so the usage screen misses no call and counts none
    // twice.
    auto count_unstored_call = [&] { record_ai_call(state, "evaluation", job_id, response); };

    auto evaluation = answer_as(
        "evaluation", kestrune_core::json::read_value<kestrune_ai::prompts::Evaluation>(response.value));
    if (!evaluation) {
        count_unstored_call();
        return tl::unexpected(std::move(evaluation).error());
    }
    auto fit = evaluation->fit();
    auto saved = state.db.save_evaluation(job_id, current.version, fit.score,
        kestrune_core::scoring::band_name(fit.band), response.value, response.model, response.input_tokens,
        response.output_tokens);
    if (!saved) {
        count_unstored_call();
        return tl::unexpected(std::move(saved).error());
    }

    // The call can take minutes, during which the user may move the job on (to applied, say). The move
    // is therefore decided on the status the job has inside the write, not the one it had when loaded.
    Status const fresh[] = { Status::New, Status::Saved };
    TRY(state.db.set_status_if(job_id, fresh, Status::Evaluated, ""));

    auto stored = TRY(state.db.latest_evaluation(job_id));
    if (!stored)
        return kestrune_core::fail("evaluation not saved");
    return evaluation_view(std::move(*stored));
}

} // namespace kestrune_desktop_lib::commands
