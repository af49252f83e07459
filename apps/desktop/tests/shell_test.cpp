// The shell with a real window and web view (under the test runner's virtual display): the page's calls
// reach the router, events pushed from a task thread reach the page's listeners, and the window opens
// at its default or restored size and keeps its geometry when it closes.

#include "kestrune_desktop_lib/router.hpp"
#include "kestrune_desktop_lib/task_pool.hpp"
#include "shell.hpp"
#include "test_state.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::arguments;
namespace fs = std::filesystem;

namespace {

// Runs the default main context on the test's own thread until the condition holds. Each turn may
// block until a source is ready, so whatever makes the condition true has to arrive through that
// context or wake it. There is no time limit: a condition that never holds hangs the test.
void iterate_until(std::function<bool()> const& done)
{
    while (!done())
        g_main_context_iteration(nullptr, TRUE);
}

// Runs an async function body in the page and answers what it returns, as text.
std::string run_in_page(WebKitWebView* view, char const* body)
{
    // Lives on this stack frame while the callback writes to it through a raw pointer, which works
    // because the function doesn't return before done is set.
    struct Outcome {
        bool done = false;
        std::string text;
    } outcome;
    // The length -1 marks the body as null-terminated, and the null world name runs it in the
    // page's own script world, where the bridge object is visible. WebKit awaits a returned
    // promise before it calls back.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto& outcome = *static_cast<Outcome*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                char* text = jsc_value_to_string(value);
                outcome.text = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                // A thrown error or rejected promise becomes the answer's text, so the caller's
                // comparison prints the reason.
                outcome.text = fmt::format("script failed: {}", error ? error->message : "?");
                g_clear_error(&error);
            }
            outcome.done = true;
        },
        &outcome);
    iterate_until([&] { return outcome.done; });
    return outcome.text;
}

// Call it before the main context has had a chance to run the load to its end: a finish that came
// earlier isn't noticed, and the wait would not return.
void wait_for_page(WebKitWebView* view)
{
    bool finished = false;
    auto handler = g_signal_connect(view, "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
            if (event == WEBKIT_LOAD_FINISHED)
                *static_cast<bool*>(data) = true;
        }),
        &finished);
    iterate_until([&] { return finished; });
    // The handler holds the address of a local, so it has to go before this function returns, or a
    // later load would write to a dead frame.
    g_signal_handler_disconnect(view, handler);
}

struct ShellTest : testing::Test {
    void SetUp() override
    {
        // gtk_init_check reports a missing display instead of ending the process, and a skip in
        // SetUp keeps the test body from running.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display";
    }
};

} // namespace

// The handle and the test share one shell, so what the command emits through its handle comes out
// in the window under test. The router is installed before the window is created, and the script
// runs only once the page has loaded, since it needs the bridge.
TEST_F(ShellTest, CallsReachTheRouterAndEventsReachThePage)
{
    TaskPool pool;
    auto shell = std::make_shared<Shell>(ShellOptions {});
    AppHandle app(std::make_shared<StateRegistry>(), shell);
    app.manage(testing_support::test_state());
    Router router(
        { command(
            "emit_progress", Runs::task,
            [](AppHandle app, AppState const&) {
                // The byte 0xFF is not valid UTF-8. It has to reach the page as the replacement
                // character, bytes EF BF BD, rather than make the emit fail.
                return app
                    .emit("scan://progress", { { "done", 1 }, { "total", 2 }, { "company", "Acme \xff" } })
                    .has_value();
            },
            arguments::app(), state()) },
        pool);
    shell->install(router, app);
    shell->create_window();
    shell->show();
    wait_for_page(shell->web_view());

    // Listening is awaited before the call, so the event can't slip past. Answer and event travel
    // separately, hence the poll of up to 500 turns of 10 ms, about five seconds. The letter
    // listener fills the same array, so an event delivered under the wrong name would show there.
    // The router has no list_jobs, and its rejection is returned as missing.
    auto outcome = run_in_page(shell->web_view(), R"(
        const bridge = window.__KESTRUNE_BRIDGE__;
        const events = [];
        const unlisten = await bridge.listen("scan://progress", (event) => events.push(event));
        await bridge.listen("letter://progress", (event) => events.push(event));
        const answer = await bridge.invoke("emit_progress");
        for (let i = 0; i < 500 && events.length === 0; i++) await new Promise((r) => setTimeout(r, 10));
        await unlisten();
        let missing;
        try { await bridge.invoke("list_jobs", { limit: 1 }); } catch (error) { missing = error; }
        return JSON.stringify({ answer, events, missing });
    )");
    // The text also fixes the key order: the payload keeps the order in which it was written, with
    // company last, not sorted.
    EXPECT_EQ(outcome,
        "{\"answer\":true,\"events\":[{\"event\":\"scan://progress\",\"id\":1,\"payload\":{\"done\":1,"
        "\"total\":2,\"company\":\"Acme \xEF\xBF\xBD\"}}],\"missing\":\"Command list_jobs not found\"}");
}

