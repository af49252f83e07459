#pragma once

// Rendering: a resume or a cover letter with a template choice becomes PDF bytes (export, the ATS check)
// or one SVG image per page, and in the editors' live preview a PNG image of each page beside it.
//
// The layout is done by a typesetting engine behind one narrow interface, `Typesetter`: it takes the
// template's markup and the document's JSON text, which the template reads as "/data.json", and answers
// the exported pages or the engine's error. The user's texts reach the layout only as data values,
// never as markup, so characters that are special in the markup language print as written. The engine
// in use is the pinned command-line compiler, run as a child process (`TypstCli`); nothing outside this
// module knows that a process runs, so an in-process engine could take its place.
//
// Every call blocks until its pages are ready and is safe from any thread. The command layer runs it on
// its task pool; the engine itself caps how many layouts run at once.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <kestrune_core/result.hpp>

#include <kestrune_docs/letter.hpp>
#include <kestrune_docs/preview_way.hpp>
#include <kestrune_docs/resume.hpp>

namespace kestrune_docs::render {

using kestrune_core::Error;
using kestrune_core::Result;
using resume::Template;

enum class Format { Pdf, Svg };

// The exported document: the PDF bytes, or one complete SVG document per page in page order (so the page
// count is the number of SVG documents). A live preview answers the SVG pages in every answer, and
// beside them, when it could draw them, a PNG image of each page in the same order.
struct Output {
    std::string pdf;
    std::vector<std::string> svg_pages;
    std::vector<std::string> page_images;
};

class Typesetter {
public:
    virtual ~Typesetter() = default;

