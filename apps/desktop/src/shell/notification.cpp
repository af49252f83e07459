#include "kestrune_desktop_lib/shell/notification.hpp"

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
    NotifyNotification* notification = notify_notification_new(summary.c_str(), body.c_str(), nullptr);
    GError* error = nullptr;
    bool shown = notify_notification_show(notification, &error);
    g_object_unref(notification);
    if (!shown) {
        std::string message = error ? error->message : "the notification could not be shown";
        g_clear_error(&error);
        return kestrune_core::fail(message);
    }
    return {};
}

bool body_is_markup()
{
    initialize();
    GList* capabilities = notify_get_server_caps();
    bool markup = false;
    for (GList* item = capabilities; item; item = item->next) {
        if (std::string_view(static_cast<char const*>(item->data)) == "body-markup")
            markup = true;
    }
    g_list_free_full(capabilities, g_free);
    return markup;
}

} // namespace kestrune_desktop_lib::notification
