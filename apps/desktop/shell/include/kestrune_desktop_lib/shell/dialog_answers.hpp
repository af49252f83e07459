#pragma once

// Who answers the program's open and save dialogs. The user does, through the native dialogs; the test
// build of the program answers them itself, so an end-to-end test can choose a file the way a user would
// without a dialog that WebDriver cannot reach.

#include <functional>
#include <nlohmann/json.hpp>

namespace kestrune_desktop_lib::dialogs {

enum class Kind { open, save };

// Answers a dialog of `kind` asked for with the page's options, as the native dialog would: the chosen
// path, an array of paths when several may be chosen, or null for a cancelled dialog.
using Answerer = std::function<nlohmann::json(Kind kind, nlohmann::json const& options)>;

// From now on every dialog is answered by `answerer` instead of being shown; an empty one restores the
// native dialogs. Called before the program starts.
void answer_with(Answerer answerer);

} // namespace kestrune_desktop_lib::dialogs