    // Lays out `markup` with `data` as the file "/data.json" and exports it in `format`. A layout
    // failure answers the error made by `diagnostics` from the engine's messages.
    virtual Result<Output> compile(std::string_view markup, std::string_view data, Format format) const = 0;
};

// The error of a failed layout: "couldn't lay out the document: " and the engine's messages in its
// order, joined with "; ". Positions, traces and hints are never part of it.
Error diagnostics(std::span<std::string const> messages);

// The error messages of the compiler's short diagnostics ("{path}:{line}:{column}: error: {message}" or
// "error: {message}", one per line); warnings and every other line are left out.
std::vector<std::string> diagnostic_messages(std::string_view output);

// A page as the engine exports it, drawn the same in fewer nodes: a glyph symbol holding one plain path
// becomes that path, which each glyph's `<use>` then names directly, and the indentation between tags
// is dropped (kept when the page has text elements, whose spaces may print). The preview draws a
// thousand or more glyphs a page, and every node of each costs the web view time.
std::string compact_svg(std::string_view page);

// Which compilers a live preview keeps warm between renders: compilers started ahead, each laying out
// one render; a watching compiler, laying out again only what changed; or, chosen at each render from
// how long its own layouts take and how busy the processors this process may use have been
// (preview_way.hpp), the one that is sooner as they are.
enum class WarmCompilers { chosen_by_processors, started_ahead, watching };

struct TypstOptions {
    // The compiler's executable.
    std::filesystem::path binary;
    // The built-in fonts: the only faces beside the compiler's own.
    std::filesystem::path font_dir;
    // Where each layout gets its private working directory.
    std::filesystem::path temp_root;
    // A layout still running after this long is killed.
    std::chrono::milliseconds timeout { 60'000 };
    // Layouts allowed to run at once; further callers wait for a slot.
    std::size_t max_parallel = 2;
    // A live preview stops the compiler it keeps waiting once its editor has not rendered for this long.
    std::chrono::milliseconds idle_limit { 120'000 };
    WarmCompilers warm = WarmCompilers::chosen_by_processors;
    // What the choice of a live preview's compilers reads of the machine.
    std::shared_ptr<ProcessorSource const> processors = system_processors();
};

// The options of a program whose executable is `program`: the compiler and the fonts where an
// installation puts them beside the program's folder (lib/kestrune/typst and share/kestrune/fonts of the
// folder above it), and the system's temporary directory. An empty path, a program that doesn't know
// where it is, gives empty paths, which a layout reports.
TypstOptions options_beside(std::filesystem::path const& program);

// The options of the running program's own compiler, found beside its executable: in an install prefix,
// an unpacked package and the build tree alike (the build lays the pinned compiler and the fonts out the
// same way beside its programs). Nothing is looked up until a layout runs, so a missing compiler costs
// only that layout an error naming what is missing and where it was looked for.
TypstOptions built_in_options();

// The command-line compiler as the typesetting engine. Each layout runs in a fresh directory of its own
// (mode 0700) holding the markup, the data file and the outputs, which is the only directory the
// compiler may read, and which is removed afterwards whatever happens. The compiler is started directly,
// never through a shell, with fixed arguments (no user text), an environment of its own that hides every
// system font, and a deadline after which it is killed.
class TypstCli final : public Typesetter {
public:
    explicit TypstCli(TypstOptions options);

    Result<Output> compile(std::string_view markup, std::string_view data, Format format) const override;

private:
    // Waits for a free slot and holds it for the life of the guard.
    class Slot {
    public:
        explicit Slot(TypstCli const& owner);
        ~Slot();
        Slot(Slot const&) = delete;
        Slot& operator=(Slot const&) = delete;

    private:
        TypstCli const& m_owner;
    };

    TypstOptions m_options;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_slot_freed;
    mutable std::size_t m_running = 0;
};

// One editor's live preview through the command-line compiler.
//
// A cold layout spends well over half its time before it reads its markup: the compiler starts, parses
// its fonts and builds its standard library. So between renders the preview keeps a compiler started
// ahead, in a fresh private directory exactly like a cold layout's, with the same fixed arguments,
// environment and closed descriptors, blocked on reading its markup from a pipe named "main.typ"; a
// render writes the data file and hands over the markup, and pays for the layout alone. Each such
// compiler lays out one document and ends, so a render shows exactly the pages a cold layout of the
// same markup and data lays out, and a compiler that died or hung is simply replaced. Once such layouts
// take longer than a watching compiler's wait after a change (on crowded processors, or for a large
// document), a compiler watching its files, which lays out again only what changed, takes its place.
//
// Each render lays the document out once, as a PDF, and each of its pages is drawn from it and answered
// two ways: as a PNG image, which the web view shows several times faster than an SVG page holding a
// thousand or more glyphs, and as the SVG page every answer holds. Only the pages an edit changed are
// drawn again, told by the PDF's own pages; the others keep the image and the SVG page of the last
// render. When the pages cannot be drawn (the PDF engine does not load, or a page does not draw), the
// SVG pages come from a cold SVG layout, without images.
//
// A newer render stops the one still running, which answers `superseded`: only the newest document is
// waited for, so a document that takes long to lay out never holds up the editor's next one. Each
// render keeps the deadline of a cold layout. The waiting compilers are stopped when the editor has not
// rendered for the idle limit, and when the preview is destroyed.
class LivePreview {
public:
    explicit LivePreview(TypstOptions options);
    ~LivePreview();
    LivePreview(LivePreview&& other) noexcept;
    LivePreview& operator=(LivePreview&&) = delete;

    // Lays out `markup` with `data` as "/data.json": the SVG pages and, when they can be drawn, the page
    // images.
    Result<Output> render(std::string_view markup, std::string_view data) const;

    // Stops the waiting compilers and the render in flight; the next render starts afresh.
    void stop() const;

    // The way the last render chose, and why.
    WayChoice last_way() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The error of a render that a newer render of the same preview stopped.
inline constexpr std::string_view superseded
    = "the render was stopped: a newer render of the document replaced it";

// The engine the program uses, created on first use.
Typesetter const& typesetter();

// The built-in template texts.
std::string_view resume_template(Template look);
std::string_view letter_template(Template look);

// Renders a resume with the resume template of `look`: the document's compact JSON is the data file.
Result<Output> compile(
    resume::ResumeDoc const& doc, Template look, Format format, Typesetter const& engine = typesetter());
// Renders a cover letter with the letter template of `look`.
Result<Output> compile_letter(
    letter::LetterDoc const& doc, Template look, Format format, Typesetter const& engine = typesetter());
// The live preview of a resume and of a cover letter: the template of `look` with the document's JSON.
Result<Output> preview(resume::ResumeDoc const& doc, Template look, LivePreview const& live);
Result<Output> preview_letter(letter::LetterDoc const& doc, Template look, LivePreview const& live);
// Renders any template text with the given data file.
Result<Output> compile_source(
    std::string_view markup, std::string_view data, Format format, Typesetter const& engine = typesetter());

} // namespace kestrune_docs::render
