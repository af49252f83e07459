/*
 * Speaks the Messages protocol: builds the request body, posts it, and reads a successful answer
 * into the call's result. `complete_json` ties the parts together by handing the finished body and
 * `parse_response`, as the reader, to `detail::exchange`. The reader checks the stop reason first,
 * then gathers the text and parses it as JSON. Nothing is kept between calls.
 */
#include "exchange.hpp"

#include <kestrune_core/unicode.hpp>

#include <algorithm>
#include <kestrune_ai/anthropic.hpp>

namespace kestrune_ai::anthropic {

using detail::member;

bool is_fallback_model(std::string_view model)
{
    return std::find(fallback_models.begin(), fallback_models.end(), model) != fallback_models.end();
}

json::Json build_body(LlmConfig const& config, JsonRequest const& request)
{
    auto message = json::Json::object();
    message["content"] = request.user;
    message["role"] = "user";

    auto format = json::Json::object();
    format["schema"] = request.schema;
    format["type"] = "json_schema";

    auto output_config = json::Json::object();
    // "medium" stands in only when no effort is configured; a configured value is sent unchanged.
    output_config["effort"] = config.effort.value_or("medium");
    output_config["format"] = std::move(format);

    auto body = json::Json::object();
    // This field and the beta header in `complete_json` depend on the same model test, so a change
    // to one condition must be made in both places.
    if (is_fallback_model(config.model))
        body["fallbacks"] = "default";
    body["max_tokens"] = request.max_tokens;
    body["messages"] = json::Json::array({ std::move(message) });
    body["model"] = config.model;
    body["output_config"] = std::move(output_config);
    body["system"] = request.system;
    return body;
}

LlmResult<JsonResponse> parse_response(std::string_view body, std::string_view configured_model)
{
    auto parsed = json::parse(body);
    if (!parsed)
        return tl::unexpected(LlmError { LlmError::InvalidJson { std::move(parsed.error().message) } });
    json::Json const* root = &*parsed;

    // The stop signal comes first: an answer cut off at the limit may still happen to be valid JSON.
    auto const* stop_reason = member(root, "stop_reason");
    if (detail::is_string(stop_reason, "max_tokens"))
        return tl::unexpected(LlmError { LlmError::Truncated {} });
    if (detail::is_string(stop_reason, "refusal")) {
        // The suffix brings its own ": " because the error text appends it directly after "the
        // model declined this request"; without an explanation it stays empty and the sentence
        // ends there.
        std::string suffix;
        if (auto const* explanation = detail::string_at(member(member(root, "stop_details"), "explanation")))
            suffix = ": " + *explanation;
        return tl::unexpected(LlmError { LlmError::Refused { std::move(suffix) } });
    }

    // Text blocks are joined with nothing between them, so an answer split into `{"a":` and `1}`
    // still reads as `{"a":1}`. Blocks of another type are skipped.
    std::string text;
    if (auto const* content = member(root, "content"); content != nullptr && content->is_array()) {
        for (auto const& block : *content) {
            if (!detail::is_string(member(&block, "type"), "text"))
                continue;
            if (auto const* block_text = detail::string_at(member(&block, "text")))
                text += *block_text;
        }
    }

    // Checked before parsing so that an answer without text is reported as having no content, not
    // as a JSON syntax error.
    if (kestrune_core::unicode::is_blank(text))
        return tl::unexpected(LlmError { LlmError::InvalidJson { std::string { detail::no_content } } });
    auto value = TRY(parse_json_text(text));
    auto const* usage = member(root, "usage");
    return JsonResponse {
        .value = std::move(value),
        .model = detail::model_at(member(root, "model"), configured_model),
        .input_tokens = detail::count_at(member(usage, "input_tokens")),
        .output_tokens = detail::count_at(member(usage, "output_tokens")),
    };
}

LlmResult<JsonResponse> complete_json(
    HttpClient const& http, LlmConfig const& config, std::string_view key, JsonRequest const& request)
{
    std::vector<HttpHeader> headers {
        { "x-api-key", std::string { key }, true },
        { "anthropic-version", std::string { api_version } },
        { "content-type", "application/json" },
    };
    if (is_fallback_model(config.model))
        headers.push_back({ "anthropic-beta", std::string { fallback_beta } });

    // The path brings its own "/v1", so a configured base URL for this provider must leave it out.
    return detail::exchange(http, base_url(config) + "/v1/messages", std::move(headers),
        build_body(config, request), config.model, parse_response);
}

} // namespace kestrune_ai::anthropic
