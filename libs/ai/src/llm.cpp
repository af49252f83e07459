/*
 * Sends one request for a JSON answer to the configured provider and turns what goes wrong into an
 * LlmError. complete_json() is the outer layer: it drops a blank key, lets send() pick the
 * protocol, and scrubs the key from a failure on the way back. Protocol code returns here for two
 * shared steps, status_error() for an answer outside 2xx and parse_json_text() for the text the
 * model wrote.
 */
#include <kestrune_ai/anthropic.hpp>
#include <kestrune_ai/http_client.hpp>
#include <kestrune_ai/llm.hpp>
#include <kestrune_ai/openai.hpp>
#include <kestrune_core/unicode.hpp>

namespace kestrune_ai {

namespace unicode = kestrune_core::unicode;

namespace {

constexpr std::string_view fence = "```";
// Begins with the plain fence, so parse_json_text() has to test for this one first; otherwise the
// word json would stay in front of the value.
constexpr std::string_view json_fence = "```json";
constexpr std::size_t status_message_characters = 300;

// The string at "/error/message" of a JSON error body, the shape both protocols use.
std::optional<std::string> error_message(std::string_view body)
{
    // Each step checks the type before going deeper, so an HTML page or {"error":"x"} gives
    // nullopt and status_error() quotes the raw body instead.
    auto parsed = json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    auto error = parsed->find("error");
    if (error == parsed->end() || !error->is_object())
        return std::nullopt;
    auto message = error->find("message");
    if (message == error->end() || !message->is_string())
        return std::nullopt;
    return message->get<std::string>();
}

} // namespace

Llm::Llm()
    : Llm(default_timeout)
{ }

// An exception from building the HTTP client passes through here; create() reports it as a failed
// Result.
Llm::Llm(std::chrono::milliseconds timeout)
    : m_http(std::make_shared<HttpClient const>(timeout))
{ }

kestrune_core::Result<Llm> Llm::create(std::chrono::milliseconds timeout)
{
    return Llm { TRY(HttpClient::create(timeout)) };
}

LlmResult<JsonResponse> Llm::complete_json(
    LlmConfig const& config, std::optional<std::string_view> key, JsonRequest const& request) const
{
    // A blank key is no key; a usable one is sent as given, untrimmed.
    if (key && unicode::is_blank(*key))
        key.reset();

    // Every text of a failure passes the scrub before it leaves the client: providers echo the key
    // they were sent in their error bodies, and those texts end up on screen and in logs.
    auto result = send(config, key, request);
    if (!result) {
        std::string_view const secrets[] = { key.value_or(std::string_view {}) };
        return tl::unexpected(result.error().scrubbed(secrets));
    }
    return result;
}

LlmResult<JsonResponse> Llm::send(
    LlmConfig const& config, std::optional<std::string_view> key, JsonRequest const& request) const
{
    switch (config.provider) {
    // The key is optional here: the request goes out without an Authorization header when there is
    // none.
    case Provider::Ollama:
        return openai::complete_json(*m_http, config, key, request);
    case Provider::Anthropic:
        // Tested before the key is dereferenced, and before anything is sent.
        if (!key)
            return tl::unexpected(LlmError { LlmError::MissingKey { config.provider } });
        return anthropic::complete_json(*m_http, config, *key, request);
    case Provider::OpenAI:
    case Provider::OpenRouter:
        if (!key)
            return tl::unexpected(LlmError { LlmError::MissingKey { config.provider } });
        return openai::complete_json(*m_http, config, key, request);
    }
    return tl::unexpected(LlmError { LlmError::MissingKey { config.provider } });
}

LlmError status_error(std::uint16_t status, std::string_view body)
{
    auto message = error_message(body);
    // Only this fallback is cut to 300 code points; a message found in the JSON goes on whole.
    if (!message)
        message = std::string { unicode::truncate_code_points(body, status_message_characters) };

    if (status == 401 || status == 403)
        return LlmError::KeyRejected { std::move(*message) };
    // The provider's message is dropped here, while a 500 with the message "overloaded" keeps both
    // as ProviderError.
    if (status == 429)
        return LlmError::RateLimited {};
    return LlmError::ProviderError { status, std::move(*message) };
}

LlmResult<json::Json> parse_json_text(std::string_view text)
{
    text = unicode::trim(text);
    bool fenced = false;
    if (text.starts_with(json_fence)) {
        text.remove_prefix(json_fence.size());
        fenced = true;
    } else if (text.starts_with(fence)) {
        text.remove_prefix(fence.size());
        fenced = true;
    }
    if (fenced) {
        // A closing fence is removed only after an opening one, and it may be missing. Prose
        // before the fence means no fence is seen, and the parse then fails as InvalidJson.
        while (text.ends_with(fence))
            text.remove_suffix(fence.size());
    }
    text = unicode::trim(text);

    auto value = json::parse(text);
    if (!value)
        return tl::unexpected(LlmError { LlmError::InvalidJson { std::move(value.error().message) } });
    return std::move(*value);
}

} // namespace kestrune_ai
