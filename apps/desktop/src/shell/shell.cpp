/*
 * Opens the program's one window, loads the local page into its web view and carries traffic
 * between the two. Pages and images come from on_scheme_request; a call from the page enters at
 * on_message, is measured, parsed and checked for the channel key, then goes to handle_service or
 * to the router, and its answer returns through a Responder on the main thread. Events go the
 * other way, from emit to deliver. Call create_window first, then install, load and show. Window
 * signals keep m_geometry current, which is written to disk when the window closes.
 */
#include "shell.hpp"

#include "bridge_script.hpp"
#include "context_menu.hpp"
#include "dialogs.hpp"
#include "kestrune_desktop_lib/shell/assets.hpp"
#include "kestrune_desktop_lib/shell/first_paint.hpp"
#include "kestrune_desktop_lib/shell/opener.hpp"
#include "kestrune_desktop_lib/shell/paths.hpp"
#include "kestrune_desktop_lib/shell/run.hpp"
#include "window_icon.hpp"

#include <fmt/format.h>
#include <libsoup/soup.h>
#include <random>
#include <spdlog/spdlog.h>

namespace kestrune_desktop_lib {

namespace {

// Used when no saved state is found; a saved size replaces it.
constexpr int default_width = 1320;
constexpr int default_height = 860;
// Applied twice in create_window: a saved size is raised to it, and the window manager gets it as
// a hint for resizing.
constexpr int minimum_width = 980;
constexpr int minimum_height = 640;
// The entry's name in the window state file, for loading and saving alike; with another name the
// saved size and position would not be found.
constexpr char const* window_label = "main";
// The signal connected in create_window spells this name again after its double colon, so the two
// must change together.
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
  window.addEventListener("error", (event) => problems.push(`uncaught: ${event.message}`));
  window.addEventListener("unhandledrejection", (event) => problems.push(`unhandled rejection: ${text([event.reason])}`));
  document.addEventListener("securitypolicyviolation", (event) =>
    problems.push(`refused by the policy: ${event.violatedDirective} ${event.blockedURI}`));
})();)js";

