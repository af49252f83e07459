#pragma once

// A desktop notification server for tests: it owns org.freedesktop.Notifications on the session bus of
// the test session (dbus-run-session) and records every notification it is sent, on a connection and a
// main loop of its own. The notifier's bus test runs one in-process; the end-to-end tests run one as a
// program (notification_server_main.cpp) beside the program they drive.

#include <atomic>
#include <functional>
#include <gio/gio.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kestrune_testbuild {

struct Received {
    std::string app_name;
    std::string summary;
    std::string body;
};

class NotificationServer {
public:
    // `on_notify`, when given, is called on the server's own thread for each notification received.
    explicit NotificationServer(std::function<void(Received const&)> on_notify = {});
    ~NotificationServer();
    NotificationServer(NotificationServer const&) = delete;
    NotificationServer& operator=(NotificationServer const&) = delete;

    // True when this server owns the service name on the session bus.
    bool ready() const { return m_owned; }
    // Whether the server says it reads bodies as markup (it does unless told otherwise).
    void set_markup(bool markup) { m_markup = markup; }

    // The notifications received, once there are `count` of them (or after five seconds).
    std::vector<Received> await(std::size_t count);

private:
    bool request_name();
    static void on_call(GDBusConnection*, gchar const*, gchar const*, gchar const*, gchar const* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);

    std::function<void(Received const&)> m_on_notify;
    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    GDBusConnection* m_connection { nullptr };
    guint m_registration { 0 };
    bool m_owned { false };
    std::atomic<bool> m_markup { true };
    std::mutex m_mutex;
    std::vector<Received> m_received;
    std::thread m_thread;
};

} // namespace kestrune_testbuild
