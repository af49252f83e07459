#pragma once

// Poppler as this library reaches it: through the private library libkestrune_pdf.so (see
// kestrune_core/installation.hpp), which the first PDF read back or page image loads, so a start maps
// neither poppler nor the NSS, TIFF and OpenJPEG libraries behind it. The PDF reader program links the
// same engine in instead.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <kestrune_core/result.hpp>

namespace kestrune_docs::pdf_engine {

// An open PDF. It reads the bytes it was opened from for its whole life, so they must outlive it.
class Document {
public:
    virtual ~Document() = default;

    virtual bool locked() const = 0;
    virtual int pages() const = 0;
    // The text of page `index` as poppler extracts it, in UTF-8 that nobody has checked; empty for a page
    // that does not open.
    virtual std::string page_text(int index) const = 0;
    // Page `index` drawn at `ppi` as an 8-bit RGB PNG image; nothing when it cannot be drawn. Several
    // threads may draw pages of one document at once: each drawing reads the bytes into documents of
    // its own.
    virtual std::optional<std::string> page_image(int index, double ppi) const = 0;
};

struct Engine {
    // The PDF in `bytes`, or nothing when they are not a PDF that opens.
    std::unique_ptr<Document> (*open)(std::string_view bytes);
};

inline constexpr char engine_file[] = "libkestrune_pdf.so";
inline constexpr char engine_entry[] = "kestrune_pdf_engine";

// The engine, loaded by the first call; every later call answers the same. Fails with the loader's
// reason.
kestrune_core::Result<Engine const*> engine();

} // namespace kestrune_docs::pdf_engine

// The engine's entry point, in the private library and in the PDF reader program.
extern "C" void const* kestrune_pdf_engine();
