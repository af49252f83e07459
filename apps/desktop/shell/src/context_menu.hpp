#pragma once

// The web view's own context menu. The page is an application, not a web page: WebKit's entries for
// browsing (Back, Reload, Open Link, Inspect Element, ...) have no place on it, and most of its surface
// offers no menu at all. Fields the user types in keep their editing entries, and a text selection
// elsewhere (a job's description) keeps Copy.

#include <webkit2/webkit2.h>

namespace kestrune_desktop_lib::context_menu {

// What was right-clicked, as the hit test tells it.
enum class Target {
    Editable,
    Selection,
    Other,
};

// Keeps only the entries of `menu` that `target` offers, without leading, trailing or doubled
// separators; answers whether any entry is left to show.
bool trim(WebKitContextMenu* menu, Target target);

// The web view's "context-menu" handler: trims the menu and shows it only when an entry is left.
gboolean on_context_menu(
    WebKitWebView* view, WebKitContextMenu* menu, GdkEvent* event, WebKitHitTestResult* hit, gpointer data);

} // namespace kestrune_desktop_lib::context_menu
