#pragma once

// How the window's frames are drawn on a machine without a GPU render node (a virtual display, a
// machine without graphics drivers). The program chooses it before GTK and WebKit start, so the web
// processes inherit it, and so does the bare window the start-up benchmark measures it against
// (bench/bare_window.cpp). It needs nothing but GLib and the standard library.

#include <filesystem>
#include <system_error>

#include <glib.h>

namespace kestrune_desktop_lib {

// Whether the machine has a GPU render node (/dev/dri/renderD*).
inline bool has_render_node()
{
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        if (entry.path().filename().string().starts_with("renderD"))
            return true;
    }
    return false;
}

// Without a render node WebKit's DMA-BUF renderer has no device to share the page's frames through: it
// spends a second or more before the first frame and keeps its buffers. Frames then travel through
// shared memory from the start, which draws the same. Under automation the renderer stays WebKit's own,
// since a WebDriver screenshot of a page drawn through shared memory never completes; its tiles are
// drawn on the CPU instead, as they are through shared memory: on a software GL each of the first few
// frames after the page loads waits up to half a second for the drawing programs to be compiled, so a
// click in that first second showed its answer that much later than the user's window does. A value
// the user set is kept.
inline void prefer_shared_memory_frames(bool automation)
{
    if (has_render_node())
        return;
    if (automation)
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    else
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
}

} // namespace kestrune_desktop_lib
