#pragma once

// How the web process runs the page's script. The program chooses it before WebKit starts, so the web
// processes inherit it, and so does the bare window the start-up benchmark measures it against
// (bench/bare_window.cpp). It needs nothing but GLib.

#include <glib.h>

namespace kestrune_desktop_lib {

// The page's script runs interpreted and, once warm, as the engine's baseline machine code, without
// its optimising compiler above it (the engine reads its options from JSC_<name>). A start warms
// enough of the interface's code for that compiler to take it up, and what it compiles, with the
// compiler itself, stays resident in the web process for as long as the window is open. The page's own work is a view of a
// few hundred elements at a time, which the baseline tier draws as fast as the eye can tell; the heavy
// work (typesetting, matching, the store) is the program's. A value the user set is kept.
inline void keep_page_script_at_baseline_tier()
{
    g_setenv("JSC_useDFGJIT", "0", FALSE);
}

} // namespace kestrune_desktop_lib
