#pragma once

// The one lock every call into poppler holds, through either of its interfaces (the C++ one that reads
// PDFs' text, the GLib one that draws the preview's pages), from loading a document to destroying it.
// Poppler's documents share state inside the library (its global parameters, the colour management
// behind each graphics state, font caches, the FreeType library its cairo output draws glyphs with)
// that it does not guard for use from several threads at once.

#include <mutex>

namespace kestrune_docs::pdf_engine {

inline std::mutex& poppler_lock()
{
    static std::mutex lock;
    return lock;
}

} // namespace kestrune_docs::pdf_engine
