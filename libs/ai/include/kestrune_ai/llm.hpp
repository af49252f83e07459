#pragma once

// The single client through which every AI feature reaches a language model. One call sends one system
// text, one user text and one JSON schema to the configured provider and answers the model's reply as
// one parsed JSON value, with the model that answered and the tokens it used.
//
// Two wire protocols serve four providers: Anthropic speaks the Messages protocol (`anthropic`);
// OpenAI, OpenRouter and a local Ollama server speak the chat-completions protocol (`openai`). A call
// makes exactly one request (redirects aside): no retry, no cache, no logging, nothing kept afterwards.

#include <chrono>
#include <cstdint>
#include <kestrune_ai/config.hpp>
#include <kestrune_ai/error.hpp>
#include <kestrune_core/json.hpp>
#include <kestrune_core/result.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune_ai {

namespace json = kestrune_core::json;

template<class T> using LlmResult = kestrune_core::Result<T, LlmError>;

class HttpClient;

// One call's request, built by the feature that makes it.
struct JsonRequest {
    std::string system;
    std::string user;
    // The schema's name; only the chat-completions protocol sends it.
    std::string name;
    json::Json schema;
    std::uint32_t max_tokens = 0;
};

// One call's result.
struct JsonResponse {
    json::Json value;
    // The model the provider's response names, else the configured model.
    std::string model;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;

    bool operator==(JsonResponse const&) const = default;
};

class Llm {
public:
    static constexpr std::chrono::milliseconds default_timeout = std::chrono::seconds(600);

    // Builds the shared HTTP client; every request through it must complete (connect, send, wait and
    // read the whole body) within `timeout`. A client that cannot be built throws std::runtime_error:
    // start-up cannot go on without it.
    Llm();
    explicit Llm(std::chrono::milliseconds timeout);
    // The same without throwing, for start-up: the error says the client could not be built and why.
    static kestrune_core::Result<Llm> create(std::chrono::milliseconds timeout = default_timeout);

    // The one operation. A key absent or blank after trimming counts as none; a usable key is sent
    // exactly as given. Without a key every provider but Ollama fails at once with `MissingKey`. The
    // texts of a failure never hold the key, whole, masked or encoded.
    // Safe to call from many threads at once; blocks for up to the client's time limit.
    LlmResult<JsonResponse> complete_json(
        LlmConfig const& config, std::optional<std::string_view> key, JsonRequest const& request) const;

private:
    LlmResult<JsonResponse> send(
        LlmConfig const& config, std::optional<std::string_view> key, JsonRequest const& request) const;

    explicit Llm(std::shared_ptr<HttpClient const> http)
        : m_http(std::move(http))
    { }

    std::shared_ptr<HttpClient const> m_http;
};

// The error of a status outside 200 to 299: the message is the string at "/error/message" of a JSON
// body, else the body's first 300 characters. 401 and 403 give `KeyRejected`, 429 `RateLimited`,
// anything else `ProviderError`.
LlmError status_error(std::uint16_t status, std::string_view body);

// The model's answer text as JSON: white space trimmed, a leading "```json" or "```" fence removed
// and, only then, every trailing "```" too, then one JSON value read.
LlmResult<json::Json> parse_json_text(std::string_view text);

} // namespace kestrune_ai