// Writes compact JSON. Bytes that are not valid UTF-8, as an error text with a file name may hold,
// become the replacement character; with the library's default handler they would throw.
std::string dump(nlohmann::json const& value)
{
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The character after the origin decides. The bare origin passes and so does the origin followed
// by "/index.html", but the origin followed by ".example" fails, since that is a longer host name
// which merely begins the same way.
bool is_own_uri(std::string_view uri)
{
    std::string_view origin = page_origin;
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// A call's reply travels back to the page on the main thread, whichever thread answers it: the reply
// object and the page's script context belong to the main thread.
struct PendingReply {
    // Both pointers carry a reference of their own, taken in responder_for and released by the
    // deleter there.
    WebKitScriptMessageReply* reply;
    JSCContext* context;
};

// Runs the work on the thread of the default main context. Called from that thread, it normally
// runs the work before returning; from another thread it queues the work and returns at once, so
// the work must own whatever it uses.
void finish_on_main_thread(std::function<void()> work)
{
    // GLib passes a single pointer along, so the function moves to the heap. The last callback
    // deletes it once the source is finished with, whether or not the work ran.
    auto* heap = new std::function<void()>(std::move(work));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Makes the answering end of one page call, which may be sent from any thread. The state is shared
// by the Responder and the queued work, and whichever lets go last triggers the deleter, which
// goes back to the main thread to release the WebKit objects. A Responder dropped unsent therefore
// frees them too.
Responder responder_for(WebKitScriptMessageReply* reply, JSCContext* context)
{
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    auto pending
        = std::shared_ptr<PendingReply>(new PendingReply { reply, context }, [](PendingReply* pending) {
              finish_on_main_thread([pending] {
                  webkit_script_message_reply_unref(pending->reply);
                  g_object_unref(pending->context);
                  delete pending;
              });
          });
    // A success body is inserted as it stands and so must already be JSON text: "null", a number,
    // or a string with its quotes. An error is plain text, which dump quotes and escapes.
    return Responder([pending](Answer answer) {
        // The envelope is JSON text: {"ok":true,"value":<result>} or {"ok":false,"error":"<text>"}.
        std::string envelope = answer.ok ? fmt::format("{{\"ok\":true,\"value\":{}}}", answer.body)
                                         : dump(nlohmann::json { { "ok", false }, { "error", answer.body } });
        finish_on_main_thread([pending, envelope = std::move(envelope)] {
            // From the text's bytes and length: several times sooner than from a C string for the
            // large answers of a render.
            GBytes* text = g_bytes_new_static(envelope.data(), envelope.size());
            JSCValue* value = jsc_value_new_string_from_bytes(pending->context, text);
            g_bytes_unref(text);
            webkit_script_message_reply_return_value(pending->reply, value);
            g_object_unref(value);
        });
    });
}

// The length of a script text in UTF-16 code units, read by the script engine itself.
double utf16_length(JSCValue* text)
{
    // The length is taken inside the engine, without first making a UTF-8 copy of a text that may
    // be huge. An accented Latin letter counts as 1 unit but takes 2 bytes; an emoji counts as 2
    // units and takes 4.
    JSCValue* length_of = jsc_context_evaluate(jsc_value_get_context(text), "(text) => text.length", -1);
    JSCValue* length = jsc_value_function_call(length_of, JSC_TYPE_VALUE, text, G_TYPE_NONE);
    double units = jsc_value_to_double(length);
    g_object_unref(length);
    g_object_unref(length_of);
    return units;
}

// 128 bits from the system's random source, as hexadecimal text.
std::string new_channel_key()
{
    // Each round adds 32 bits as eight digits, padded with zeros, so the key has 32 characters: a
    // draw of 31 gives "0000001f". Without the padding its length would vary.
    std::random_device source;
    std::string key;
    for (int i = 0; i < 4; ++i)
        key += fmt::format("{:08x}", static_cast<std::uint32_t>(source()));
    return key;
}

// The bridge with its channel key, and the router's size limit of a call with its refusal, so the page
// refuses at once a call the shell would refuse unread.
std::string bridge_with_key(std::string_view key)
{
    std::string script = bridge_script;
    // Replaces the first occurrence only, and leaves the script as it is when the placeholder is
    // absent. Each placeholder must therefore stand once in the bridge script.
    auto fill = [&](std::string_view placeholder, std::string_view value) {
        if (auto at = script.find(placeholder); at != std::string::npos)
            script.replace(at, placeholder.size(), value);
    };
    fill("@KESTRUNE_CHANNEL_KEY@", key);
    fill("@KESTRUNE_MAX_CALL_BYTES@", std::to_string(max_page_call_bytes));
    fill("@KESTRUNE_CALL_TOO_LARGE@", call_too_large());
    return script;
}

// Decodes the built-in PNG. The caller owns the returned reference and must release it; null means
// that the image could not be decoded.
GdkPixbuf* window_icon()
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader)
        return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, window_icon_png, sizeof window_icon_png, nullptr)
        && gdk_pixbuf_loader_close(loader, nullptr)) {
        // The loader owns this image, so it needs a reference of its own before the loader is
        // released below.
        icon = gdk_pixbuf_loader_get_pixbuf(loader);
        if (icon)
            g_object_ref(icon);
    }
    g_object_unref(loader);
    return icon;
}

// An installed program's icon comes from the icon theme by name, at each size the desktop asks for;
// where the theme has none (the build tree, a copied program) the 32 x 32 one built in stands in.
gboolean set_window_icon(gpointer data)
{
    // The idle source that calls this holds a reference to the window, so the pointer is valid
    // even if the window was closed in the meantime.
    auto* window = GTK_WINDOW(data);
    std::string const icon_name { paths::identifier };
    if (gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), icon_name.c_str())) {
        gtk_window_set_icon_name(window, icon_name.c_str());
    } else if (GdkPixbuf* icon = window_icon()) {
        gtk_window_set_icon(window, icon);
        g_object_unref(icon);
    }
    // Ends the idle source after one run; otherwise the icon would be set again each time the loop
    // is idle.
    return G_SOURCE_REMOVE;
}

