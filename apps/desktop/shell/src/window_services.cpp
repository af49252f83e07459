// The shell's own services: the "plugin:" commands the page may call beside the application's commands
// (events, the opener, file dialogs, window dragging and maximizing, the program's name, version and
// identifier), as a table of names and handlers beside the window. A name not in the table is refused
// with "<name> not allowed"; an argument that is missing or of the wrong type is refused with its key.

#include "dialogs.hpp"
#include "kestrune_desktop_lib/shell/opener.hpp"
#include "kestrune_desktop_lib/shell/paths.hpp"
#include "shell.hpp"
#include "shell_internal.hpp"

#include <array>
#include <fmt/format.h>
#include <string_view>

namespace kestrune_desktop_lib {

using namespace shell_internal;

namespace {

// One call of a service: its name and arguments as the page sent them, and the answer to give.
struct ServiceCall {
    std::string const& name;
    nlohmann::json const& args;
    Responder& responder;

    void answer_null() { responder.send(Answer::success("null")); }
    void answer_done(kestrune_core::Result<void> const& done)
    {
        responder.send(done ? Answer::success("null") : Answer::failure(done.error().message));
    }
    void refuse(std::string message) { responder.send(Answer::failure(std::move(message))); }
};

std::string invalid_service_args(std::string const& name, std::string_view key, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason);
}

// The argument `key` of a call, read as a T; a missing key or a value of another type is refused with
// the key's name and the reason.
template<typename T> tl::expected<T, std::string> read_argument(ServiceCall const& call, char const* key)
{
    auto found = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (!call.args.is_object() || found == call.args.end())
        return tl::unexpected(invalid_service_args(
            call.name, key, fmt::format("command {} missing required key {}", call.name, key)));
    auto read = kestrune_core::json::read_value<T>(*found);
    if (!read)
        return tl::unexpected(invalid_service_args(call.name, key, read.error().message));
    return *read;
}

} // namespace

// The handlers reach the window and its listeners, which the shell keeps to itself.
struct WindowServices {
    using Handler = void (*)(Shell& shell, ServiceCall& call);
    struct Service {
        std::string_view name;
        Handler handler;
    };

    static void listen(Shell& shell, ServiceCall& call)
    {
        auto event = read_argument<std::string>(call, "event");
        if (!event)
            return call.refuse(event.error());
        auto handler = read_argument<std::int64_t>(call, "handler");
        if (!handler)
            return call.refuse(handler.error());
        auto id = shell.m_next_event_id++;
        shell.m_listeners[id] = Shell::Listener { *event, *handler };
        call.responder.send(Answer::success(std::to_string(id)));
    }

    static void unlisten(Shell& shell, ServiceCall& call)
    {
        auto event = read_argument<std::string>(call, "event");
        if (!event)
            return call.refuse(event.error());
        auto id = read_argument<std::int64_t>(call, "eventId");
        if (!id)
            return call.refuse(id.error());
        if (auto found = shell.m_listeners.find(*id);
            found != shell.m_listeners.end() && found->second.event == *event)
            shell.m_listeners.erase(found);
        call.answer_null();
    }

    static void open_url(Shell&, ServiceCall& call)
    {
        auto url = read_argument<std::string>(call, "url");
        if (!url)
            return call.refuse(url.error());
        call.answer_done(opener::open_url(*url));
    }

    static void reveal_item_in_dir(Shell&, ServiceCall& call)
    {
        auto const& args = call.args;
        auto paths = args.is_object() ? args.find("paths") : args.end();
        if (!args.is_object() || paths == args.end() || !paths->is_array() || paths->size() != 1
            || !(*paths)[0].is_string())
            return call.refuse(invalid_service_args(call.name, "paths", "expected an array of one path"));
        auto shared = std::make_shared<Responder>(std::move(call.responder));
        opener::reveal_item_in_dir(
            (*paths)[0].get<std::string>(), [shared](kestrune_core::Result<void> done) {
                shared->send(done ? Answer::success("null") : Answer::failure(done.error().message));
            });
    }

    static void show_dialog(Shell& shell, ServiceCall& call, dialogs::Kind kind)
    {
        auto const& args = call.args;
        auto options
            = args.is_object() && args.contains("options") ? args["options"] : nlohmann::json::object();
        dialogs::show(shell.m_window, kind, options, std::move(call.responder));
    }

    static void start_dragging(Shell& shell, ServiceCall& call)
    {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(shell.m_window)));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return call.refuse("no pointer to drag the window with");
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(shell.m_window, 1, x, y, GDK_CURRENT_TIME);
        call.answer_null();
    }

    static void toggle_maximize(Shell& shell, ServiceCall& call)
    {
        if (gtk_window_is_maximized(shell.m_window))
            gtk_window_unmaximize(shell.m_window);
        else
            gtk_window_maximize(shell.m_window);
        call.answer_null();
    }

    // The page is granted only these services; every other framework command is refused.
    static constexpr std::array table {
        Service { "plugin:event|listen", listen },
        Service { "plugin:event|unlisten", unlisten },
        Service { "plugin:opener|open_url", open_url },
        Service { "plugin:opener|reveal_item_in_dir", reveal_item_in_dir },
        Service { "plugin:dialog|open",
            [](Shell& shell, ServiceCall& call) { show_dialog(shell, call, dialogs::Kind::open); } },
        Service { "plugin:dialog|save",
            [](Shell& shell, ServiceCall& call) { show_dialog(shell, call, dialogs::Kind::save); } },
        Service { "plugin:window|start_dragging", start_dragging },
        Service { "plugin:window|internal_toggle_maximize", toggle_maximize },
        Service { "plugin:app|name",
            [](Shell&, ServiceCall& call) { call.responder.send(Answer::success("\"Kestrune\"")); } },
        Service { "plugin:app|version",
            [](Shell&, ServiceCall& call) {
                call.responder.send(Answer::success(json_text(KESTRUNE_VERSION)));
            } },
        Service { "plugin:app|identifier",
            [](Shell&, ServiceCall& call) {
                call.responder.send(Answer::success(json_text(std::string(paths::identifier))));
            } },
    };
};

void Shell::handle_service(std::string const& name, nlohmann::json const& args, Responder responder)
{
    ServiceCall call { name, args, responder };
    for (auto const& service : WindowServices::table) {
        if (service.name == name)
            return service.handler(*this, call);
    }
    call.refuse(fmt::format("{} not allowed", name));
}

} // namespace kestrune_desktop_lib
