// The window's set-up: its web context, the page's scripts, the web view and the top-level window with
// its icon, and the start-up reports. The window's other subjects live beside it: the page's files
// (page_scheme.cpp), its calls (page_channel.cpp), the shell's own services (window_services.cpp),
// the navigation policy (navigation.cpp) and the window's size and position (window_geometry.cpp).

#include "shell.hpp"
#include "bridge_script.hpp"
#include "context_menu.hpp"
#include "glib_owners.hpp"
#include "kestrune_desktop_lib/shell/first_paint.hpp"
#include "kestrune_desktop_lib/shell/paths.hpp"
#include "kestrune_desktop_lib/shell/run.hpp"
#include "shell_internal.hpp"
#include "window_icon.hpp"

#include <fmt/format.h>

namespace kestrune_desktop_lib {

using namespace shell_internal;

namespace {

constexpr char const* channel_name = "kestrune";

// Keeps every console error and warning, uncaught error, unhandled rejection and policy refusal in
// window.__KESTRUNE_CONSOLE__ (automation only).
constexpr char const* console_recorder_script = R"js((() => {
  const problems = [];
  Object.defineProperty(window, "__KESTRUNE_CONSOLE__", { value: problems });
  const text = (values) => values.map((value) => (value instanceof Error ? value.stack || String(value) : String(value))).join(" ");
  for (const level of ["error", "warn"]) {
    const original = console[level].bind(console);
    console[level] = (...values) => {
      problems.push(`${level}: ${text(values)}`);
      original(...values);
    };
  }
  // The engine reports "ResizeObserver loop completed with undelivered notifications" when an observer's
  // answer changes a size it has yet to deliver in the same frame; it delivers that change a frame later,
  // which is how size observers are meant to settle, so it is no fault of the page's.
  window.addEventListener("error", (event) => {
    if (!event.message.startsWith("ResizeObserver loop completed with undelivered notifications"))
      problems.push(`uncaught: ${event.message}`);
  });
  window.addEventListener("unhandledrejection", (event) => problems.push(`unhandled rejection: ${text([event.reason])}`));
  document.addEventListener("securitypolicyviolation", (event) =>
    problems.push(`refused by the policy: ${event.violatedDirective} ${event.blockedURI}`));
})();)js";

glib::Object<GdkPixbuf> window_icon()
{
    g_autoptr(GdkPixbufLoader) loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    if (!gdk_pixbuf_loader_write(loader, window_icon_png, sizeof window_icon_png, nullptr)
        || !gdk_pixbuf_loader_close(loader, nullptr))
        return nullptr;
    GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader);
    return glib::Object<GdkPixbuf>(icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr);
}

// The sizes an installation puts the icon at that a window manager is given, up to a dock's at twice
// the scale. The 512-pixel one beside them is for software centres: a window keeps every icon it was
// given for as long as it is open, and that one alone is a mebibyte.
constexpr int window_icon_sizes[] = { 16, 24, 32, 48, 64, 128, 256 };

// The window's icons from the installation's own icon folder (<size>x<size>/apps/<identifier>.png), one
// at each size it holds; none in a build tree or for a copied program.
glib::ObjectList installed_window_icons(std::filesystem::path const& icon_dir)
{
    GList* icons = nullptr;
    for (int const size : window_icon_sizes) {
        auto const file
            = icon_dir / fmt::format("{0}x{0}", size) / "apps" / fmt::format("{}.png", paths::identifier);
        if (GdkPixbuf* icon = gdk_pixbuf_new_from_file(file.c_str(), nullptr))
            icons = g_list_append(icons, icon);
    }
    return glib::ObjectList(icons);
}

// The window whose icon is to be set, and where its installation keeps its icons.
struct IconRequest {
    glib::Object<GtkWindow> window;
    std::optional<std::filesystem::path> icon_dir;
};

// The window's icons are the installation's own, read from the files it installed; where it has none
// (the build tree, a copied program) the 32 x 32 one built in stands in. The desktop's lists of windows
// and programs take the icon the desktop entry names, through the user's icon theme; the icon theme is
// not read here, which would keep GTK's built-in icons and the theme's indexes resident in every
// window for an icon the installation already holds.
gboolean set_window_icon(gpointer data)
{
    auto const& request = *static_cast<IconRequest const*>(data);
    GtkWindow* window = request.window.get();
    if (auto icons = request.icon_dir ? installed_window_icons(*request.icon_dir) : glib::ObjectList())
        gtk_window_set_icon_list(window, icons.get());
    else if (auto icon = window_icon())
        gtk_window_set_icon(window, icon.get());
    return G_SOURCE_REMOVE;
}

} // namespace

bool page_shows_desktop_through(std::string_view user_agent)
{
    return user_agent.find("Mac") != std::string_view::npos
        || user_agent.find("Windows") != std::string_view::npos;
}

void name_program()
{
    std::string const name { paths::identifier };
    g_set_prgname(name.c_str());
    gdk_set_program_class(name.c_str());
    g_set_application_name("Kestrune");
}

void report_start_up_mark(char const* name)
{
    static bool const reporting = g_getenv("KESTRUNE_REPORT_FIRST_PAINT") != nullptr;
    if (reporting)
        fmt::print(stderr, "start-up mark {} at {} ms\n", name, g_get_real_time() / 1000);
}

Shell::Shell(ShellOptions options)
    : m_options(std::move(options))
    , m_channel_key(new_channel_key())
{ }

Shell::~Shell() = default;

