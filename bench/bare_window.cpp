// The yardstick of the start-up benchmark: a bare GTK 3 window holding a WebKitGTK 4.1 web view that
// loads a one-line page from a custom scheme, and nothing else. It starts its web view as the program
// does (a web session kept under the data directory, one-document cache, shared-memory frames where no
// GPU render node exists, the same script engine tiers, the same default window size) and reports its
// first paint with the program's own script, so the benchmark's two figures differ only by what the
// program adds.
//
//     bare_window     (KESTRUNE_REPORT_FIRST_PAINT=1 prints "first paint at <ms since the epoch> ms")
//
// Built by bench/startup.sh with the compiler and pkg-config; it links GTK and WebKit only.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "kestrune_desktop_lib/shell/first_paint.hpp"
#include "kestrune_desktop_lib/shell/frame_renderer.hpp"
#include "kestrune_desktop_lib/shell/script_engine.hpp"

namespace {

constexpr char const* page = "<!doctype html><html><body><p>A bare window.</p></body></html>";

// The program's start-up marks that the bare window passes too, in the same form.
void mark(char const* name)
{
    if (g_getenv("KESTRUNE_REPORT_FIRST_PAINT"))
        std::fprintf(
            stderr, "start-up mark %s at %lld ms\n", name, static_cast<long long>(g_get_real_time() / 1000));
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    GInputStream* stream = g_memory_input_stream_new_from_data(page, -1, nullptr);
    webkit_uri_scheme_request_finish(request, stream, -1, "text/html");
    g_object_unref(stream);
    mark("page served");
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event == WEBKIT_LOAD_COMMITTED && g_getenv("KESTRUNE_REPORT_FIRST_PAINT"))
        kestrune_desktop_lib::report_first_paint(view);
}

} // namespace

int main()
{
    mark("program loaded");
    kestrune_desktop_lib::choose_frame_way(false, webkit_get_major_version(), webkit_get_minor_version());
    kestrune_desktop_lib::keep_page_script_at_baseline_tier();
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    mark("GTK ready");
    auto base = std::filesystem::path(g_get_user_data_dir()) / "bare-window";
    auto data = (base / "data").string();
    auto cache = (base / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, "bare", serve, nullptr, nullptr);

    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1320, 860);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    mark("window made");
    webkit_web_view_load_uri(view, "bare://localhost/index.html");
    mark("page load asked");
    gtk_widget_show_all(window);
    mark("window shown");
    gtk_main();
    return 0;
}
