// The web view's context menu, through the window's real web view: WebKit's browsing entries are never
// offered; a field keeps its editing entries, a selection keeps Copy, and elsewhere no menu shows.

#include "shell.hpp"

#include <gtest/gtest.h>
#include <vector>

using namespace kestrune_desktop_lib;

namespace {

// The menu WebKit builds for a right-click, roughly: browsing, then the clipboard, then the rest.
constexpr WebKitContextMenuAction separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;
// The separators split five groups. A text field keeps the second and the fourth with a single
// separator between them, so the test also notices separators left over from removed groups.
std::vector<WebKitContextMenuAction> const full_menu {
    WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
    WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD,
    WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
    separator,
    WEBKIT_CONTEXT_MENU_ACTION_CUT,
    WEBKIT_CONTEXT_MENU_ACTION_COPY,
    WEBKIT_CONTEXT_MENU_ACTION_PASTE,
    WEBKIT_CONTEXT_MENU_ACTION_DELETE,
    separator,
    WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
    WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD,
    separator,
    WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
    WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI,
    separator,
    WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
};

// The caller owns the menu and must unref it. The new items are floating references that the menu
// takes over on append, so they are not released here.
WebKitContextMenu* menu_of(std::vector<WebKitContextMenuAction> const& actions)
{
    WebKitContextMenu* menu = webkit_context_menu_new();
    for (auto action : actions)
        webkit_context_menu_append(menu,
            action == separator ? webkit_context_menu_item_new_separator()
                                : webkit_context_menu_item_new_from_stock_action(action));
    return menu;
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu)
{
    std::vector<WebKitContextMenuAction> actions;
    // The list belongs to the menu and is not freed. Separators are mapped back to the same marker
    // menu_of reads, so both directions use one notation.
    for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
        actions.push_back(webkit_context_menu_item_is_separator(item)
                ? separator
                : webkit_context_menu_item_get_stock_action(item));
    }
    return actions;
}

struct ContextMenuTest : testing::Test {
    void SetUp() override
    {
        // gtk_init_check reports a missing display where gtk_init would end the process. A skip in
        // SetUp also keeps the test body from running.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
    }
};

} // namespace

TEST_F(ContextMenuTest, TheWebViewOffersOnlyWhatTheClickedPlaceEdits)
{
    auto shell = std::make_shared<Shell>(ShellOptions {});
    shell->create_window();

    struct Case {
        char const* what;
        WebKitHitTestResultContext context;
        bool shown;
        std::vector<WebKitContextMenuAction> left;
    };
    auto const document = WEBKIT_HIT_TEST_RESULT_CONTEXT_DOCUMENT;
    // The context is a set of bits: a field or a link is reported together with the document bit,
    // so the handler has to test single bits rather than compare the whole value.
    std::vector<Case> const cases {
        { "a text field",
            static_cast<WebKitHitTestResultContext>(document | WEBKIT_HIT_TEST_RESULT_CONTEXT_EDITABLE), true,
            { WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                WEBKIT_CONTEXT_MENU_ACTION_PASTE, WEBKIT_CONTEXT_MENU_ACTION_DELETE, separator,
                WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, WEBKIT_CONTEXT_MENU_ACTION_INSERT_EMOJI } },
        { "selected text",
            static_cast<WebKitHitTestResultContext>(document | WEBKIT_HIT_TEST_RESULT_CONTEXT_SELECTION),
            true, { WEBKIT_CONTEXT_MENU_ACTION_COPY } },
        { "the page", document, false, {} },
        { "a link", static_cast<WebKitHitTestResultContext>(document | WEBKIT_HIT_TEST_RESULT_CONTEXT_LINK),
            false, {} },
    };
    for (auto const& c : cases) {
        // The handler edits the menu in place, so each case needs a fresh one.
        WebKitContextMenu* menu = menu_of(full_menu);
        // The context can only be given at construction, so the object is built through its
        // property.
        auto* hit = WEBKIT_HIT_TEST_RESULT(
            g_object_new(WEBKIT_TYPE_HIT_TEST_RESULT, "context", c.context, nullptr));
        GdkEvent* event = gdk_event_new(GDK_BUTTON_PRESS);
        // Stays FALSE if no handler answers, which counts as a menu that shows.
        gboolean handled = FALSE;
        // The signal the web view emits before it shows its menu; TRUE keeps the menu from showing.
        g_signal_emit_by_name(shell->web_view(), "context-menu", menu, event, hit, &handled);
        EXPECT_EQ(!handled, c.shown) << c.what;
        // A suppressed menu is never seen, so what is left in it is not compared.
        if (c.shown) {
            EXPECT_EQ(actions_of(menu), c.left) << c.what;
        }
        gdk_event_free(event);
        g_object_unref(hit);
        g_object_unref(menu);
    }
}
