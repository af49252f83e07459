#pragma once

// The native file dialogs behind "plugin:dialog|open" and "plugin:dialog|save". The answer is the chosen
// path (an array of paths when several may be chosen), or null when the dialog is cancelled.

#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/shell/dialog_answers.hpp"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace kestrune_desktop_lib::dialogs {

// Options as the page sends them: title, filters [{name, extensions}], defaultPath, multiple, directory.
void show(GtkWindow* parent, Kind kind, nlohmann::json const& options, Responder responder);

} // namespace kestrune_desktop_lib::dialogs
