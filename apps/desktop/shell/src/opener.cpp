/*
 * Opens addresses and files through the desktop. Both public functions can end in launch, which
 * asks GIO for the default application of a URI: open_url gets there once in_scope accepts the
 * address, reveal_item_in_dir when the session bus or the file manager call fails. The file
 * manager is asked asynchronously, so a reveal reports its outcome through the done callback,
 * which may run before or after the function returns.
 */
#include "kestrune_desktop_lib/shell/opener.hpp"

#include "glib_owners.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <memory>
#include <system_error>

namespace kestrune_desktop_lib::opener {

namespace {

kestrune_core::Result<void> launch(std::string const& uri)
{
    g_autoptr(GError) error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error))
        return kestrune_core::fail(
            fmt::format("failed to open {}: {}", uri, error ? error->message : "unknown error"));
    return {};
}

std::string file_uri(std::filesystem::path const& path)
{
    g_autofree char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    return uri ? uri : "";
}

// Carries the path and the callback across the asynchronous call, because the caller's references
// may be gone when the reply arrives.
struct Reveal {
    std::filesystem::path path;
    std::function<void(kestrune_core::Result<void>)> done;
};

void on_show_items(GObject* source, GAsyncResult* result, gpointer data)
{
    auto reveal = glib::take_back<Reveal>(data);
    g_autoptr(GError) error = nullptr;
    g_autoptr(GVariant) reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
    if (reply) {
        reveal->done({});
        return;
    }
    // No file manager answers the interface: open the folder instead.
    reveal->done(launch(file_uri(reveal->path.parent_path())));
}

} // namespace

bool in_scope(std::string_view url)
{
    for (std::string_view prefix : { "mailto:", "tel:", "http://", "https://" }) {
        if (url.starts_with(prefix))
            return g_uri_is_valid(std::string(url).c_str(), G_URI_FLAGS_NONE, nullptr);
    }
    return false;
}

kestrune_core::Result<void> open_url(std::string const& url)
{
    if (!in_scope(url))
        return kestrune_core::fail(fmt::format("Not allowed to open url {}", url));
    return launch(url);
}

void reveal_item_in_dir(
    std::filesystem::path const& path, std::function<void(kestrune_core::Result<void>)> done)
{
    std::error_code error;
    if (!path.is_absolute() || !std::filesystem::exists(path, error)) {
        done(kestrune_core::fail(fmt::format("path {} does not exist", path.string())));
        return;
    }
    g_autoptr(GDBusConnection) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) {
        done(launch(file_uri(path.parent_path())));
        return;
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
    // A call unanswered after 5000 ms finishes with an error, which sends on_show_items to its
    // fallback.
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, on_show_items,
        glib::hand_over(std::make_unique<Reveal>(Reveal { path, std::move(done) })));
}

} // namespace kestrune_desktop_lib::opener
