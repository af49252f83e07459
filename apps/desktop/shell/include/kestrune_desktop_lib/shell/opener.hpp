#pragma once

// Opening links with the system's default handler and showing a file in its folder. Only links of the
// opener's scope leave the program: "mailto:*", "tel:*", "http://*" and "https://*".

#include "kestrune_core/result.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace kestrune_desktop_lib::opener {

// Whether the link is in the opener's scope (case-sensitive, as the scope's patterns are).
bool in_scope(std::string_view url);

// Opens the link with the system's default handler; a link outside the scope is refused and nothing opens.
kestrune_core::Result<void> open_url(std::string const& url);

// Shows the file in the file manager (the desktop's FileManager1 service, else its folder opened with the
// default handler); `done` is called once, on the main thread, with the outcome.
void reveal_item_in_dir(
    std::filesystem::path const& path, std::function<void(kestrune_core::Result<void>)> done);

} // namespace kestrune_desktop_lib::opener
