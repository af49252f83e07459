// The one-shot compile: the engine the program uses, a cold and exact layout of a template with a
// document's data, as export and the ATS check need it. Each call runs a fresh compiler in a sandbox
// of its own and answers exactly what that compiler laid out, or its error.

#include <kestrune_docs/render.hpp>

#include <algorithm>

#include <fmt/format.h>

#include <kestrune_core/installation.hpp>

#include "compiler_process.hpp"
#include "embedded_templates.hpp"

namespace kestrune_docs::render {

namespace fs = std::filesystem;
using namespace compiler;

// Joins the messages with "; " into one error, so a caller sees every problem at once; an empty
// span leaves the text ending after the colon.
Error diagnostics(std::span<std::string const> messages)
{
    return Error { fmt::format("couldn't lay out the document: {}", fmt::join(messages, "; ")) };
}

// Walks the output line by line and keeps the text of its error lines without their place; lines
// that match neither form below are dropped, so output with no error line gives an empty list.
std::vector<std::string> diagnostic_messages(std::string_view output)
{
    std::vector<std::string> messages;
    while (!output.empty()) {
        auto end = output.find('\n');
        auto line = output.substr(0, end);
        // The last line may have no newline. The output is then emptied to end the loop, because
        // end + 1 would wrap to 0 and read the same line again forever.
        output = end == std::string_view::npos ? std::string_view {} : output.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);

        constexpr std::string_view marker = "error: ";
        if (line.starts_with(marker)) {
            messages.emplace_back(line.substr(marker.size()));
            continue;
        }
        // "{path}:{line}:{column}: error: {message}": the first ": error: " preceded by two numbers.
        for (auto at = line.find(": error: "); at != std::string_view::npos;
             at = line.find(": error: ", at + 1)) {
            // For "a.typ:3:7: error: bad", the place is "a.typ:3:7", its last two colons enclose
            // "3" and follow to "7", and the message is "bad". An earlier ": error: " inside a
            // path fails the number test and the search moves on.
            auto place = line.substr(0, at);
            auto column_colon = place.rfind(':');
            if (column_colon == std::string_view::npos)
                continue;
            auto line_colon = place.rfind(':', column_colon - 1);
            auto is_number = [](std::string_view digits) {
                return !digits.empty()
                    && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
            };
            // The test for a column colon at 0 has to come before the second substr: the rfind
            // above then wraps to a search of the whole text and finds that same colon, which
            // would make the length below wrap too.
            if (line_colon == std::string_view::npos || column_colon == 0
                || !is_number(place.substr(column_colon + 1))
                || !is_number(place.substr(line_colon + 1, column_colon - line_colon - 1)))
                continue;
            // 9 is the length of ": error: ".
            messages.emplace_back(line.substr(at + 9));
            break;
        }
    }
    return messages;
}

// Finds the compiler and fonts from the program's own place: two levels up from "/opt/k/bin/app"
// is "/opt/k", and both paths are joined to that. With no program path, both stay empty and just
// the temporary directory is set.
TypstOptions options_beside(fs::path const& program)
{
    std::error_code error;
    auto temp_root = fs::temp_directory_path(error);
    if (error)
        temp_root = "/tmp";
    if (program.empty())
        return { {}, {}, temp_root };
    auto const prefix = program.parent_path().parent_path();
    return { prefix / KESTRUNE_TYPESETTER_PATH, prefix / KESTRUNE_FONTS_PATH, temp_root };
}

TypstOptions built_in_options()
{
    return options_beside(kestrune_core::installation::program());
}

TypstCli::TypstCli(TypstOptions options)
    : m_options(std::move(options))
{
    // At least one slot must exist, as with a limit of 0 the wait in Slot could not end.
    m_options.max_parallel = std::max<std::size_t>(m_options.max_parallel, 1);
}

// Holds one of the max_parallel places for as long as it lives, and blocks the calling thread,
// without a time limit, until a place is free.
TypstCli::Slot::Slot(TypstCli const& owner)
    : m_owner(owner)
{
    std::unique_lock lock(m_owner.m_mutex);
    m_owner.m_slot_freed.wait(lock, [&] { return m_owner.m_running < m_owner.m_options.max_parallel; });
    ++m_owner.m_running;
}

TypstCli::Slot::~Slot()
{
    {
        std::lock_guard lock(m_owner.m_mutex);
        --m_owner.m_running;
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once. One freed
    // place admits one waiter, so one wake-up is enough.
    m_owner.m_slot_freed.notify_one();
}

Result<Output> TypstCli::compile(std::string_view markup, std::string_view data, Format format) const
{
    // Checked before taking a slot, so a failed check returns without waiting behind running
    // compiles.
    TRY(check_installed(m_options));
    // Declared before the sandbox and so destroyed after it: the place is given back last, also
    // when a TRY below returns early.
    Slot slot { *this };
    auto work = TRY(prepare_sandbox(m_options.temp_root));
    auto const& directory = work.path();
    TRY(write_file(directory / "main.typ", markup));
    TRY(write_file(directory / "data.json", data));
    auto finished = TRY(run(compiler_arguments(m_options, directory, format), compiler_environment(directory),
        directory, m_options.timeout));
    return collect(finished, directory, format);
}
Typesetter const& typesetter()
{
    // Built on the first call and shared by all later ones, so its limit on parallel compiles
    // holds across every caller of this function.
    static TypstCli const engine { built_in_options() };
    return engine;
}

std::string_view resume_template(Template look)
{
    return look == Template::Modern ? templates::resume_modern : templates::resume_clean;
}

std::string_view letter_template(Template look)
{
    return look == Template::Modern ? templates::letter_modern : templates::letter_clean;
}

Result<Output> compile(resume::ResumeDoc const& doc, Template look, Format format, Typesetter const& engine)
{
    return compile_source(resume_template(look), doc.to_json_text(), format, engine);
}

Result<Output> compile_letter(
    letter::LetterDoc const& doc, Template look, Format format, Typesetter const& engine)
{
    return compile_source(letter_template(look), doc.to_json_text(), format, engine);
}

// Takes the same template and JSON as compile, so both start from identical input; the live
// renderer replaces the engine and there is no format to choose.
Result<Output> preview(resume::ResumeDoc const& doc, Template look, LivePreview const& live)
{
    return live.render(resume_template(look), doc.to_json_text());
}

Result<Output> preview_letter(letter::LetterDoc const& doc, Template look, LivePreview const& live)
{
    return live.render(letter_template(look), doc.to_json_text());
}

Result<Output> compile_source(
    std::string_view markup, std::string_view data, Format format, Typesetter const& engine)
{
    return engine.compile(markup, data, format);
}

} // namespace kestrune_docs::render
