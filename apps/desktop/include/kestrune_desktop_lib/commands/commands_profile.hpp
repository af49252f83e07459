#pragma once

// The profile commands and the AI token usage: reads and writes of the store, nothing more. The newest
// stored version is the profile; saving one that differs from it adds the next version.

#include "kestrune_core/json.hpp"
#include "kestrune_core/profile.hpp"
#include "kestrune_core/result.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace kestrune_desktop_lib::commands {

using kestrune_core::Result;

Result<kestrune_core::profile::Profile> get_profile(AppState const& state);
Result<std::int64_t> save_profile(AppState const& state, kestrune_core::profile::Profile profile);

// The calls and tokens of one model, summed over its recorded AI calls; `token_usage` answers every
// model with calls, most calls first.
struct UsageRow {
    std::string model;
    std::int64_t calls = 0;
    std::int64_t input_tokens = 0;
    std::int64_t output_tokens = 0;
};

Result<std::vector<UsageRow>> token_usage(AppState const& state);

} // namespace kestrune_desktop_lib::commands

namespace kestrune_core::json {

template<> struct Record<kestrune_desktop_lib::commands::UsageRow> {
    static constexpr std::string_view name = "UsageRow";
    static constexpr auto fields
        = std::tuple { field("model", &kestrune_desktop_lib::commands::UsageRow::model),
              field("calls", &kestrune_desktop_lib::commands::UsageRow::calls),
              field("input_tokens", &kestrune_desktop_lib::commands::UsageRow::input_tokens),
              field("output_tokens", &kestrune_desktop_lib::commands::UsageRow::output_tokens) };
};

} // namespace kestrune_core::json
