#pragma once

// How the start-up benchmark tells when a window's page first shows: the program runs these in its
// page when KESTRUNE_REPORT_FIRST_PAINT is set, and so does the bare window it is measured against
// (bench/bare_window.cpp), so both are timed the same way. Each is started as soon as the document is
// committed and answers a time in milliseconds since the Unix epoch. They work for any page and need
// nothing but GTK and WebKit.

#include <cstdio>

#include <webkit2/webkit2.h>

namespace kestrune_desktop_lib {

// The first paint: when the window drew the page's first text or image, as the window's own paint
// timing records it ("first-contentful-paint").
inline constexpr char const* first_paint_script
    = "return await new Promise(resolve => {"
      "  new PerformanceObserver((list, observer) => {"
      "    const paint = list.getEntriesByName('first-contentful-paint')[0];"
      "    if (paint) { observer.disconnect(); resolve(performance.timeOrigin + paint.startTime); }"
      "  }).observe({ type: 'paint', buffered: true });"
      "});";

// The second animation frame after the body first holds text. It comes a frame after the first paint
// when the page is idle then, and later by whatever the page runs right after that paint (such as its
// script), so the benchmark reports it beside the first paint as a start-up mark. The text is read as
// the body's textContent, which needs no layout: innerText lays the page out each time it is read, so
// reading it while the document was parsed laid the interface out before its first paint and changed
// the order in which the window did its work, styling and laying out the page before it ran the script
// instead of painting the built interface first as it does when nothing watches it.
inline constexpr char const* text_frame_script
    = "return await new Promise(resolve => {"
      "  const shown = () => document.body && document.body.textContent.trim() !== '';"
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

// Runs both timing scripts in the view's page, each printing its time after its label.
inline void report_first_paint(WebKitWebView* view)
{
    webkit_web_view_call_async_javascript_function(view, first_paint_script, -1, nullptr, nullptr, nullptr,
        nullptr, report_answered_time, const_cast<char*>("first paint at"));
    webkit_web_view_call_async_javascript_function(view, text_frame_script, -1, nullptr, nullptr, nullptr,
        nullptr, report_answered_time, const_cast<char*>("start-up mark second frame after the text at"));
}

} // namespace kestrune_desktop_lib
