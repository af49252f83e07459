#include "context_menu.hpp"

#include <algorithm>
#include <array>
#include <vector>

namespace kestrune_desktop_lib::context_menu {

namespace {

// The entries of an editable field: the clipboard, selecting, and the spelling and emoji helpers that
// change only the text being typed.
constexpr std::array editing_actions {
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS,
    WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND,
    WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
};

bool offered(WebKitContextMenuAction action, Target target)
{
    switch (target) {
    case Target::Editable:
        return std::ranges::find(editing_actions, action) != editing_actions.end();
    case Target::Selection:
        return action == WEBKIT_CONTEXT_MENU_ACTION_COPY;
    case Target::Other:
        return false;
    }
    return false;
}

} // namespace

bool trim(WebKitContextMenu* menu, Target target)
{
    // Decided on a copy of the list first: removing an item changes the menu's own list.
    std::vector<WebKitContextMenuItem*> items;
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next)
        items.push_back(WEBKIT_CONTEXT_MENU_ITEM(node->data));

    std::vector<WebKitContextMenuItem*> kept;
    for (auto* item : items) {
        bool separator = webkit_context_menu_item_is_separator(item);
        bool keep = separator ? !kept.empty() && !webkit_context_menu_item_is_separator(kept.back())
                              : offered(webkit_context_menu_item_get_stock_action(item), target);
        if (keep)
            kept.push_back(item);
        else
            webkit_context_menu_remove(menu, item);
    }
    if (!kept.empty() && webkit_context_menu_item_is_separator(kept.back())) {
        webkit_context_menu_remove(menu, kept.back());
        kept.pop_back();
    }
    return !kept.empty();
}

gboolean on_context_menu(
    WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit, gpointer)
{
    Target target = webkit_hit_test_result_context_is_editable(hit) ? Target::Editable
        : webkit_hit_test_result_context_is_selection(hit)          ? Target::Selection
                                                                    : Target::Other;
    // Returning TRUE stops the menu from being shown.
    return trim(menu, target) ? FALSE : TRUE;
}

} // namespace kestrune_desktop_lib::context_menu
