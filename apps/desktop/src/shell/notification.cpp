/*
 * Shows desktop notifications through libnotify and asks the notification server what it can
 * render, initialising the library on first use.
 */
#include "kestrune_desktop_lib/shell/notification.hpp"

#include "glib_owners.hpp"

#include <libnotify/notify.h>
#include <string_view>

namespace kestrune_desktop_lib::notification {

void initialize()
{
    if (!notify_is_initted())
        notify_init("Kestrune");
}

kestrune_core::Result<void> show(std::string const& summary, std::string const& body)
{
    initialize();
    glib::Object<NotifyNotification> notification(
        notify_notification_new(summary.c_str(), body.c_str(), nullptr));
    g_autoptr(GError) error = nullptr;
    // The error may still be null after a failed call, hence the fixed text.
    if (!notify_notification_show(notification.get(), &error))
        return kestrune_core::fail(error ? error->message : "the notification could not be shown");
    return {};
}

// An empty capability list, as when no server answers, skips the loop and gives false.
bool body_is_markup()
{
    initialize();
    glib::TextList capabilities(notify_get_server_caps());
    bool markup = false;
    for (GList* item = capabilities.get(); item; item = item->next) {
        if (std::string_view(static_cast<char const*>(item->data)) == "body-markup")
            markup = true;
    }
    return markup;
}

} // namespace kestrune_desktop_lib::notification
