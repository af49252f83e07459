#pragma once

// Owners of GLib, GObject and WebKit values for the shell's files. A local whose type has a cleanup
// function (GError, GBytes, GVariant, GObject types, WebKit's boxed types) is declared with g_autoptr or
// g_autofree, so that no return leaves it behind; what lives longer than a scope (a member, a value
// returned, data handed to a callback) is held by one of the owners below, which release it exactly
// once with the right function.

#include <gio/gio.h>
#include <glib-object.h>
#include <kestrune_core/sanitizers.hpp>
#include <memory>

namespace kestrune_desktop_lib::glib {

// Releases a pointer with `release`, the GLib function for its type.
template<auto release> struct Release {
    template<class T> void operator()(T* value) const { release(value); }
};

// A pointer that `release` gives up when the owner goes.
template<class T, auto release> using Owner = std::unique_ptr<T, Release<release>>;

// One reference to a GObject of any type.
template<class T> using Object = Owner<T, g_object_unref>;

// Text allocated by GLib.
using Text = Owner<char, g_free>;

inline void free_object_list(GList* list)
{
    g_list_free_full(list, g_object_unref);
}

// A list of GObjects, each holding one reference.
using ObjectList = Owner<GList, free_object_list>;

inline void free_text_list(GList* list)
{
    g_list_free_full(list, g_free);
}

// A list of texts allocated by GLib.
using TextList = Owner<GList, free_text_list>;

inline void free_text_slist(GSList* list)
{
    g_slist_free_full(list, g_free);
}

// A singly linked list of texts allocated by GLib.
using TextSList = Owner<GSList, free_text_slist>;

using HashTable = Owner<GHashTable, g_hash_table_unref>;

// Data handed to a GLib callback as its user data: `hand_over` gives up the owner's hold, and the
// callback takes it back with `take_back`, so the data is freed by whichever side holds it last.
// The callback may run on another thread than the one that handed the data over.
template<class T> T* hand_over(std::unique_ptr<T> data)
{
    kestrune_core::sanitizers::handed_over(data.get());
    return data.release();
}

template<class T> std::unique_ptr<T> take_back(gpointer data)
{
    kestrune_core::sanitizers::taken_over(data);
    return std::unique_ptr<T>(static_cast<T*>(data));
}

// The data handed over, to a callback that leaves it to the destroy notification.
template<class T> T& held(gpointer data)
{
    kestrune_core::sanitizers::taken_over(data);
    return *static_cast<T*>(data);
}

// The destroy notification of data handed over with `hand_over`.
template<class T> void destroy(gpointer data)
{
    kestrune_core::sanitizers::taken_over(data);
    delete static_cast<T*>(data);
}

} // namespace kestrune_desktop_lib::glib
