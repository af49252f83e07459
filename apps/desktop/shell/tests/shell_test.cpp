// The shell with a real window and web view (under the test runner's virtual display): the page's calls
// reach the router, events pushed from a task thread reach the page's listeners, and the window opens
// at its default or restored size and keeps its geometry when it closes.

#include "kestrune_desktop_lib/commands/router.hpp"
#include "kestrune_desktop_lib/commands/task_pool.hpp"
#include "shell.hpp"
#include "test_state.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <kestrune_core/sanitizers.hpp>
#include <optional>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::arguments;
namespace fs = std::filesystem;

namespace {

// Runs the default main context on the calling thread until the predicate holds, and does not
// iterate at all if it already does. There is no time limit: a condition that never comes true
// hangs the test.
void iterate_until(std::function<bool()> const& done)
{
    // TRUE makes each iteration sleep until a source is ready, so the predicate is looked at again
    // only after something was dispatched. Wait only for things the main loop itself brings about.
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// Runs an async function body in the page and answers what it returns, as text.
std::string run_in_page(WebKitWebView* view, char const* body)
{
    // Lives in this stack frame while the callback writes to it through a bare pointer, so the
    // function must not return before done is set.
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    // The text is the body of an async function: it needs its own return and may use await, and
    // the callback comes once the returned promise settles. The length -1 means the body ends at
    // its null byte, and the null world name selects the page's own script world, where the bridge
    // object is visible.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& outcome = *static_cast<Outcome*>(data);
            GError* error = nullptr;
            // Gives an owned value, or null with the error filled in when the script throws or its
            // promise is rejected.
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                // A std::string must not be built from a null pointer, so a failed conversion
                // becomes empty text.
                outcome.text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                // The failure is answered as text too, so the caller's comparison fails and shows
                // the script's own message instead of the wait going on for ever.
                outcome.text = fmt::format("script failed: {}", error ? error->message : "?");
                g_clear_error(&error);
            }
            // Set on both paths, or a failed script would leave the loop below waiting.
            outcome.done = true;
        },
        &outcome);
    iterate_until([&] { return outcome.done; });
    return outcome.text;
}

// Waits for the end of a load that has already been started. The main loop must not run between
// starting the load and this call: a finish emitted before the handler is connected is missed, and
// the wait never ends.
void wait_for_page(WebKitWebView* view)
{
    bool finished = false;
    auto handler = g_signal_connect(view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            // The earlier stages of a load emit the same signal and are passed over. WebKit also
            // reports a failed load as finished, so this says that loading is over, not that it
            // succeeded.
            if (event == WEBKIT_LOAD_FINISHED)
                *static_cast<bool*>(data) = true;
        }),
        &finished);
    iterate_until([&] { return finished; });
    // The handler holds the address of a local variable; left connected, the next load of this
    // view would write to a dead stack frame.
    g_signal_handler_disconnect(view, handler);
}

// Shows the shell's window with the router's commands installed, once its page has loaded.
void open_page(Shell& shell, Router const& router, AppHandle const& app)
{
    shell.install(router, app);
    shell.create_window();
    shell.load();
    shell.show();
    // Scripts run by the tests need the loaded page and its bridge, so nothing returns to the
    // caller before the load is over.
    wait_for_page(shell.web_view());
}

struct ShellTest : testing::Test {
    void SetUp() override
    {
        // Unlike gtk_init, the check reports a missing display instead of ending the process, and
        // a skip in SetUp keeps the test body from running.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
    }
};

} // namespace

