#pragma once

// The single-pass cleaner and decoder (html_one_pass.cpp), which the step-by-step path falls back from.

#include <optional>
#include <string>
#include <string_view>

namespace kestrune_sources::text::detail {

// html_to_text in one pass over valid UTF-8; none when the input needs the step-by-step path.
std::optional<std::string> html_to_text_fused(std::string_view html);

// decode_references and decode_ampersands in one pass over valid UTF-8, into `out`; false (and `out`
// left to the caller) where only the two passes give the right text.
bool decode_in_one_pass(std::string_view text, std::string& out);

} // namespace kestrune_sources::text::detail
