// The window's size, position and maximized state: restored when the window is made (fitted to the
// work area of its monitor), followed while it runs, and saved when it closes.

#include "shell.hpp"
#include "shell_internal.hpp"

#include <spdlog/spdlog.h>

namespace kestrune_desktop_lib {

using namespace shell_internal;

namespace {

constexpr int default_width = 1320;
constexpr int default_height = 860;
constexpr int minimum_width = 980;
constexpr int minimum_height = 640;

// The work area (the monitor less the desktop's panels) of the monitor at the window's saved place, or
// nearest to it; without a place, of the primary monitor. With no monitor at all, the wanted size.
window_state::Area work_area_at(GdkScreen* screen, window_state::WindowState const& wanted)
{
    GdkDisplay* display = gdk_screen_get_display(screen);
    GdkMonitor* monitor = wanted.x && wanted.y
        ? gdk_display_get_monitor_at_point(display, *wanted.x, *wanted.y)
        : gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return { 0, 0, wanted.width, wanted.height };
    GdkRectangle area {};
    gdk_monitor_get_workarea(monitor, &area);
    return { area.x, area.y, area.width, area.height };
}

} // namespace

void Shell::place_window(GdkScreen* screen)
{
    GdkGeometry minimum {};
    minimum.min_width = minimum_width;
    minimum.min_height = minimum_height;
    gtk_window_set_geometry_hints(m_window, nullptr, &minimum, GDK_HINT_MIN_SIZE);

    m_geometry = { default_width, default_height, std::nullopt, std::nullopt, false };
    if (m_options.window_state_file) {
        if (auto saved = window_state::load(*m_options.window_state_file, window_label))
            m_geometry = *saved;
    }
    // The saved or default size and place, fitted to the work area of the monitor the window opens on.
    m_geometry
        = window_state::fit(m_geometry, work_area_at(screen, m_geometry), minimum_width, minimum_height);
    gtk_window_set_default_size(m_window, m_geometry.width, m_geometry.height);
    if (m_geometry.x && m_geometry.y)
        gtk_window_move(m_window, *m_geometry.x, *m_geometry.y);
    else
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    if (m_geometry.maximized)
        gtk_window_maximize(m_window);
}

gboolean Shell::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data)
{
    static_cast<Shell*>(data)->remember_geometry();
    return FALSE;
}

gboolean Shell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto& shell = *static_cast<Shell*>(data);
    shell.m_geometry.maximized = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

void Shell::remember_geometry()
{
    // The size and position to restore are those of the window when it is neither maximized nor full screen.
    if (gtk_window_is_maximized(m_window))
        return;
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

void Shell::save_window_state() const
{
    if (!m_options.window_state_file)
        return;
    if (auto saved = window_state::save(*m_options.window_state_file, window_label, m_geometry); !saved)
        spdlog::warn("could not keep the window's size and position: {}", saved.error().message);
}

gboolean Shell::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<Shell*>(data)->save_window_state();
    return FALSE;
}

// The web view asks to close (an automation session ending): the window closes as if the user closed it.
void Shell::on_close(WebKitWebView*, gpointer data)
{
    static_cast<Shell*>(data)->close();
}

void Shell::close()
{
    if (!m_window || m_closing)
        return;
    m_closing = true;
    save_window_state();
    gtk_widget_destroy(GTK_WIDGET(m_window));
}

} // namespace kestrune_desktop_lib
