#pragma once

// How the start-up benchmark tells when a window's page first shows: the program runs this in its page
// when KESTRUNE_REPORT_FIRST_PAINT is set, and so does the bare window it is measured against
// (bench/bare_window.cpp), so both are timed the same way. It is started as soon as the document is
// committed and answers, as milliseconds since the Unix epoch, the time of the second animation frame
// after the body first holds visible text: the first frame that shows it. It works for any page and
// needs nothing but GTK and WebKit.

#include <cstdio>

#include <webkit2/webkit2.h>

namespace kestrune_desktop_lib {

inline constexpr char const* first_paint_script
    = "return await new Promise(resolve => {"
      "  const shown = () => document.body && document.body.innerText.trim() !== '';"
      "  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>"
      "    resolve(performance.timeOrigin + performance.now())));"
      "  if (shown()) { painted(); return; }"
      "  new MutationObserver((_, observer) => { if (shown()) { observer.disconnect(); painted(); } })"
      "    .observe(document, { childList: true, subtree: true, characterData: true });"
      "});";

// The callback of a timing script run with webkit_web_view_call_async_javascript_function: prints
// the time it answered after `label` ("first paint at", "start-up mark ... at") on the standard error
// stream, where the benchmark reads it.
inline void report_answered_time(GObject* view, GAsyncResult* result, gpointer label)
{
    GError* error = nullptr;
    JSCValue* value
        = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (!value) {
        g_clear_error(&error);
        return;
    }
    std::fprintf(stderr, "%s %.0f ms\n", static_cast<char const*>(label), jsc_value_to_double(value));
    g_object_unref(value);
}

} // namespace kestrune_desktop_lib