// Builds the same sentence as detail::invalid_args does for routed commands, with the command name
// and the key in the other order of parameters. Keep the two texts alike, so the page sees one
// form of error.
std::string invalid_service_args(std::string const& name, std::string_view key, std::string_view reason)
{
    return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason);
}

} // namespace

// The identifier becomes the program name and the window class, by which a desktop links a window
// to its installed entry. It is also the icon name that set_window_icon looks up. The readable
// name is the one meant for people.
void name_program()
{
    std::string const name { paths::identifier };
    g_set_prgname(name.c_str());
    gdk_set_program_class(name.c_str());
    g_set_application_name("Kestrune");
}

void report_start_up_mark(char const* name)
{
    // The environment is read at the first call only; setting the variable later has no effect.
    static bool const reporting = g_getenv("KESTRUNE_REPORT_FIRST_PAINT") != nullptr;
    // The clock gives microseconds since the Unix epoch, divided here to milliseconds. The
    // interface-drawn mark uses the same scale, so the marks can be subtracted from each other.
    if (reporting)
        fmt::print(stderr, "start-up mark {} at {} ms\n", name, g_get_real_time() / 1000);
}

Shell::Shell(ShellOptions options)
    : m_options(std::move(options))
    , m_channel_key(new_channel_key())
{
    // No position is given, which makes create_window centre the window unless a saved state
    // supplies one.
    m_geometry = { default_width, default_height, std::nullopt, std::nullopt, false };
}

// Only the two objects this class holds references to are released. The window is destroyed
// through GTK, by on_close or by the default handling of a delete event, and takes the view inside
// it along.
Shell::~Shell()
{
    if (m_context)
        g_object_unref(m_context);
    if (m_content)
        g_object_unref(m_content);
}

