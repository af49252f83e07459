#include "kestrune_desktop_lib/shell/notification.hpp"

#include "glib_owners.hpp"

#include <libnotify/notify.h>
#include <memory>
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
    if (!notify_notification_show(notification.get(), &error))
        return kestrune_core::fail(error ? error->message : "the notification could not be shown");
    return {};
}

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

namespace {

class DesktopNotifications final : public followup_cmds::NotificationSink {
public:
    kestrune_core::Result<void> show(followup_cmds::Notification const& notification) override
    {
        // The notification service's signals (a notification closed, an action invoked) would otherwise
        // be delivered on the window's main loop while this thread lets go of the notification; a
        // context of the call's own keeps them away from it. Nothing here listens to them.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        auto const body
            = body_is_markup() ? followup_cmds::escape_markup(notification.body) : notification.body;
        auto shown = notification::show(notification.title, body);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        return shown;
    }
};

} // namespace

std::shared_ptr<followup_cmds::NotificationSink> desktop_notifications()
{
    return std::make_shared<DesktopNotifications>();
}

} // namespace kestrune_desktop_lib::notification
