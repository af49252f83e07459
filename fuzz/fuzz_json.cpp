// Feeds arbitrary bytes to the strict JSON reader and the record readers built on it. Whatever the
// input, reading must fail cleanly or succeed, and what is written back must read again to the same value.

#include <kestrune_core/json.hpp>
#include <kestrune_core/models.hpp>
#include <kestrune_core/profile.hpp>

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace kestrune_core;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view text { reinterpret_cast<char const*>(data), size };

    auto profile = profile::Profile::from_json_text(text);
    if (profile) {
        auto again = profile::Profile::from_json_text(profile->to_json_text());
        if (!again || *again != *profile)
            std::abort();
    }

    auto node = json::parse_node(text);
    if (!node)
        return 0;
    auto value = json::to_ordered(*node);
    auto written = json::dump(value);
    auto reparsed = json::parse_ordered(written);
    if (!reparsed || json::dump(*reparsed) != written)
        std::abort();
    (void)json::read_value<models::JobFilter>(value);
    return 0;
}