// Builds everything but loads and shows nothing. The order matters: the context and the content
// manager must exist before the view, which takes both at construction, and the scheme and scripts
// must be in place before load requests the page. The callbacks receive a plain pointer to this
// object, so it must outlive the signals connected here.
void Shell::create_window()
{
    // A normal web session: what the page stores lives under the program's own data directory.
    if (m_options.web_data_directory) {
        auto data = (*m_options.web_data_directory / "data").string();
        auto cache = (*m_options.web_data_directory / "cache").string();
        WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
            "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
        m_context = webkit_web_context_new_with_website_data_manager(manager);
        g_object_unref(manager);
    } else {
        m_context = webkit_web_context_new_ephemeral();
    }
    // One local page: no memory cache kept for other documents.
    webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(m_context, page_scheme, on_scheme_request, this, nullptr);
    // Puts the page's scheme on a level with https in WebKit's mixed-content checks.
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(m_context), page_scheme);
    if (m_options.automation) {
        // A session can start only on a context that allows it, and it then asks for a view
        // through on_automation_started. The view must also be built with its automation property
        // set, as happens further down, because WebKit fixes that property at construction.
        webkit_web_context_set_automation_allowed(m_context, TRUE);
        g_signal_connect(m_context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    m_content = webkit_user_content_manager_new();
    // Limits both scripts to addresses under the page's own origin, and the top-frame setting
    // keeps them out of embedded frames. The channel key is part of the bridge script, so this
    // list also decides which documents receive the key. The list ends with a null.
    char const* allowed[] = { "kestrune://localhost/*", nullptr };
    auto script = bridge_with_key(m_channel_key);
    WebKitUserScript* bridge = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
    webkit_user_content_manager_add_script(m_content, bridge);
    webkit_user_script_unref(bridge);
    if (m_options.automation) {
        // Under automation the page's console errors and warnings, its uncaught errors and the
        // policy's refusals are kept in the page, where a WebDriver session reads them.
        WebKitUserScript* console
            = webkit_user_script_new(console_recorder_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
        webkit_user_content_manager_add_script(m_content, console);
        webkit_user_script_unref(console);
    }
    // The handler that replies gives the page a promise for each message, settled by the
    // Responder. No message can arrive before load, so connecting the signal after this line loses
    // none.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content, channel_name, nullptr);
    g_signal_connect(m_content, "script-message-with-reply-received::kestrune", G_CALLBACK(on_message), this);

    m_view
        = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context, "user-content-manager",
            m_content, "is-controlled-by-automation", m_options.automation ? TRUE : FALSE, nullptr));
    // The page never navigates away and back, so it keeps no page cache.
    webkit_settings_set_enable_page_cache(webkit_web_view_get_settings(m_view), FALSE);
    // A see-through window needs three things together: this clear background, a visual with an
    // alpha channel, and a window that GTK does not paint itself. Without any one of them an
    // opaque surface would lie behind the page.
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
    // after the window is shown: reading the icon theme (or decoding the built-in icon) would otherwise
    // delay the first paint by a few tens of milliseconds. The desktop picks the icon up when it is set.
    g_idle_add_full(G_PRIORITY_LOW, set_window_icon, g_object_ref(m_window), g_object_unref);
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(m_window));
    // The visual has to be chosen before the window is realized. A screen without an alpha visual
    // returns null, and the window keeps the default one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
        gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    GdkGeometry minimum {};
    minimum.min_width = minimum_width;
    minimum.min_height = minimum_height;
    gtk_window_set_geometry_hints(m_window, nullptr, &minimum, GDK_HINT_MIN_SIZE);

    std::optional<window_state::WindowState> saved;
    if (m_options.window_state_file)
        saved = window_state::load(*m_options.window_state_file, window_label);
    if (saved) {
        m_geometry = *saved;
        // A saved 800 x 700, for example, opens as 980 x 700.
        m_geometry.width = std::max(m_geometry.width, minimum_width);
        m_geometry.height = std::max(m_geometry.height, minimum_height);
    }
    gtk_window_set_default_size(m_window, m_geometry.width, m_geometry.height);
    // Stays false when there is no saved position or its monitor is gone, and the window is then
    // centred.
    bool placed = false;
    if (m_geometry.x && m_geometry.y) {
        // Only a position that still lies on a monitor is restored.
        GdkDisplay* display = gdk_screen_get_display(screen);
        // The tested point lies 40 pixels right of and below the saved corner, so a usable piece
        // of the window must be visible. GDK may return a nearby monitor for a point outside all
        // of them, hence the check against the work area. On a single 1920 x 1080 area, x = 1800
        // gives 1840 and is restored, while x = 1900 gives 1940 and is not.
        if (gdk_display_get_monitor_at_point(display, *m_geometry.x + 40, *m_geometry.y + 40)) {
            GdkRectangle area {};
            gdk_monitor_get_workarea(
                gdk_display_get_monitor_at_point(display, *m_geometry.x + 40, *m_geometry.y + 40), &area);
            if (*m_geometry.x + 40 >= area.x && *m_geometry.x + 40 < area.x + area.width
                && *m_geometry.y + 40 >= area.y && *m_geometry.y + 40 < area.y + area.height) {
                gtk_window_move(m_window, *m_geometry.x, *m_geometry.y);
                placed = true;
            }
        }
    }
    if (!placed)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    // Comes after the normal size and position are set, so that leaving the maximized state
    // returns to them.
    if (m_geometry.maximized)
        gtk_window_maximize(m_window);

    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(m_window, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
}

// The router is kept by address and must outlive its use here. Until this has run, each routed
// command is answered as not found, so it belongs before load.
void Shell::install(Router const& router, AppHandle app)
{
    m_router = &router;
    m_app = std::move(app);
}

// The request comes back to on_scheme_request, which serves the file from the built-in assets. The
// view must exist already.
void Shell::load()
{
    webkit_web_view_load_uri(m_view, fmt::format("{}/index.html", page_origin).c_str());
}

