// The command channel's reading of the page's messages on arbitrary text: a call is read, or refused as
// malformed or too large, without crashing or recursing without bound; a call read has a name and its
// arguments.

#include <kestrune_desktop_lib/commands/router.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view message(reinterpret_cast<char const*>(data), size);
    auto call = kestrune_desktop_lib::parse_page_call(message);
    if (!call) {
        if (call.error() != "malformed command call"
            && call.error() != kestrune_desktop_lib::call_too_large())
            std::abort();
        return 0;
    }
    if (auto const* args = std::get_if<nlohmann::json>(&call->args)) {
        // The arguments read as every command reads them.
        (void)kestrune_core::json::read_value<kestrune_core::json::Json>(*args);
        (void)kestrune_core::json::dump(*args);
    }
    return 0;
}