TEST_F(ShellTest, TheWindowOpensAtItsDefaultSize)
{
    auto shell = std::make_shared<Shell>(ShellOptions {});
    shell->create_window();
    EXPECT_STREQ(gtk_window_get_title(shell->window()), "Kestrune");
    gint width = 0, height = 0;
    // Reads the size the window asks for, so it needn't be shown first.
    gtk_window_get_default_size(shell->window(), &width, &height);
    EXPECT_EQ(width, 1320);
    EXPECT_EQ(height, 860);
}

TEST_F(ShellTest, TheWindowRestoresAndKeepsItsGeometry)
{
    // The process id keeps test runs at the same time out of each other's folder.
    fs::path dir = fs::temp_directory_path() / fmt::format("kestrune-shell-{}", getpid());
    fs::create_directories(dir);
    auto file = window_state::file_in(dir);
    ASSERT_TRUE(window_state::save(file, "main", { 1400, 900, std::nullopt, std::nullopt, false }));

    auto shell = std::make_shared<Shell>(ShellOptions { false, file });
    shell->create_window();
    gint width = 0, height = 0;
    gtk_window_get_default_size(shell->window(), &width, &height);
    EXPECT_EQ(width, 1400);
    EXPECT_EQ(height, 900);

    // A saved size under the minimum opens at the minimum.
    ASSERT_TRUE(window_state::save(file, "main", { 500, 300, std::nullopt, std::nullopt, false }));
    auto small = std::make_shared<Shell>(ShellOptions { false, file });
    small->create_window();
    gtk_window_get_default_size(small->window(), &width, &height);
    // Both sides are raised on their own minimum: 500 becomes 980 and 300 becomes 640.
    EXPECT_EQ(width, 980);
    EXPECT_EQ(height, 640);

    // Closing the shown window writes its geometry.
    fs::remove(file);
    gtk_widget_show_all(GTK_WIDGET(shell->window()));
    iterate_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell->window())); });
    // Drains what is already queued without blocking, so pending size events are handled before
    // the close.
    while (g_main_context_iteration(nullptr, FALSE))
        ;
    // GTK sends the delete event later from the main loop, and only to a realised window, so the
    // window is shown first and the file awaited afterwards.
    gtk_window_close(shell->window());
    iterate_until([&] { return fs::exists(file); });
    auto saved = window_state::load(file, "main");
    ASSERT_TRUE(saved);
    // The size is that of the first shell, not the 980 by 640 of the second, which is still open.
    EXPECT_EQ(saved->width, 1400);
    EXPECT_EQ(saved->height, 900);
    fs::remove_all(dir);
}

TEST(Navigation, TheWindowKeepsToItsOriginAndLinksGoOutside)
{
    struct Case {
        std::string uri;
        bool new_window;
        bool link_clicked;
        Navigation outcome;
    };
    // The origin stays in the window unless a new one is asked for. The localhostile row shares
    // the origin's leading characters, so a bare prefix match would wrongly let it stay. Web and
    // mail addresses go outside only on a click, whether or not a new window is asked for, and
    // file and javascript addresses are refused even then.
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
