// Both providers' answer readers on arbitrary bodies, as a successful answer hands them over: each one
// gives a response or an error, and never crashes. The first byte picks the protocol.

#include <kestrune_ai/anthropic.hpp>
#include <kestrune_ai/llm.hpp>
#include <kestrune_ai/openai.hpp>

#include <cstdint>
#include <string_view>

#include <kestrune_core/unicode.hpp>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The client hands the readers the body as valid UTF-8.
    auto body = kestrune_core::unicode::lossy_utf8(
        std::string_view(reinterpret_cast<char const*>(data + 1), size - 1));
    switch (data[0] % 4) {
    case 0:
        (void)kestrune_ai::openai::parse_response(body, "configured-model");
        break;
    case 1:
        (void)kestrune_ai::anthropic::parse_response(body, "configured-model");
        break;
    case 2:
        (void)kestrune_ai::parse_json_text(body);
        break;
    default:
        (void)kestrune_ai::status_error(static_cast<std::uint16_t>(400 + data[0] % 200), body).to_string();
        break;
    }
    return 0;
}
