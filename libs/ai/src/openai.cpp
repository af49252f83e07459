/*
 * Speaks the chat completions protocol for the providers that share it. complete_json() sets the
 * headers, builds the body with build_body() and passes both to the shared exchange, which calls
 * parse_response() on a 2xx answer. That reader looks at the finish reason, then the refusal, then
 * the content, and parses the content only when those let it through.
 */
#include "exchange.hpp"

#include <kestrune_core/unicode.hpp>

#include <kestrune_ai/openai.hpp>

namespace kestrune_ai::openai {

using detail::member;

json::Json build_body(LlmConfig const& config, JsonRequest const& request)
{
    auto system = json::Json::object();
    system["content"] = request.system;
    system["role"] = "system";
    auto user = json::Json::object();
    user["content"] = request.user;
    user["role"] = "user";

    auto schema = json::Json::object();
    schema["name"] = request.name;
    schema["schema"] = request.schema;
    // Asks the provider to hold the answer to the schema. parse_response() checks only that the
    // content is JSON, so its shape is left to the caller.
    schema["strict"] = true;
    auto response_format = json::Json::object();
    response_format["json_schema"] = std::move(schema);
    response_format["type"] = "json_schema";

    auto body = json::Json::object();
    body["max_tokens"] = request.max_tokens;
    body["messages"] = json::Json::array({ std::move(system), std::move(user) });
    body["model"] = config.model;
    body["response_format"] = std::move(response_format);
    return body;
}

LlmResult<JsonResponse> parse_response(std::string_view body, std::string_view configured_model)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return tl::unexpected(LlmError { LlmError::InvalidJson { std::move(parsed.error().message) } });
    json::Json const* root = &*parsed;

    // Stays null when choices is absent, not an array or empty. member() passes null on, so
    // {"choices":[]} ends at the content check below with the no_content message.
    json::Json const* choice = nullptr;
    if (auto const* choices = member(root, "choices");
        choices != nullptr && choices->is_array() && !choices->empty())
        choice = &choices->front();

    // The stop signal comes first: an answer cut off at the limit may still happen to be valid JSON.
    auto const* finish_reason = member(choice, "finish_reason");
    // Other reasons, and a missing one, fall through to the checks below.
    if (detail::is_string(finish_reason, "content_filter"))
        return tl::unexpected(LlmError { LlmError::Refused {} });
    if (detail::is_string(finish_reason, "length"))
        return tl::unexpected(LlmError { LlmError::Truncated {} });
    auto const* message = member(choice, "message");
    // A refusal of null is not a string, so string_at() lets such an answer go on.
    if (auto const* refusal = detail::string_at(member(message, "refusal")))
        return tl::unexpected(LlmError { LlmError::Refused { ": " + *refusal } });

    // No choice, no message, a null, empty or blank content: there is nothing to read, which the reader's
    // own "EOF while parsing a value" would not tell.
    auto const* content = detail::string_at(member(message, "content"));
    if (content == nullptr || kestrune_core::unicode::is_blank(*content))
        return tl::unexpected(LlmError { LlmError::InvalidJson { std::string { detail::no_content } } });
    // The content is a JSON document inside a JSON string, hence the second parse; its InvalidJson
    // error is returned from here.
    auto value = TRY(parse_json_text(*content));
    // Without usage both counts become 0, so a 0 can also mean that the provider reported nothing.
    auto const* usage = member(root, "usage");
    return JsonResponse {
        .value = std::move(value),
        .model = detail::model_at(member(root, "model"), configured_model),
        .input_tokens = detail::count_at(member(usage, "prompt_tokens")),
        .output_tokens = detail::count_at(member(usage, "completion_tokens")),
    };
}

LlmResult<JsonResponse> complete_json(HttpClient const& http, LlmConfig const& config,
    std::optional<std::string_view> key, JsonRequest const& request)
{
    std::vector<HttpHeader> headers { { "content-type", "application/json" } };
    // The true marks the header as a credential: the HTTP client then refuses it over plain http
    // except to this machine, and drops it once a redirect leaves the first origin.
    if (key)
        headers.push_back({ "Authorization", "Bearer " + std::string { *key }, true });
    if (config.provider == Provider::OpenRouter)
        headers.push_back({ "X-Title", std::string { app_title } });

    // The reader is passed as a function because exchange() calls it only for a status from 200 to
    // 299; others become a status_error().
    return detail::exchange(http, base_url(config) + "/chat/completions", std::move(headers),
        build_body(config, request), config.model, parse_response);
}

} // namespace kestrune_ai::openai
