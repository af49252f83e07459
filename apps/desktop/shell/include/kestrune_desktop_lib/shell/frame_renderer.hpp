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

// How the page's frames reach the window.
enum class FrameWay {
    // WebKit's own choice: a machine with a render node, or a way the user chose.
    webkit_default,
    // WebKit's DMA-BUF renderer with the page's tiles drawn on the CPU.
    cpu_tiles,
    // The frames travel through shared memory.
    shared_memory,
};

// Without a render node WebKit's DMA-BUF renderer has no device to share the page's frames through: on
// a software GL it spends a second or more before the first frame and keeps its buffers, and each of
// the first few frames after the page loads waits up to half a second for its drawing programs to be
// compiled. Before WebKit 2.52 the frames travel through shared memory instead, which draws the same.
// From 2.52 on, a frame sent through shared memory holds only what changed since the one before, and
// the window draws it whole: the rest of the window goes blank (the first screen without its sidebar, a
// hovered row alone on an empty page), so there the renderer stays WebKit's own and its tiles are drawn
// on the CPU. So it does under automation, since a WebDriver screenshot of a page drawn through shared
// memory never completes.
constexpr FrameWay frame_way(bool render_node, bool automation, unsigned webkit_major, unsigned webkit_minor)
{
    if (render_node)
        return FrameWay::webkit_default;
    bool const shared_memory_draws_whole = webkit_major < 2 || (webkit_major == 2 && webkit_minor < 52);
    return automation || !shared_memory_draws_whole ? FrameWay::cpu_tiles : FrameWay::shared_memory;
}

// Chooses the way of the frames for this machine and the WebKit it runs (webkit_get_major_version and
// webkit_get_minor_version, which the caller has); a value the user set is kept.
inline void choose_frame_way(bool automation, unsigned webkit_major, unsigned webkit_minor)
{
    switch (frame_way(has_render_node(), automation, webkit_major, webkit_minor)) {
    case FrameWay::webkit_default:
        break;
    case FrameWay::cpu_tiles:
        g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
        break;
    case FrameWay::shared_memory:
        g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
        break;
    }
}

} // namespace kestrune_desktop_lib
