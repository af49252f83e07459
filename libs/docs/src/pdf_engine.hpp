#pragma once

// Poppler as this library reaches it: through the private library libkestrune_pdf.so (see
// kestrune_core/installation.hpp), which the first PDF read back or preview drawn loads, so a start maps
// neither poppler, cairo nor the NSS, TIFF and OpenJPEG libraries behind them. The library answers two
// tables: the engine, which reads a PDF's text, and the drawer, which draws the live preview's pages.
// The PDF reader program links the engine in instead, and never the drawer, so a PDF from outside
// meets only the text extraction.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
};

struct Engine {
    // The PDF in `bytes`, or nothing when they are not a PDF that opens.
    std::unique_ptr<Document> (*open)(std::string_view bytes);
};

// One page shown two ways: an 8-bit RGB PNG image, and a complete SVG document of the
// page's size in points.
struct DrawnPage {
    std::string png;
    std::string svg;
};

// Which pages of a PDF of `pages` pages to draw, by their index.
using PageChoice = std::function<std::vector<int>(int pages)>;

// The pages drawn from one PDF: how many it has, and those chosen, in the order chosen.
struct Drawn {
    int pages = 0;
    std::vector<DrawnPage> drawn;
};

struct Drawer {
    // Opens the PDF in `bytes` and draws the pages that `choose` picks once it knows how many there are:
    // each on white, as an image of ceil(points × ppi / 72) pixels each way and as an SVG document, both
    // drawn by poppler. Nothing when the bytes are not a PDF that opens, or a chosen page does not
    // draw. Safe from any thread: every drawing runs on the drawer's own thread, one after the other,
    // and `choose` is called there while the caller waits.
    std::optional<Drawn> (*draw)(std::string_view bytes, double ppi, PageChoice const& choose);
};

inline constexpr char engine_file[] = "libkestrune_pdf.so";
inline constexpr char engine_entry[] = "kestrune_pdf_engine";
inline constexpr char drawer_entry[] = "kestrune_pdf_drawer";

// The engine and the drawer, loaded by the first call; every later call answers the same. Each fails
// with the loader's reason.
kestrune_core::Result<Engine const*> engine();
kestrune_core::Result<Drawer const*> drawer();

} // namespace kestrune_docs::pdf_engine

// The entry points, in the private library; the PDF reader program has the engine's alone.
extern "C" void const* kestrune_pdf_engine();
extern "C" void const* kestrune_pdf_drawer();