// Focus goes to the view so that the first key press reaches the page without a click.
void Shell::show()
{
    gtk_widget_show_all(GTK_WIDGET(m_window));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

// The view has no address before its first load, and null counts as not our page.
bool Shell::is_own_page() const
{
    char const* uri = webkit_web_view_get_uri(m_view);
    return uri && is_own_uri(uri);
}

// Answers each request for the page's scheme, either with a whole body or with a not-found error.
void Shell::on_scheme_request(WebKitURISchemeRequest* request, gpointer data)
{
    auto* self = static_cast<Shell*>(data);
    std::string uri = webkit_uri_scheme_request_get_uri(request);
    char const* asked = webkit_uri_scheme_request_get_path(request);
    std::string_view path = asked ? asked : "/";
    auto not_found = [&] {
        // A request under the page's origin is reported by its path, a foreign one by its full
        // address.
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s",
            is_own_uri(uri) ? std::string(path).c_str() : uri.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    if (!is_own_uri(uri))
        return not_found();

    // A page image of an editor's preview, kept by the state for as long as the page may ask for it;
    // else one of the page's own files.
    std::shared_ptr<std::string const> contents;
    std::string_view mime_type;
    // Stays null for a page image, so the start-up mark below is reported only for the index page.
    assets::Asset const* asset = nullptr;
    if (path.starts_with(page_images_path)) {
        auto const* state = self->m_app.try_state<AppState>();
        contents = state ? state->page_images.find(path) : nullptr;
        mime_type = "image/png";
    } else if ((asset = assets::find(path))) {
        if (auto bytes = assets::contents(*asset))
            contents = std::make_shared<std::string const>(std::move(*bytes));
        mime_type = asset->mime_type;
    }
    if (!contents)
        return not_found();

    // The heap copy of the shared pointer keeps the bytes alive while WebKit reads the stream,
    // even if the state drops the image meanwhile. It is deleted when the last user of the GBytes
    // is done, and the body is never copied.
    auto* holder = new std::shared_ptr<std::string const>(std::move(contents));
    GBytes* bytes = g_bytes_new_with_free_func((*holder)->data(), (*holder)->size(),
        [](gpointer held) { delete static_cast<std::shared_ptr<std::string const>*>(held); }, holder);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response
        = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    std::string const type(mime_type);
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    if (asset && asset->path == "/index.html")
        report_start_up_mark("page served");
    // The finished request holds the references it needs; these are the ones made above.
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Handles one message from the page, on the main thread. Each path sends exactly one answer and
// returns TRUE, which tells WebKit that the reply is taken care of, possibly later. The checks run
// from cheap to costly: type, length, parsing, then the key.
gboolean Shell::on_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // Made before any check, so a refusal reaches the page by the same route as a result.
    Responder responder = responder_for(reply, jsc_value_get_context(value));
    if (!jsc_value_is_string(value)) {
        responder.send(Answer::failure("malformed command call"));
        return TRUE;
    }
    // A text is at least as long in UTF-8 bytes as in UTF-16 code units: one whose length alone passes
    // the limit is refused before it is copied out of the script engine.
    if (utf16_length(value) > max_page_call_bytes) {
        responder.send(Answer::failure(call_too_large()));
        return TRUE;
    }
    std::unique_ptr<char, decltype(&g_free)> text(jsc_value_to_string(value), &g_free);
    auto call = parse_page_call(text ? std::string_view(text.get()) : std::string_view());
    // Frees the raw text before the command runs, which for a large call matters. The parsed call
    // must therefore own its data.
    text.reset();
    if (!call) {
        responder.send(Answer::failure(call.error()));
        return TRUE;
    }
    // Only the program's own page may call: the frame that sent the call proves it with the key that only
    // the bridge of that page holds. The window's current address says nothing about the sender.
    if (call->key != shell.m_channel_key) {
        spdlog::warn("refused the command {} from a frame outside the program's own page", call->name);
        responder.send(Answer::failure(fmt::format(
            "{} not allowed: commands are accepted only from the program's own page", call->name)));
        return TRUE;
    }
    shell.handle_call(std::move(*call), std::move(responder));
    return TRUE;
}

// Splits calls by name: those beginning with "plugin:" are window and desktop services handled
// here, the rest belong to the router.
void Shell::handle_call(PageCall call, Responder responder)
{
    if (call.name.starts_with("plugin:")) {
        // A call with a bytes payload has no JSON arguments. The service then sees an empty object
        // and reports the missing key by name.
        auto const* args = std::get_if<nlohmann::json>(&call.args);
        handle_service(call.name, args ? *args : nlohmann::json::object(), std::move(responder));
        return;
    }
    CommandCall routed { std::move(call.name), std::move(call.args), std::move(responder), m_app };
    // The router moves out of the call only when it finds the command. After a false result the
    // name and the responder are still intact, which is what makes the answer below possible.
    if (!m_router || !m_router->route_command(routed))
        routed.answer.send(Answer::failure(Router::not_found(routed.name)));
}

// Runs a service on the main thread, as the GTK calls here require. Each branch either answers
// once or hands the responder on; after handing it on, the branch must not answer again.
void Shell::handle_service(std::string const& name, nlohmann::json const& args, Responder responder)
{
    // Reads a required text. A missing key and a wrong type both give the invalid-args sentence;
    // without "url", opening a link reports that the command is missing required key url.
    auto text_argument = [&](char const* key) -> tl::expected<std::string, std::string> {
        auto found = args.is_object() ? args.find(key) : args.end();
        if (!args.is_object() || found == args.end())
            return tl::unexpected(invalid_service_args(
                name, key, fmt::format("command {} missing required key {}", name, key)));
        auto read = kestrune_core::json::read_value<std::string>(*found);
        if (!read)
            return tl::unexpected(invalid_service_args(name, key, read.error().message));
        return *read;
    };
    auto integer_argument = [&](char const* key) -> tl::expected<std::int64_t, std::string> {
        auto found = args.is_object() ? args.find(key) : args.end();
        if (!args.is_object() || found == args.end())
            return tl::unexpected(invalid_service_args(
                name, key, fmt::format("command {} missing required key {}", name, key)));
        auto read = kestrune_core::json::read_value<std::int64_t>(*found);
        if (!read)
            return tl::unexpected(invalid_service_args(name, key, read.error().message));
        return *read;
    };
    // Refers to the responder instead of owning it, so it must not be called once the responder
    // has been moved away.
    auto answer_null = [&](kestrune_core::Result<void> const& done) {
        responder.send(done ? Answer::success("null") : Answer::failure(done.error().message));
    };

    if (name == "plugin:event|listen") {
        auto event = text_argument("event");
        // The handler is read only if the event was good, with 0 standing in otherwise, so the
        // first faulty argument is the one reported.
        auto handler = event ? integer_argument("handler") : tl::expected<std::int64_t, std::string>(0);
        if (!event || !handler) {
            responder.send(Answer::failure(!event ? event.error() : handler.error()));
            return;
        }
        // The number goes to the page, which passes it back to unlisten and finds it again in each
        // event. The handler number is the page's own and tells the bridge which callback to run.
        auto id = m_next_event_id++;
        m_listeners[id] = Listener { *event, *handler };
        responder.send(Answer::success(std::to_string(id)));
    } else if (name == "plugin:event|unlisten") {
        auto event = text_argument("event");
        auto id = event ? integer_argument("eventId") : tl::expected<std::int64_t, std::string>(0);
        if (!event || !id) {
            responder.send(Answer::failure(!event ? event.error() : id.error()));
            return;
        }
        // Both the number and the event name must match. An unknown or already removed listener is
        // not an error, so the page may repeat the call.
        if (auto found = m_listeners.find(*id); found != m_listeners.end() && found->second.event == *event)
            m_listeners.erase(found);
        responder.send(Answer::success("null"));
    } else if (name == "plugin:opener|open_url") {
        auto url = text_argument("url");
        if (!url) {
            responder.send(Answer::failure(url.error()));
            return;
        }
        answer_null(opener::open_url(*url));
    } else if (name == "plugin:opener|reveal_item_in_dir") {
        auto paths = args.is_object() ? args.find("paths") : args.end();
        if (!args.is_object() || paths == args.end() || !paths->is_array() || paths->size() != 1
            || !(*paths)[0].is_string()) {
            responder.send(
                Answer::failure(invalid_service_args(name, "paths", "expected an array of one path")));
            return;
        }
        // The result may come after this method has returned, so the callback shares ownership of
        // the responder.
        auto shared = std::make_shared<Responder>(std::move(responder));
        opener::reveal_item_in_dir(
            (*paths)[0].get<std::string>(), [shared](kestrune_core::Result<void> done) {
                shared->send(done ? Answer::success("null") : Answer::failure(done.error().message));
            });
    } else if (name == "plugin:dialog|open" || name == "plugin:dialog|save") {
        auto options
            = args.is_object() && args.contains("options") ? args["options"] : nlohmann::json::object();
        // The responder goes along with the request, since the answer depends on what the user
        // picks. Missing options count as an empty object.
        dialogs::show(m_window, name == "plugin:dialog|save" ? dialogs::Kind::save : dialogs::Kind::open,
            options, std::move(responder));
    } else if (name == "plugin:window|start_dragging") {
        GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(m_window)));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) {
            responder.send(Answer::failure("no pointer to drag the window with"));
            return;
        }
        // The page's message carries no coordinates, so the pointer's present position on the
        // screen is used. The window manager takes over the move as if button 1 were held, and the
        // answer marks the start of the drag, not its end.
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
        responder.send(Answer::success("null"));
    } else if (name == "plugin:window|internal_toggle_maximize") {
        // The change is only requested here. The window-state event that follows updates
        // m_geometry.
        if (gtk_window_is_maximized(m_window))
            gtk_window_unmaximize(m_window);
        else
            gtk_window_maximize(m_window);
        responder.send(Answer::success("null"));
    } else if (name == "plugin:app|name") {
        responder.send(Answer::success("\"Kestrune\""));
    } else if (name == "plugin:app|version") {
        responder.send(Answer::success(dump(KESTRUNE_VERSION)));
    } else if (name == "plugin:app|identifier") {
        responder.send(Answer::success(dump(std::string(paths::identifier))));
    } else {
        // The page is granted only the services above; every other framework command is refused.
        responder.send(Answer::failure(fmt::format("{} not allowed", name)));
    }
}

