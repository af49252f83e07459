#pragma once

// The one error of the AI layer. Its display text is what the user sees, unchanged, whichever command
// made the call; the texts are lower-case phrases without a full stop.

#include <cstdint>
#include <fmt/format.h>
#include <kestrune_ai/config.hpp>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace kestrune_ai {

class LlmError {
public:
    // No usable key for a provider that needs one; nothing was sent.
    struct MissingKey {
        Provider provider;
        bool operator==(MissingKey const&) const = default;
    };
    // HTTP 401 or 403, with the provider's message.
    struct KeyRejected {
        std::string message;
        bool operator==(KeyRejected const&) const = default;
    };
    // HTTP 429; the provider's message is not shown.
    struct RateLimited {
        bool operator==(RateLimited const&) const = default;
    };
    // The model refused or a content filter stopped it. The suffix is empty or ": " and the
    // provider's explanation.
    struct Refused {
        std::string suffix;
        bool operator==(Refused const&) const = default;
    };
    // The answer stopped at the output token limit.
    struct Truncated {
        bool operator==(Truncated const&) const = default;
    };
    // The response body or the model's answer text is not JSON; the JSON reader's message.
    struct InvalidJson {
        std::string message;
        bool operator==(InvalidJson const&) const = default;
    };
    // Any other status outside 200 to 299, with the provider's message.
    struct ProviderError {
        std::uint16_t status = 0;
        std::string message;
        bool operator==(ProviderError const&) const = default;
    };
    // The request could not be built or sent, no answer came within the time limit, or the body could
    // not be read; the HTTP client's own description.
    struct Network {
        std::string message;
        bool operator==(Network const&) const = default;
    };

    using Variant = std::variant<MissingKey, KeyRejected, RateLimited, Refused, Truncated, InvalidJson,
        ProviderError, Network>;

    template<class Kind>
    requires std::is_constructible_v<Variant, Kind> LlmError(Kind kind)
        : m_value(std::move(kind))
    { }

    Variant const& value() const { return m_value; }

    template<class Kind> bool is() const { return std::holds_alternative<Kind>(m_value); }

    template<class Kind> Kind const* get_if() const { return std::get_if<Kind>(&m_value); }

    // The display text, e.g. "the API key was rejected (invalid x-api-key)".
    std::string to_string() const;

    // The same error with every text that came from the provider or the transport scrubbed of the
    // request's credentials (`kestrune_core::secrets::scrub`), which providers are wont to echo.
    LlmError scrubbed(std::span<std::string_view const> secrets) const;

    bool operator==(LlmError const&) const = default;

private:
    Variant m_value;
};

} // namespace kestrune_ai

template<> struct fmt::formatter<kestrune_ai::LlmError> : fmt::formatter<std::string_view> {
    auto format(kestrune_ai::LlmError const& error, format_context& context) const
    {
        return fmt::formatter<std::string_view>::format(error.to_string(), context);
    }
};
