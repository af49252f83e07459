#pragma once

// The user's AI settings: which provider to call, which model, and optionally a base URL replacing the
// provider's and an effort level for the Messages protocol. They are stored as one compact JSON text
// and read afresh before every AI call; nothing in them is validated or normalised, so every text stays
// exactly as the user typed it (an empty text is not the same as none). API keys live elsewhere.

#include <array>
#include <kestrune_core/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace kestrune_ai {

enum class Provider { Anthropic, OpenAI, OpenRouter, Ollama };

// The JSON words: the provider's only external form (settings, command arguments, keychain accounts).
inline constexpr std::array<std::string_view, 4> provider_words
    = { "anthropic", "openai", "openrouter", "ollama" };

std::string_view provider_word(Provider provider);
// The variant name ("Anthropic", "OpenAI", "OpenRouter", "Ollama"), used only inside messages.
std::string_view provider_name(Provider provider);

struct LlmConfig {
    Provider provider = Provider::Anthropic;
    std::string model;
    std::optional<std::string> base_url;
    std::optional<std::string> effort;

    bool operator==(LlmConfig const&) const = default;
};

// The base URL of a call: the configured `base_url` when present and not empty, else the provider's
// default; every trailing slash removed, so the request path follows directly. Blanks are not trimmed
// and the scheme is not checked here: the HTTP client refuses anything but an http or https URL.
// (A free function because the record's field already bears the name.)
std::string base_url(LlmConfig const& config);

} // namespace kestrune_ai

namespace kestrune_core::json {

template<> struct Decode<kestrune_ai::Provider> {
    static Result<kestrune_ai::Provider> decode(Reader const& reader, Node const& node);
};

template<> struct Encode<kestrune_ai::Provider> {
    static OrderedJson encode(kestrune_ai::Provider provider)
    {
        return std::string { kestrune_ai::provider_word(provider) };
    }
};

template<> struct Record<kestrune_ai::LlmConfig> {
    static constexpr std::string_view name = "LlmConfig";
    static constexpr auto fields = std::tuple { field("provider", &kestrune_ai::LlmConfig::provider),
        field("model", &kestrune_ai::LlmConfig::model), field("base_url", &kestrune_ai::LlmConfig::base_url),
        field("effort", &kestrune_ai::LlmConfig::effort) };
};

} // namespace kestrune_core::json
