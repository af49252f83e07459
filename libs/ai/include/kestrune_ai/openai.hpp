#pragma once

// The chat-completions protocol with JSON-schema structured output, spoken by OpenAI, OpenRouter and
// Ollama: the request body, the call, and the reader of a successful answer.

#include <kestrune_ai/llm.hpp>
#include <optional>
#include <string_view>

namespace kestrune_ai::openai {

// What OpenRouter is told the calling application is called.
inline constexpr std::string_view app_title = "Kestrune";

// The request body: "max_tokens", "messages" (system, then user), "model" and "response_format" (the
// named, strict JSON schema). Nothing else: no temperature, no stream flag, no effort.
json::Json build_body(LlmConfig const& config, JsonRequest const& request);

// A 2xx body read into the call's result: the first choice's finish reason ("content_filter" refused,
// "length" truncated), then its refusal, then its content parsed as JSON, the model named or
// `configured_model`, and the usage counts (0 when absent).
LlmResult<JsonResponse> parse_response(std::string_view body, std::string_view configured_model);

// One POST to the base URL followed by "/chat/completions", with a bearer token when there is a key
// and the "X-Title" header for OpenRouter.
LlmResult<JsonResponse> complete_json(HttpClient const& http, LlmConfig const& config,
    std::optional<std::string_view> key, JsonRequest const& request);

} // namespace kestrune_ai::openai
