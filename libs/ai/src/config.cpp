/*
 * Maps each provider to its configuration word, display name and base URL, and reads a provider
 * back from JSON. Word and enum value are converted by position, so `provider_words` must keep the
 * order of the enumerators.
 */
#include <kestrune_ai/config.hpp>

namespace kestrune_ai {

namespace {

// The public hosts of the providers, and the port a local Ollama server listens on.
constexpr std::string_view anthropic_base = "https://api.anthropic.com";
// Ends in "/v1" because the chat-completions call appends only "/chat/completions"; the Anthropic
// base has no version since its path supplies one.
constexpr std::string_view openai_base = "https://api.openai.com/v1";
constexpr std::string_view openrouter_base = "https://openrouter.ai/api/v1";
constexpr std::string_view ollama_base = "http://localhost:11434/v1";

std::string_view default_base_url(Provider provider)
{
    switch (provider) {
    case Provider::Anthropic:
        return anthropic_base;
    case Provider::OpenAI:
        return openai_base;
    case Provider::OpenRouter:
        return openrouter_base;
    case Provider::Ollama:
        return ollama_base;
    }
    // Reached only by a value outside the four enumerators; it gives every path a return value.
    return anthropic_base;
}

} // namespace

std::string_view provider_word(Provider provider)
{
    return provider_words[static_cast<std::size_t>(provider)];
}

std::string_view provider_name(Provider provider)
{
    switch (provider) {
    case Provider::Anthropic:
        return "Anthropic";
    case Provider::OpenAI:
        return "OpenAI";
    case Provider::OpenRouter:
        return "OpenRouter";
    case Provider::Ollama:
        return "Ollama";
    }
    return "Anthropic";
}

std::string base_url(LlmConfig const& config)
{
    // An empty configured URL counts as unset and selects the provider's default.
    std::string_view base = config.base_url && !config.base_url->empty()
        ? std::string_view { *config.base_url }
        : default_base_url(config.provider);
    // Callers append a path starting with "/", so all trailing slashes go: "host/v1//" becomes
    // "host/v1".
    while (!base.empty() && base.back() == '/')
        base.remove_suffix(1);
    return std::string { base };
}

} // namespace kestrune_ai

namespace kestrune_core::json {

Result<kestrune_ai::Provider> Decode<kestrune_ai::Provider>::decode(Reader const& reader, Node const& node)
{
    auto index = TRY(decode_variant(reader, node, kestrune_ai::provider_words));
    return static_cast<kestrune_ai::Provider>(index);
}

} // namespace kestrune_core::json