void Shell::create_window()
{
    // A normal web session: what the page stores lives under the program's own data directory.
    if (m_options.web_data_directory) {
        auto data = (*m_options.web_data_directory / "data").string();
        auto cache = (*m_options.web_data_directory / "cache").string();
        g_autoptr(WebKitWebsiteDataManager) manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        m_context.reset(webkit_web_context_new_with_website_data_manager(manager));
    } else {
        m_context.reset(webkit_web_context_new_ephemeral());
    }
    WebKitWebContext* context = m_context.get();
    // One local page: no memory cache kept for other documents.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(context, page_scheme, on_scheme_request, this, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), page_scheme);
    if (m_options.automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_content.reset(webkit_user_content_manager_new());
    WebKitUserContentManager* content = m_content.get();
    char const* allowed[] = { "kestrune://localhost/*", nullptr };
    auto script = bridge_with_key(m_channel_key);
    g_autoptr(WebKitUserScript) bridge = webkit_user_script_new(script.c_str(),
        WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    if (m_options.automation) {
        // Under automation the page's console errors and warnings, its uncaught errors and the
        // policy's refusals are kept in the page, where a WebDriver session reads them.
        g_autoptr(WebKitUserScript) console
            = webkit_user_script_new(console_recorder_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
        webkit_user_content_manager_add_script(content, console);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(content, channel_name, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::kestrune", G_CALLBACK(on_message), this);

    m_view
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
            content, "is-controlled-by-automation", m_options.automation ? TRUE : FALSE, nullptr));
    // The page never navigates away and back, so it keeps no page cache.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), FALSE);
    GdkRGBA transparent { 0, 0, 0, 0 };
    webkit_web_view_set_background_color(m_view, &transparent);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(on_create), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_close), this);
    g_signal_connect(m_view, "context-menu", G_CALLBACK(context_menu::on_context_menu), nullptr);

    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, "Kestrune");
    // The icon is set once the main loop has nothing else to do, typically while the web process starts
    // after the window is shown: decoding the icons would otherwise delay the first paint. The desktop
    // picks the icon up when it is set.
    g_idle_add_full(G_PRIORITY_LOW, set_window_icon,
        new IconRequest { glib::Object<GtkWindow>(GTK_WINDOW(g_object_ref(m_window))), m_options.icon_dir },
        [](gpointer data) { delete static_cast<IconRequest*>(data); });
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(m_window));
    // The web view's background is transparent, so only what the page paints is opaque; the window
    // itself is made transparent only where the page lets the desktop show through.
    if (page_shows_desktop_through(webkit_settings_get_user_agent(webkit_web_view_get_settings(m_view)))) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    }
    place_window(screen);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
}

void Shell::install(Router const& router, AppHandle app)
{
    m_router = &router;
    m_app = std::move(app);
}

void Shell::load()
{
    webkit_web_view_load_uri(m_view, fmt::format("{}/index.html", page_origin).c_str());
}

void Shell::show()
{
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

namespace {

// The page's way to the interface, as the start-up marks the benchmark reads, one line each: when the
// document had been parsed (its navigation timing), when its script began to run, when every module had
// run, when the page's first render was committed, hydrating the interface the document holds, and when
// the interface was drawn: the first paint after that commit. That is the window's first contentful
// paint, timed as the bare window's is, when it came after the commit; otherwise the end of the first
// rendering update after it, which the page marks from a task its animation frame posts as the render
// commits. The page's own scheme gets no resource timing, so the script's fetch and parse are told apart
// from neither.
constexpr char const* start_up_marks_script
    = "return await new Promise(resolve => {"
      "  const name = 'kestrune:interface-drawn';"
      "  const at = (time) => Math.round(performance.timeOrigin + time);"
      "  const answer = () => {"
      "    const time = (mark) => performance.getEntriesByName(mark)[0]?.startTime;"
      "    const parsed = performance.getEntriesByType('navigation')[0];"
      "    const committed = time('kestrune:first-render');"
      "    const painted = time('first-contentful-paint');"
      "    const marks = [['document parsed', parsed?.domInteractive],"
      "      ['script running', time('kestrune:script-running')],"
      "      ['modules run', time('kestrune:modules-run')], ['first render', committed],"
      "      ['interface drawn', painted !== undefined && painted >= committed ? painted : time(name)]];"
      "    resolve(marks.filter(([, time]) => time !== undefined)"
      "      .map(([label, time]) => `start-up mark ${label} at ${at(time)} ms\\n`).join(''));"
      "  };"
      "  if (performance.getEntriesByName(name).length) { answer(); return; }"
      "  new PerformanceObserver((list, observer) => {"
      "    if (list.getEntriesByName(name).length) { observer.disconnect(); answer(); }"
      "  }).observe({ type: 'mark' });"
      "});";

// Prints the lines a timing script answered on the standard error stream.
void report_answered_lines(GObject* view, GAsyncResult* result, gpointer)
{
    g_autoptr(GError) error = nullptr;
    g_autoptr(JSCValue) value
        = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value || !jsc_value_is_string(value))
        return;
    g_autofree char* lines = jsc_value_to_string(value);
    fmt::print(stderr, "{}", lines);
}

} // namespace

void Shell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    // A new document starts with no listeners: the old page's callbacks are gone.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<Shell*>(data)->m_listeners.clear();
    // The start-up benchmark asks for the moment the page's content first shows, and for the page's
    // way to the interface.
    if (event == WEBKIT_LOAD_COMMITTED && g_getenv("KESTRUNE_REPORT_FIRST_PAINT")) {
        report_first_paint(view);
        webkit_web_view_call_async_javascript_function(view, start_up_marks_script, -1, nullptr, nullptr,
            nullptr, nullptr, report_answered_lines, nullptr);
    }
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    g_autoptr(WebKitApplicationInfo) info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Kestrune");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

WebKitWebView* Shell::on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<Shell*>(data)->m_view;
}

} // namespace kestrune_desktop_lib