// Drives one round trip through the bridge: a command that emits an event while it runs, one that
// fails with a kind, and one that was never registered. The script gathers all the results into
// one JSON text, so a single comparison covers them.
TEST_F(ShellTest, CallsReachTheRouterAndEventsReachThePage)
{
    // Locals are destroyed in reverse order: the router goes first, then the handle and the shell,
    // and the pool they ran on last. Keep the declarations in this order.
    TaskPool pool;
    auto shell = std::make_shared<Shell>(ShellOptions {});
    // The handle gets the same shell whose page is opened below, so what a handler emits through
    // it arrives at that page's listeners.
    AppHandle app(std::make_shared<StateRegistry>(), shell);
    app.manage(testing_support::test_state());
    Router router(
        { command(
              "emit_progress", Runs::task,
              [](AppHandle app, AppState const&) {
                  // The byte \xff is not valid UTF-8, which JSON text must be. The handler answers
                  // whether the emit succeeded, and that is the true the script receives as its
                  // answer.
                  return app
                      .emit("scan://progress", { { "done", 1 }, { "total", 2 }, { "company", "Acme \xff" } })
                      .has_value();
              },
              arguments::app(), state()),
            // A failure with a kind reaches the page with its text and its kind beside it.
            command("fail_locked", Runs::task,
                []() -> kestrune_core::Result<void> {
                    return kestrune_core::fail("database is locked", "store_locked");
                }) },
        pool);
    open_page(*shell, router, app);

    // The event and the command's answer travel separately, so the script polls up to 500 times 10
    // ms, about 5 seconds, for the first event. If none comes, the list stays empty and the
    // comparison fails instead of hanging. The letter listener pushes into the same list, so an
    // event delivered under the wrong name would show up as an extra entry.
    auto outcome = run_in_page(shell->web_view(), R"(
        const bridge = window.__KESTRUNE_BRIDGE__;
        let locked;
        try { await bridge.invoke("fail_locked"); } catch (error) { locked = error; }
        const events = [];
        const unlisten = await bridge.listen("scan://progress", (event) => events.push(event));
        await bridge.listen("letter://progress", (event) => events.push(event));
        const answer = await bridge.invoke("emit_progress");
        for (let i = 0; i < 500 && events.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
        await unlisten();
        let missing;
        try { await bridge.invoke("list_jobs", { limit: 1 }); } catch (error) { missing = error; }
        // The page's first view may have subscribed before this script ran, so which number the
        // subscription got is not this test's business; that it has one is.
        const delivered = events.map(({ id, ...rest }) => ({ ...rest, numbered: Number.isInteger(id) }));
        return JSON.stringify({ answer, events: delivered, missing, locked });
    )");
    // The stray byte arrives as EF BF BD, the replacement character U+FFFD. A failure without a
    // kind rejects with plain text, as for list_jobs, and one with a kind rejects with an object.
    // The comparison is of text, so the order of the keys counts.
    EXPECT_EQ(outcome,
        "{\"answer\":true,\"events\":[{\"event\":\"scan://progress\",\"payload\":{\"done\":1,"
        "\"total\":2,\"company\":\"Acme \xEF\xBF\xBD\"},\"numbered\":true}],\"missing\":\"Command list_jobs "
        "not "
        "found\",\"locked\":{\"message\":\"database is locked\",\"kind\":\"store_locked\"}}");
}

// Hostile calls from the page: one nested 100,000 levels deep, one naming its command twice, one from
// a sender without the bridge's key, larger ones than a call may be (sent past the bridge and through
// it). Each is refused with its own text, and the program keeps answering.
TEST_F(ShellTest, HostileCallsAreRefusedAndTheChannelKeepsAnswering)
{
    // Seen under ThreadSanitizer when other tests run beside this one.
    if (kestrune_core::sanitizers::thread())
        GTEST_SKIP()
            << "the 32 MB calls set off JavaScriptCore's collector in this process, and it waits for "
               "ever for a thread to answer the signal that stops it: the process "
               "deadlocks";
    TaskPool pool;
    auto shell = std::make_shared<Shell>(ShellOptions {});
    AppHandle app(std::make_shared<StateRegistry>(), shell);
    app.manage(testing_support::test_state());
    // The handler captures the counter by reference, so it is declared before the router and
    // outlives it.
    std::atomic<int> runs { 0 };
    Router router({ command(
                      "echo", Runs::main,
                      [&](std::optional<std::int64_t> value) {
                          // Counted on entry, so a call that was refused but still ran its handler
                          // would be noticed.
                          ++runs;
                          return value.value_or(0);
                      },
                      optional<std::int64_t>("value")) },
        pool);
    open_page(*shell, router, app);

    // The script wraps postMessage to catch one real call and read the key from it, then posts its
    // own texts through the saved original. The pad alone is 32 * 1024 * 1024 = 33,554,432 bytes,
    // so the JSON around it takes the call over the limit. The wide call has only 16,777,217
    // accented letters, but at two bytes each they make 33,554,434 bytes. Clearing sent before the
    // last large call shows whether the bridge posted anything.
    auto outcome = run_in_page(shell->web_view(), R"(
        const bridge = window.__KESTRUNE_BRIDGE__;
        const channel = window.webkit.messageHandlers.kestrune;
        // The page's own scripts can see what the bridge sends; a frame without the bridge cannot.
        const post = channel.postMessage.bind(channel);
        let sent;
        channel.postMessage = (text) => { sent = text; return post(text); };
        const first = await bridge.invoke("echo", { value: 1 });
        const key = JSON.parse(sent).key;
        const send = async (text) => JSON.parse(await post(text));
        const depth = 100000;
        const deep = await send('{"cmd":"echo","key":' + JSON.stringify(key) + ',"args":{"value":'
            + '['.repeat(depth) + ']'.repeat(depth) + '}}');
        const twice = await send('{"cmd":"echo","key":' + JSON.stringify(key) + ',"cmd":"other"}');
        const nestedTwice = await send('{"cmd":"echo","key":' + JSON.stringify(key)
            + ',"args":{"value":1,"value":2}}');
        const keyless = await send('{"cmd":"echo","args":{"value":3}}');
        const pad = "x".repeat(32 * 1024 * 1024);
        const huge = await send('{"cmd":"echo","key":' + JSON.stringify(key) + ',"args":{"value":4,"pad":"'
            + pad + '"}}');
        // Half as many code units, each two bytes in UTF-8: refused once the text is out of the engine.
        const wide = await send('{"cmd":"echo","key":' + JSON.stringify(key) + ',"args":{"value":4,"pad":"'
            + "\u00e9".repeat(16 * 1024 * 1024 + 1) + '"}}');
        let hugeThroughBridge;
        sent = undefined;
        try { await bridge.invoke("echo", { value: 5, pad }); } catch (error) { hugeThroughBridge = error; }
        const bridgeSent = sent !== undefined;
        const wrongKey = await send('{"cmd":"plugin:app|name","key":"0000"}');
        const after = await bridge.invoke("echo", { value: 2 });
        return JSON.stringify({ first, keyLength: key.length, deep, twice, nestedTwice, keyless, wrongKey, huge,
            wide, hugeThroughBridge, bridgeSent, after });
    )");
    // The wrong key is answered with "not allowed" although no such command is registered here, so
    // the key is judged before the command is looked up. bridgeSent is false because the bridge
    // turns the large call down itself, and the final 2 shows that the channel still works after
    // all the refusals.
    EXPECT_EQ(outcome,
        "{\"first\":1,\"keyLength\":32,"
        "\"deep\":{\"error\":\"malformed command call\",\"ok\":false},"
        "\"twice\":{\"error\":\"malformed command call\",\"ok\":false},"
        "\"nestedTwice\":{\"error\":\"malformed command call\",\"ok\":false},"
        "\"keyless\":{\"error\":\"echo not allowed: commands are accepted only from the "
        "program's own page\",\"ok\":false},"
        "\"wrongKey\":{\"error\":\"plugin:app|name not allowed: commands are accepted only "
        "from the program's own page\",\"ok\":false},"
        "\"huge\":{\"error\":\"command call too large: a call may carry at most 32 MB\",\"ok\":false},"
        "\"wide\":{\"error\":\"command call too large: a call may carry at most 32 MB\",\"ok\":false},"
        "\"hugeThroughBridge\":\"command call too large: a call may carry at most 32 MB\","
        "\"bridgeSent\":false,"
        "\"after\":2}");
    // The two are first, with value 1, and after, with value 2.
    EXPECT_EQ(runs, 2) << "only the two sound calls reach the handler";
}

// The window takes the installation's icons from the folder it installed them in, at each size there
// up to 256 pixels (not the 512-pixel one, which the window would keep in memory for nothing), and the
// 32 x 32 icon built into the program where the installation has none: no folder, or one without them.
TEST_F(ShellTest, TheWindowHasItsIcon)
{
    // The process id keeps test processes running side by side out of each other's folders.
    fs::path const dir = fs::temp_directory_path() / fmt::format("kestrune-icons-{}", getpid());
    fs::create_directories(dir / "empty");
    auto const installed = dir / "hicolor";
    // Each pair is the pixel size that names the folder and the source picture for it: 128x128@2x
    // is 128 points at double scale, hence 256 pixels.
    for (auto const& [size, file] :
        { std::pair { 32, "32x32" }, { 256, "128x128@2x" }, { 512, "512x512" } }) {
        auto const folder = installed / fmt::format("{0}x{0}", size) / "apps";
        fs::create_directories(folder);
        fs::copy_file(fmt::format("{}/{}.png", KESTRUNE_ICON_DIR, file), folder / "app.kestrune.desktop.png");
    }
    // A file that is no icon is passed over.
    fs::create_directories(installed / "64x64" / "apps");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before a shell looks at it.
    std::ofstream(installed / "64x64" / "apps" / "app.kestrune.desktop.png") << "not a picture";

    // An unset icon_dir and a folder without icons are separate cases with the same result. The
    // widths are listed in ascending order, as the found ones are sorted before the comparison.
    struct Case {
        char const* name;
        std::optional<fs::path> icon_dir;
        std::vector<int> widths;
    };
    for (auto const& [name, icon_dir, expected] : { Case { "installed", installed, { 32, 256 } },
             Case { "no icons in the folder", dir / "empty", { 32 } },
             Case { "no folder", std::nullopt, { 32 } } }) {
        ShellOptions options;
        options.icon_dir = icon_dir;
        auto shell = std::make_shared<Shell>(options);
        shell->create_window();
        // The icon is set once the main loop is idle.
        EXPECT_EQ(gtk_window_get_icon(shell->window()), nullptr) << name;
        // FALSE means do not block: the loop ends once nothing is ready, and by then the idle work
        // that sets the icon has run.
        while (g_main_context_iteration(nullptr, FALSE)) { }
        // The icons are given to the window as pictures, not as a name to be looked up in the
        // desktop's theme.
        EXPECT_EQ(gtk_window_get_icon_name(shell->window()), nullptr) << name;
        // The list is the window's icons themselves, each without a reference of its own.
        GList* icons = gtk_window_get_icon_list(shell->window());
        std::vector<int> widths;
        for (GList* item = icons; item; item = item->next) {
            auto* icon = GDK_PIXBUF(item->data);
            EXPECT_EQ(gdk_pixbuf_get_height(icon), gdk_pixbuf_get_width(icon));
            EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
            EXPECT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
            EXPECT_EQ(gdk_pixbuf_get_bits_per_sample(icon), 8);
            widths.push_back(gdk_pixbuf_get_width(icon));
        }
        // Frees only the list's own nodes; unreferencing the pictures as well would take away
        // references the window holds.
        g_list_free(icons);
        std::sort(widths.begin(), widths.end());
        // For the installed case this leaves 32 and 256: the 512-pixel picture is over the limit,
        // and the text file under 64x64 adds nothing.
        EXPECT_EQ(widths, expected) << name;
    }
    fs::remove_all(dir);
}

// The web view keeps a normal session whose data lives in the directory it is given.
TEST_F(ShellTest, TheWebSessionKeepsItsDataInTheDataDirectory)
{
    fs::path dir = fs::temp_directory_path() / fmt::format("kestrune-web-{}", getpid());
    ShellOptions options;
    // The folder is not created beforehand; the test only names it.
    options.web_data_directory = dir / "web";
    auto shell = std::make_shared<Shell>(options);
    shell->create_window();
    WebKitWebContext* context = webkit_web_view_get_context(shell->web_view());
    EXPECT_FALSE(webkit_web_context_is_ephemeral(context));
    // The getters are deprecated in WebKitGTK, and the macro pair silences the warning for the
    // enclosed statement alone.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(context);
    G_GNUC_END_IGNORE_DEPRECATIONS
    EXPECT_FALSE(webkit_website_data_manager_is_ephemeral(manager));
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    char const* base = webkit_website_data_manager_get_base_data_directory(manager);
    G_GNUC_END_IGNORE_DEPRECATIONS
    ASSERT_NE(base, nullptr);
    // The session's data goes into a data folder beneath the given directory, not straight into
    // it. The string belongs to the manager and is not freed here.
    EXPECT_EQ(fs::path(base), dir / "web" / "data");
    fs::remove_all(dir);
}

TEST_F(ShellTest, TheWindowOpensAtItsDefaultSize)
{
    auto shell = std::make_shared<Shell>(ShellOptions {});
    shell->create_window();
    EXPECT_STREQ(gtk_window_get_title(shell->window()), "Kestrune");
    gint width = 0, height = 0;
    // Reads the size the window asks for, not the one a window manager granted, so the window need
    // not be shown.
    gtk_window_get_default_size(shell->window(), &width, &height);
    EXPECT_EQ(width, 1320);
    EXPECT_EQ(height, 860);
    // This desktop's web view names neither Mac nor Windows, so the page paints the whole window and the
    // window keeps the screen's own visual.
    EXPECT_FALSE(page_shows_desktop_through(
        webkit_settings_get_user_agent(webkit_web_view_get_settings(shell->web_view()))));
    EXPECT_EQ(gtk_widget_get_visual(GTK_WIDGET(shell->window())),
        gdk_screen_get_system_visual(gdk_screen_get_default()));
}

// Needs no display, since the decision is made from the user agent text alone.
TEST(WindowVisual, OnlyAPageThatShowsTheDesktopThroughGetsATransparentWindow)
{
    struct Case {
        char const* user_agent;
        bool through;
    };
    // The Linux text also contains AppleWebKit and Safari, so those words must not count as a Mac.
    // An empty text gives an opaque window.
    Case const cases[] = {
        { "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 "
          "Safari/605.1.15",
            false },
        { "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko)", true },
        { "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko)", true },
        { "", false },
    };
    for (auto const& [user_agent, through] : cases)
        EXPECT_EQ(page_shows_desktop_through(user_agent), through) << user_agent;
}

TEST_F(ShellTest, TheWindowRestoresAndKeepsItsGeometry)
{
    fs::path dir = fs::temp_directory_path() / fmt::format("kestrune-shell-{}", getpid());
    fs::create_directories(dir);
    auto file = window_state::file_in(dir);
    // Saved before the shell creates its window, as the test expects the first window to open at
    // this size.
    ASSERT_TRUE(window_state::save(file, "main", { 1400, 900, std::nullopt, std::nullopt, false }));

    ShellOptions options;
    options.window_state_file = file;
    auto shell = std::make_shared<Shell>(options);
    shell->create_window();
    gint width = 0, height = 0;
    gtk_window_get_default_size(shell->window(), &width, &height);
    EXPECT_EQ(width, 1400);
    EXPECT_EQ(height, 900);

    // A saved size under the minimum opens at the minimum.
    ASSERT_TRUE(window_state::save(file, "main", { 500, 300, std::nullopt, std::nullopt, false }));
    // A second shell with the same options reads the file anew. Both sides are under the minimum,
    // so 500 x 300 becomes 980 x 640.
    auto small = std::make_shared<Shell>(options);
    small->create_window();
    gtk_window_get_default_size(small->window(), &width, &height);
    EXPECT_EQ(width, 980);
    EXPECT_EQ(height, 640);

    // Closing the shown window writes its geometry.
    fs::remove(file);
    gtk_widget_show_all(GTK_WIDGET(shell->window()));
    iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell->window())); });
    // Handles the events still queued after mapping, so that the close meets a window whose size
    // changes have been dealt with.
    while (g_main_context_iteration(nullptr, FALSE))
        ;
    // Only asks for the close, as the title bar's button does; the request is handled in the main
    // loop, which is why the next line iterates.
    gtk_window_close(shell->window());
    iterate_until([&] { return fs::exists(file); });
    auto saved = window_state::load(file, "main");
    ASSERT_TRUE(saved);
    // The size is the one the first window was restored to, carried through showing and closing.
    EXPECT_EQ(saved->width, 1400);
    EXPECT_EQ(saved->height, 900);
    fs::remove_all(dir);
}

