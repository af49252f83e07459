// The navigation policy: the window never leaves the page's origin and opens no second window; a link
// the user follows to one of the opener's schemes opens with the system's default handler.

#include "kestrune_desktop_lib/shell/opener.hpp"
#include "kestrune_desktop_lib/shell/run.hpp"
#include "shell.hpp"
#include "shell_internal.hpp"

#include <spdlog/spdlog.h>

namespace kestrune_desktop_lib {

namespace shell_internal {

bool is_own_uri(std::string_view uri)
{
    std::string_view origin = page_origin;
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

} // namespace shell_internal

using namespace shell_internal;

bool Shell::is_own_page() const
{
    char const* uri = webkit_web_view_get_uri(m_view);
    return uri && is_own_uri(uri);
}

Navigation decide_navigation(std::string_view uri, bool new_window, bool link_clicked)
{
    if (!new_window && is_own_uri(uri))
        return Navigation::stay;
    // The window never leaves the page's origin and opens no second window. A link the user follows
    // goes to the system's default handler, for the opener's schemes only.
    if (link_clicked && opener::in_scope(uri))
        return Navigation::open_outside;
    return Navigation::refuse;
}

gboolean Shell::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto outcome = decide_navigation(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    if (outcome == Navigation::stay)
        return FALSE;
    if (outcome == Navigation::open_outside) {
        if (auto opened = opener::open_url(uri); !opened)
            spdlog::warn("{}", opened.error().message);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

} // namespace kestrune_desktop_lib
