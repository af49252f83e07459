#pragma once

// The window "main" and its web view: serves the embedded page under its own scheme and policy, carries
// the page's calls to the router (application commands) or to the shell's own services ("plugin:"
// commands: events, opener, dialogs, window dragging, application name), pushes events to the page,
// refuses navigation away from the page's origin, and keeps the window's size and position between runs.

#include "glib_owners.hpp"
#include "kestrune_desktop_lib/commands/app.hpp"
#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/shell/window_state.hpp"

#include <cstdint>
#include <filesystem>
#include <gtk/gtk.h>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <webkit2/webkit2.h>

namespace kestrune_desktop_lib {

struct ShellOptions {
    bool automation { false };
    std::optional<std::filesystem::path> window_state_file;
    // Where the web view keeps its data (storage, cache) between runs. Without one it keeps nothing.
    std::optional<std::filesystem::path> web_data_directory;
    // The icon theme folder the installation puts the program's icons in (share/icons/hicolor). Without
    // one the window has the icon built into the program.
    std::optional<std::filesystem::path> icon_dir;
};

// What becomes of a navigation in the window: it stays (the page's own origin), the link opens outside
// with the system's default handler (a followed link of the opener's schemes), or it is refused.
enum class Navigation { stay, open_outside, refuse };
Navigation decide_navigation(std::string_view uri, bool new_window, bool link_clicked);

// Whether the page lets the desktop show through the window: it does (its "vibrant" look, with a
// transparent window and sidebar) when the web view's user agent names Mac or Windows, the same test the
// page makes. Only then is the window given a visual with an alpha channel, which costs the X server and
// the program a second frame buffer of the window's size while adding nothing where the page is opaque.
bool page_shows_desktop_through(std::string_view user_agent);

// Names the program for the desktop, once GTK has started and before the window is made: the program
// name and class (on X11 the window's WM_CLASS, on Wayland its application id) are the identifier, which
// the desktop entry's file name and StartupWMClass carry, so the desktop matches the window to its entry
// and its icon. The name shown for the program is the product name.
void name_program();

// Under KESTRUNE_REPORT_FIRST_PAINT (the start-up benchmark) writes "start-up mark <name> at <ms> ms" to
// the standard error, the time in milliseconds since the Unix epoch, so that the benchmark can tell
// where the time before the first paint goes. Otherwise it does nothing.
void report_start_up_mark(char const* name);

class Shell final : public EventSink, public std::enable_shared_from_this<Shell> {
public:
    explicit Shell(ShellOptions options);
    ~Shell() override;

    // Creates the window and its web view (not yet shown, the page not yet loaded).
    void create_window();
    // Installs the router; calls that arrive from then on are routed with this application handle.
    void install(Router const& router, AppHandle app);
    // Starts loading the page: the web processes start and read it while the program sets itself up.
    // The page's requests and calls are served by the main loop, so none is answered before it runs.
    void load();
    // Shows the window.
    void show();
    // Closes the window as the user does: its size and position are kept, and the main loop ends.
    void close();

    kestrune_core::Result<void> emit(std::string_view event, nlohmann::ordered_json const& payload) override;

    GtkWindow* window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }

private:
    friend struct WindowServices;

    struct Listener {
        std::string event;
        std::int64_t handler;
    };

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_message(
        WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
    static gboolean on_decide_policy(
        WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);
    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data);
    static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data);
    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
    static void on_close(WebKitWebView*, gpointer data);
    void save_window_state() const;

    bool is_own_page() const;
    void handle_call(PageCall call, Responder responder);
    void handle_service(std::string const& name, nlohmann::json const& args, Responder responder);
    void deliver(std::string const& event, std::string const& payload_json);
    void place_window(GdkScreen* screen);
    void remember_geometry();

    ShellOptions m_options;
    // A secret of this run that only the bridge injected into the program's own page knows.
    std::string m_channel_key;
    Router const* m_router { nullptr };
    AppHandle m_app;
    glib::Object<WebKitWebContext> m_context;
    glib::Object<WebKitUserContentManager> m_content;
    GtkWindow* m_window { nullptr };
    bool m_closing { false };
    WebKitWebView* m_view { nullptr };
    std::map<std::int64_t, Listener> m_listeners;
    std::int64_t m_next_event_id { 1 };
    window_state::WindowState m_geometry;
};

} // namespace kestrune_desktop_lib