TEST(Navigation, TheWindowKeepsToItsOriginAndLinksGoOutside)
{
    // One request: its address, whether it asks for a new window, whether a click on a link caused
    // it, and the decision expected.
    struct Case {
        std::string uri;
        bool new_window;
        bool link_clicked;
        Navigation outcome;
    };
    // The program's own origin stays in the window but may not open a second one. The localhostile
    // row shares the origin's leading characters, so a bare prefix test would wrongly let it in.
    // Web and mail addresses go outside only after a click, in either kind of window; the same
    // https address without one is refused. A click does not help file or javascript addresses.
    Case const cases[] = {
        { "kestrune://localhost/index.html", false, false, Navigation::stay },
        { "kestrune://localhost/index.html", false, true, Navigation::stay },
        { "kestrune://localhost", false, false, Navigation::stay },
        { "kestrune://localhost/index.html", true, true, Navigation::refuse },
        { "kestrune://localhostile/index.html", false, false, Navigation::refuse },
        { "https://boards.example.com/jobs/1", false, true, Navigation::open_outside },
        { "https://boards.example.com/jobs/1", true, true, Navigation::open_outside },
        { "mailto:hr@example.com", true, true, Navigation::open_outside },
        { "https://boards.example.com/jobs/1", false, false, Navigation::refuse },
        { "https://boards.example.com/jobs/1", true, false, Navigation::refuse },
        { "file:///etc/passwd", false, true, Navigation::refuse },
        { "javascript:alert(1)", false, true, Navigation::refuse },
        { "about:blank", false, false, Navigation::refuse },
    };
    for (auto const& c : cases)
        EXPECT_EQ(decide_navigation(c.uri, c.new_window, c.link_clicked), c.outcome) << c.uri;
}
