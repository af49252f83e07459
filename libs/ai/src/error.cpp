/*
 * Turns each kind of failure into a sentence and makes copies of errors with secrets removed from
 * their texts. Both methods visit the same variant. `to_string` inserts messages as they stand, so
 * scrubbing has to happen before the text is shown or stored.
 */
#include <kestrune_ai/error.hpp>
#include <kestrune_core/secrets.hpp>

namespace kestrune_ai {

namespace {

// Merges several lambdas into one visitor; the `using` line brings all their call operators into
// one overload set, from which `std::visit` picks by the held type.
template<class... Visitors> struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Clang 14 does not deduce aggregate template arguments by itself.
template<class... Visitors> Overloaded(Visitors...) -> Overloaded<Visitors...>;

} // namespace

std::string LlmError::to_string() const
{
    // There is no catch-all here, so a new error kind doesn't compile until it gets its own
    // sentence.
    return std::visit(
        Overloaded {
            [](MissingKey const& error) {
                return fmt::format("an API key is required for {}", provider_name(error.provider));
            },
            [](KeyRejected const& error) {
                return fmt::format("the API key was rejected ({})", error.message);
            },
            [](RateLimited const&) {
                return std::string { "rate limited by the provider; try again shortly" };
            },
            [](Refused const& error) {
                // No space or colon is added, so the suffix must bring its own, as in ":
                // explanation".
                return fmt::format("the model declined this request{}", error.suffix);
            },
            [](Truncated const&) {
                return std::string { "the response was cut off before it finished (raise max tokens)" };
            },
            [](InvalidJson const& error) {
                return fmt::format("the model returned invalid JSON: {}", error.message);
            },
            [](ProviderError const& error) {
                return fmt::format("provider error {}: {}", error.status, error.message);
            },
            [](Network const& error) {
                return fmt::format("could not reach the provider: {}", error.message);
            },
        },
        m_value);
}

LlmError LlmError::scrubbed(std::span<std::string_view const> secrets) const
{
    auto scrub = [&](std::string const& text) { return kestrune_core::secrets::scrub(text, secrets); };
    // The named lambdas win over the generic one at the end, which copies the remaining kinds
    // unchanged. A new kind that carries text therefore needs its own line here, since the
    // compiler won't ask for one.
    return std::visit(
        Overloaded {
            [&](KeyRejected const& error) { return LlmError { KeyRejected { scrub(error.message) } }; },
            [&](Refused const& error) { return LlmError { Refused { scrub(error.suffix) } }; },
            [&](InvalidJson const& error) { return LlmError { InvalidJson { scrub(error.message) } }; },
            [&](ProviderError const& error) {
                // Only the message is scrubbed; the status number is carried over as it is.
                return LlmError { ProviderError { error.status, scrub(error.message) } };
            },
            [&](Network const& error) { return LlmError { Network { scrub(error.message) } }; },
            [](auto const& error) { return LlmError { error }; },
        },
        m_value);
}

} // namespace kestrune_ai
