#pragma once

// What the window's files share: the page's origin test, the JSON text of a value, the hand-over of work
// to the main thread, and the page channel's key and bridge script. Nothing here is seen outside the shell.

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::shell_internal {

// The window's one label, under which its size and position are kept.
inline constexpr char const* window_label = "main";

// The JSON text of a value, invalid UTF-8 replaced rather than thrown on.
std::string json_text(nlohmann::json const& value);

// Whether an address lies under the page's own origin (the origin itself or a path below it).
bool is_own_uri(std::string_view uri);

// Runs work on the main loop's thread, from whichever thread calls; the work runs once.
void finish_on_main_thread(std::function<void()> work);

// 128 bits from the system's random source, as hexadecimal text: the key of one run's page channel.
std::string new_channel_key();

// The page's side of the channel, with the key filled in.
std::string bridge_with_key(std::string_view key);

} // namespace kestrune_desktop_lib::shell_internal