// Sends an event to the page from any thread. The payload becomes text before the hand-over, so
// the caller may change or drop it afterwards. The object must be owned by a shared pointer:
// otherwise the weak pointer is empty and the event is dropped. Success means that the event was
// accepted, not that anyone listened.
kestrune_core::Result<void> Shell::emit(std::string_view event, nlohmann::ordered_json const& payload)
{
    std::weak_ptr<Shell> weak = weak_from_this();
    finish_on_main_thread(
        [weak, event = std::string(event),
            payload = payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)] {
            if (auto shell = weak.lock())
                shell->deliver(event, payload);
        });
    return {};
}

// Runs on the main thread, once per matching listener. Listener 3 of "progress" with the payload 5
// receives {"event":"progress","id":3,"payload":5}.
void Shell::deliver(std::string const& event, std::string const& payload_json)
{
    if (!m_view || !is_own_page())
        return;
    for (auto const& [id, listener] : m_listeners) {
        if (listener.event != event)
            continue;
        auto message
            = fmt::format("{{\"event\":{},\"id\":{},\"payload\":{}}}", dump(event), id, payload_json);
        // The message travels as a string argument and is parsed in the page, so no character in a
        // payload can become script. The call only starts the script, and the page's replies
        // arrive as later messages, so the listener map does not change during this loop.
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "handler", "x", static_cast<gint64>(listener.handler));
        g_variant_dict_insert(&arguments, "message", "s", message.c_str());
        webkit_web_view_call_async_javascript_function(m_view,
            "window.__KESTRUNE_BRIDGE__?.runCallback(handler, JSON.parse(message));", -1,
            g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// Stay needs an address under the page's origin and no new window. Anything else is opened outside
// only if the user clicked a link whose address the opener accepts. A script that sets an outside
// address is refused, because no link was clicked.
Navigation decide_navigation(std::string_view uri, bool new_window, bool link_clicked)
{
    if (!new_window && is_own_uri(uri))
        return Navigation::stay;
    // The window never leaves the page's origin and opens no second window. A link the user follows
    // goes to the system's default handler, for the opener's schemes only.
    if (link_clicked && opener::in_scope(uri))
        return Navigation::open_outside;
    return Navigation::refuse;
}

// FALSE leaves the decision to WebKit, which goes on with the load; TRUE after ignoring it stops
// the navigation. Resource responses are left to WebKit too.
gboolean Shell::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION
        && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    // This cast is valid only for the two decision types let through above.
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    auto outcome = decide_navigation(uri, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION,
        webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED);
    if (outcome == Navigation::stay)
        return FALSE;
    if (outcome == Navigation::open_outside) {
        // A failure to open is only logged; the page stays where it is in either case.
        if (auto opened = opener::open_url(uri); !opened)
            spdlog::warn("{}", opened.error().message);
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Returning no view makes WebKit drop a request for a second window, such as one from window.open.
GtkWidget* Shell::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr;
}

namespace {

// The time the page's script first drew the interface: two animation frames after the mark the root
// sets once it has first rendered, as milliseconds since the Unix epoch.
constexpr char const* interface_drawn_script
    = "return await new Promise(resolve => {"
      "  const name = 'kestrune:first-render';"
      "  const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() =>"
      "    resolve(performance.timeOrigin + performance.now())));"
      "  if (performance.getEntriesByName(name).length) { drawn(); return; }"
      "  new PerformanceObserver((list, observer) => {"
      "    if (list.getEntriesByName(name).length) { observer.disconnect(); drawn(); }"
      "  }).observe({ type: 'mark' });"
      "});";

} // namespace

// Listener numbers keep counting across page loads, so a number from an old document cannot match
// a listener of the new one.
void Shell::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    // A new document starts with no listeners: the old page's callbacks are gone.
    if (event == WEBKIT_LOAD_COMMITTED)
        static_cast<Shell*>(data)->m_listeners.clear();
    // The start-up benchmark asks for the moment the page's content first shows, and for the moment
    // the page's script first drew the interface.
    if (event == WEBKIT_LOAD_COMMITTED && g_getenv("KESTRUNE_REPORT_FIRST_PAINT")) {
        report_first_paint(view);
        // The promise resolves in the page, and the callback gets the label as its user data. The
        // label is a literal and so outlives the wait; the cast only fits it to GLib's pointer
        // type.
        webkit_web_view_call_async_javascript_function(view, interface_drawn_script, -1, nullptr, nullptr,
            nullptr, nullptr, report_answered_time, const_cast<char*>("start-up mark interface drawn at"));
    }
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Kestrune");
    webkit_application_info_set_version(info, 0, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), data);
}

