#include "notification_server.hpp"

#include <chrono>
#include <string_view>

namespace kestrune_testbuild {

namespace {

constexpr char const* server_interface = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  </interface>
</node>)xml";

} // namespace

NotificationServer::NotificationServer(std::function<void(Received const&)> on_notify)
    : m_on_notify(std::move(on_notify))
{
    m_context = g_main_context_new();
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address) {
        m_connection = g_dbus_connection_new_for_address_sync(address,
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        g_free(address);
    }
    if (m_connection) {
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(server_interface, nullptr);
        static GDBusInterfaceVTable const vtable { &NotificationServer::on_call, nullptr, nullptr, {} };
        m_registration = g_dbus_connection_register_object(m_connection, "/org/freedesktop/Notifications",
            node->interfaces[0], &vtable, this, nullptr, nullptr);
        g_dbus_node_info_unref(node);
        m_owned = request_name();
    }
    g_clear_error(&error);
    g_main_context_pop_thread_default(m_context);
    m_loop = g_main_loop_new(m_context, FALSE);
    m_thread = std::thread([this] {
        g_main_context_push_thread_default(m_context);
        g_main_loop_run(m_loop);
        g_main_context_pop_thread_default(m_context);
    });
}

NotificationServer::~NotificationServer()
{
    g_main_loop_quit(m_loop);
    m_thread.join();
    if (m_connection) {
        if (m_registration)
            g_dbus_connection_unregister_object(m_connection, m_registration);
        g_dbus_connection_close_sync(m_connection, nullptr, nullptr);
        g_object_unref(m_connection);
    }
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
}

std::vector<Received> NotificationServer::await(std::size_t count)
{
    for (int attempt = 0; attempt < 500; ++attempt) {
        {
            std::lock_guard lock(m_mutex);
            if (m_received.size() >= count)
                return m_received;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool NotificationServer::request_name()
{
    constexpr guint32 do_not_queue = 4;
    constexpr guint32 primary_owner = 1;
    GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus",
        "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", do_not_queue), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (!reply)
        return false;
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    return result == primary_owner;
}

void NotificationServer::on_call(GDBusConnection*, gchar const*, gchar const*, gchar const*,
    gchar const* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
{
    auto* server = static_cast<NotificationServer*>(data);
    std::string_view name = method;
    if (name == "GetCapabilities") {
        GVariantBuilder capabilities;
        g_variant_builder_init(&capabilities, G_VARIANT_TYPE("as"));
        g_variant_builder_add(&capabilities, "s", "body");
        if (server->m_markup)
            g_variant_builder_add(&capabilities, "s", "body-markup");
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &capabilities));
    } else if (name == "GetServerInformation") {
        g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(ssss)", "test server", "Kestrune tests", "1.0", "1.2"));
    } else if (name == "Notify") {
        gchar const* app_name = nullptr;
        gchar const* summary = nullptr;
        gchar const* body = nullptr;
        g_variant_get_child(parameters, 0, "&s", &app_name);
        g_variant_get_child(parameters, 3, "&s", &summary);
        g_variant_get_child(parameters, 4, "&s", &body);
        std::uint32_t id = 0;
        {
            std::lock_guard lock(server->m_mutex);
            server->m_received.push_back({ app_name, summary, body });
            id = static_cast<std::uint32_t>(server->m_received.size());
        }
        if (server->m_on_notify)
            server->m_on_notify({ app_name, summary, body });
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    } else {
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }
}

} // namespace kestrune_testbuild
