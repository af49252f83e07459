#pragma once

// The typesetting compiler as a child process, as the one-shot compile and the live preview both run it.
// Each layout gets a fresh private directory (mode 0700) that is removed however the layout ends; the
// compiler is started directly with fixed arguments (no user text) and an environment that hides every
// system font; a wait on it hands over its markup, keeps its diagnostics, and stops it at a deadline or
// when a cancel descriptor becomes readable.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <kestrune_core/result.hpp>

#include <kestrune_docs/render.hpp>

#include "child_process.hpp"

namespace kestrune_docs::render::compiler {

namespace fs = std::filesystem;
using child_process::Child;
using child_process::system_message;
using FileDescriptor = child_process::Descriptor;
using Clock = std::chrono::steady_clock;

// The private directory of one layout; removed with everything in it when the layout ends, however it
// ends.
class WorkDirectory {
public:
    static Result<WorkDirectory> create(fs::path const& root);

    WorkDirectory(WorkDirectory&& other) noexcept
        : m_path(std::exchange(other.m_path, {}))
    { }
    WorkDirectory& operator=(WorkDirectory&&) = delete;
    ~WorkDirectory();

    fs::path const& path() const { return m_path; }

private:
    explicit WorkDirectory(fs::path path)
        : m_path(std::move(path))
    { }

    fs::path m_path;
};

// Writes a new file, or with `replace` the file that is there, in place.
Result<void> write_file(fs::path const& path, std::string_view bytes, bool replace = false);
std::optional<std::string> read_file(fs::path const& path);

struct Finished {
    int status = 0;
    std::string diagnostics;
};

// A started compiler: its process, the read end of its diagnostics and, where the kernel has them, a
// descriptor that becomes readable when the process exits.
struct Process {
    Child child;
    FileDescriptor diagnostics;
    FileDescriptor exit_signal;
    // Our end of the pipe a compiler started ahead reads its markup from, and what it has not been
    // given yet. The end stays open until the compiler has taken every byte: closing it earlier would
    // throw away what is still in the pipe, and closing it then is what tells the compiler the markup
    // is complete.
    FileDescriptor feed;
    std::string_view unfed;
    Finished finished;
    std::optional<int> status;
    bool diagnostics_open = true;
    // A compiler in watch mode never ends by itself: a wait on it is over once it reports a compile.
    bool watching = false;

    bool done() const;
    // True once the process has ended, reaping it then.
    bool ended();
};

enum class Report { succeeded, failed };

// The report a compiler in watch mode prints at the end of each compile, "[hh:mm:ss] compiled
// successfully in …", "… compiled with warnings" or "… compiled with errors", if a whole one is there.
std::optional<Report> compile_report(std::string_view diagnostics);

// Starts the program with exactly these arguments and environment in `directory`, its standard input
// and output on /dev/null and its diagnostics on a pipe of ours.
Result<Process> launch(std::vector<std::string> const& arguments, std::vector<std::string> const& environment,
    fs::path const& directory);

// Waits until every process has exited and closed its diagnostics, handing each its markup on the way.
// All of them are stopped when the deadline passes, answering the deadline's error, and when `cancel`
// (a descriptor, or -1 for none) becomes readable, answering `superseded`.
Result<void> wait_all(std::span<Process* const> processes, Clock::time_point deadline,
    std::chrono::milliseconds timeout, int cancel = -1);

// The error of a layout stopped at its deadline of `timeout`.
Error past_deadline(std::chrono::milliseconds timeout);

// Whether the process `pid` holds an inotify watch on every one of `files`, as the entries of its
// descriptors in /proc tell; nothing when they cannot be read.
std::optional<bool> watches_all(pid_t pid, std::span<fs::path const> files);

// Runs the program with exactly these arguments and environment in `directory` until it exits or the
// deadline passes.
Result<Finished> run(std::vector<std::string> const& arguments, std::vector<std::string> const& environment,
    fs::path const& directory, std::chrono::milliseconds timeout);

// The error of a compiler run that failed: its error messages, else what is known of how it ended.
Error failure_of(Finished const& finished);

// The page number of an exported page file "page-{n}.svg"; the compiler pads the number to the width
// of the page count, so the numbers, not the names, give the order.
std::optional<std::size_t> page_number(std::string_view name);

// The compiler and the fonts are files of the installation that a user can lose (a partial copy, a
// removed folder); without this the compiler fails with the system's bare "No such file" or, with no
// fonts, quietly sets the document in its own faces.
Result<void> check_installed(TypstOptions const& options);

// A fresh private directory for one layout (mode 0700), with the home and the font configuration the
// compiler is given: the configuration names one empty directory, so no system font is found through it.
Result<WorkDirectory> prepare_sandbox(fs::path const& root);

// Fixed arguments: no user text ever reaches the command line.
std::vector<std::string> compiler_arguments(
    TypstOptions const& options, fs::path const& directory, Format format);

// Nothing is inherited: the compiler sees only a home and a font configuration of its own.
std::vector<std::string> compiler_environment(fs::path const& directory);

// The PDF or the pages a compiler wrote into its directory.
Result<Output> read_output(fs::path const& directory, Format format);

// What a finished compiler left in its directory, or the error it ended with.
Result<Output> collect(Finished const& finished, fs::path const& directory, Format format);

} // namespace kestrune_docs::render::compiler