// Gives the session the existing view instead of a new one, so automation drives the same window a
// user would see.
WebKitWebView* Shell::on_automation_create_web_view(WebKitAutomationSession*, gpointer data)
{
    return static_cast<Shell*>(data)->m_view;
}

// Fires on each move and resize. FALSE lets GTK carry on with its own handling of the event.
gboolean Shell::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    static_cast<Shell*>(data)->remember_geometry();
    return FALSE;
}

gboolean Shell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // Taken from the event, while the size is left alone. A 1320 x 860 window that is maximized is
    // saved as 1320 x 860 with the flag set, and so can be restored to both.
    shell.m_geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

void Shell::remember_geometry()
{
    // The size and position to restore are those of the window when it is neither maximized nor full screen.
    if (gtk_window_is_maximized(m_window))
        return;
    // There is no GDK window until the widget is realized, hence the null check.
    GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (window && (gdk_window_get_state(window) & GDK_WINDOW_STATE_FULLSCREEN))
        return;
    gint width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(m_window, &width, &height);
    gtk_window_get_position(m_window, &x, &y);
    m_geometry.width = width;
    m_geometry.height = height;
    m_geometry.x = x;
    m_geometry.y = y;
}

// Does nothing without a state file. A failed write is only logged, so it cannot keep the window
// from closing.
void Shell::save_window_state() const
{
    if (!m_options.window_state_file)
        return;
    if (auto saved = window_state::save(*m_options.window_state_file, window_label, m_geometry); !saved)
        spdlog::warn("could not keep the window's size and position: {}", saved.error().message);
}

gboolean Shell::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    // Saved now, while the window still exists; FALSE then lets GTK destroy it.
    static_cast<Shell*>(data)->save_window_state();
    return FALSE;
}

// The web view asks to close (an automation session ending): the window closes as if the user closed it.
void Shell::on_close(WebKitWebView*, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    // Destroying the window directly emits no delete event, so on_delete does not run and the
    // state has to be saved here first.
    shell.save_window_state();
    gtk_widget_destroy(GTK_WIDGET(shell.m_window));
}

} // namespace kestrune_desktop_lib
