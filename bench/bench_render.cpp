// How long rendering a two-page resume takes, each path timed in turns with the one it is compared with,
// pair by pair, so both meet the same machine: the bare compiler run by hand on the same files with the
// same arguments and environment against the cold render (a compiler started for the layout, as export
// runs it) of the same format, so the difference is what the renderer adds; and the live preview as the
// editors use it (one PDF laid out by a compiler kept warm, each changed page drawn from it as a PNG
// image and an SVG page) against the bare compiler laying out the same PDF, each after a pause like the
// editor's and each of a document one character longer, as typing makes them.
//
//
// Then where a live render's time goes once its PDF is laid out: the changed pages drawn as PNG images
// and SVG pages, and the SVG pages written as the answer's JSON text.
//
// Then, for each document the editors show (the two-page resume and the letter, Clean and Modern, A4
// and US Letter), a keystroke's way to the preview as the editors take it: the editor's pause, the
// render command asked to answered (the command's own work, then its answer written as the JSON text
// the page receives), beside the compiler's own incremental layout of the same edit, measured in the
// same turns by a compiler watching the same files, and the way the preview chose and why.
//
// Aims: a cold median under 300 ms and under 1.15 times the bare compiler's. The editors' aim for a
// whole keystroke to the preview on screen, the editor's 220 ms pause included, is at most 320 ms
// (median) at a load of at most 1 per usable processor and 400 ms at 1.5, of which the render asked to
// answered at most 70 ms at a load of at most 1. The rest of a keystroke, from the answer to the drawn
// preview, happens in the window: the documents end-to-end test measures it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <kestrune_core/json.hpp>
#include <kestrune_core_testing/temp_dir.hpp>
#include <kestrune_desktop_lib/commands/app.hpp>
#include <kestrune_desktop_lib/commands/letter_cmds.hpp>
#include <kestrune_desktop_lib/commands/resume_cmds.hpp>
#include <kestrune_docs/preview_way.hpp>
#include <kestrune_docs/render.hpp>

#include "../libs/docs/src/pdf_engine.hpp"
#include "../libs/docs/tests/samples.hpp"
#include "statistics.hpp"

using namespace kestrune_docs;
using kestrune_bench::load_average;
using kestrune_bench::median;
using kestrune_bench::spread;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int warm_up_runs = 2;
constexpr int measured_runs = 11;
constexpr double aim_ms = 300;
constexpr double aim_ratio = 1.15;
// The editor renders after a pause of this long.
constexpr auto editor_pause = std::chrono::milliseconds { 220 };

// The times of one path and the machine's load as each was taken.
struct Times {
    std::vector<double> ms;
    std::vector<double> loads;

    std::string text() const
    {
        if (ms.empty())
            return "failed";
        auto const time = spread(ms);
        auto const load = spread(loads);
        return fmt::format("{:6.1f} / {:6.1f} / {:6.1f} ms (load {:.1f}-{:.1f})", time.min, time.median,
            time.max, load.min, load.max);
    }
};

// Times `run` once into `times`; false when it failed.
bool timed(Times& times, std::function<bool()> const& run)
{
    auto start = Clock::now();
    if (!run())
        return false;
    times.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    times.loads.push_back(load_average());
    return true;
}

// The strings as the null-terminated list posix_spawn takes; they stay owned by `strings`.
std::vector<char*> c_strings(std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (auto& text : strings)
        list.push_back(text.data());
    list.push_back(nullptr);
    return list;
}

// The compiler on files that already exist, as a person would run it by hand.
bool run_compiler(std::vector<std::string> arguments, std::vector<std::string> environment)
{
    auto argv = c_strings(arguments);
    auto envp = c_strings(environment);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The size of texts as a JSON array of strings: each quote and backslash is escaped.
std::size_t json_size(std::vector<std::string> const& texts)
{
    std::size_t size = 2;
    for (auto const& text : texts)
        size += text.size() + 3 + std::count(text.begin(), text.end(), '"')
            + std::count(text.begin(), text.end(), '\\');
    return size;
}

std::size_t total_size(std::vector<std::string> const& texts)
{
    return std::accumulate(texts.begin(), texts.end(), std::size_t { 0 },
        [](std::size_t sum, auto const& text) { return sum + text.size(); });
}

// The machine's load per processor, and how busy the processors this process may use were, between
// two points of a run.
struct Busy {
    kestrune_docs::render::ProcessorTimes start;
    std::vector<double> loads;

    static std::optional<kestrune_docs::render::ProcessorTimes> now()
    {
        auto const source = render::system_processors();
        auto const text = source->stat();
        auto const usable = source->usable();
        return text ? render::processor_times(*text, usable) : std::nullopt;
    }
    void sample() { loads.push_back(load_average() / std::thread::hardware_concurrency()); }
    std::string text() const
    {
        auto const end = now();
        auto const share = end ? render::busy_share(start, *end) : std::nullopt;
        auto const load = loads.empty() ? kestrune_bench::Spread { -1, -1, -1 } : spread(loads);
        return fmt::format("load per processor {:.2f}-{:.2f}, usable processors busy {}", load.min, load.max,
            share ? fmt::format("{:.0f}%", *share * 100) : std::string { "unknown" });
    }
};

// A compiler watching the files of one document in a folder of its own, for the time it reports for
// each layout after an edit: its own incremental layout, without its wait after a change.
class IncrementalCompiler {
public:
    IncrementalCompiler(fs::path const& binary, fs::path const& font_dir, fs::path folder,
        std::string_view markup, std::string_view data)
        : m_folder(std::move(folder))
    {
        fs::create_directories(m_folder / "home" / "fonts");
        std::ofstream(m_folder / "main.typ") << markup;
        std::ofstream(m_folder / "data.json") << data;
        std::ofstream(m_folder / "home" / "fonts.conf")
            << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (m_folder / "home" / "fonts").string()
            << "</dir></fontconfig>\n";
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> arguments = { binary.string(), "watch", "--root", m_folder.string(),
            "--font-path", font_dir.string(), "--diagnostic-format", "short", "--format", "pdf",
            (m_folder / "main.typ").string(), (m_folder / "out.pdf").string() };
        std::vector<std::string> environment = { "HOME=" + (m_folder / "home").string(),
            "FONTCONFIG_FILE=" + (m_folder / "home/fonts.conf").string() };
        auto argv = c_strings(arguments);
        auto envp = c_strings(environment);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        m_output = pipe[0];
        // The first layout is from scratch.
        next_layout_ms();
    }
    ~IncrementalCompiler()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            ::close(m_output);
    }
    IncrementalCompiler(IncrementalCompiler const&) = delete;
    IncrementalCompiler& operator=(IncrementalCompiler const&) = delete;

    // Writes the next data file and answers the time of the layout it reports for it.
    std::optional<double> lay_out(std::string_view data)
    {
        std::ofstream(m_folder / "data.json", std::ios::trunc) << data;
        return next_layout_ms();
    }

private:
    // The time in its next report, "[hh:mm:ss] compiled successfully in 4.80ms" (or µs, or s).
    std::optional<double> next_layout_ms()
    {
        auto const until = Clock::now() + std::chrono::seconds(20);
        while (m_output >= 0 && Clock::now() < until) {
            for (auto end = m_text.find('\n'); end != std::string::npos; end = m_text.find('\n')) {
                auto const line = m_text.substr(0, end);
                m_text.erase(0, end + 1);
                auto const at = line.find("] compiled successfully in ");
                if (at == std::string::npos)
                    continue;
                auto const figure = line.substr(at + 27);
                double value = std::atof(figure.c_str());
                if (figure.find("µs") != std::string::npos)
                    value /= 1000;
                else if (figure.find("ms") == std::string::npos && figure.find('s') != std::string::npos)
                    value *= 1000;
                return value;
            }
            pollfd ready { m_output, POLLIN, 0 };
            if (::poll(&ready, 1, 1000) <= 0)
                continue;
            char buffer[4096];
            auto const read = ::read(m_output, buffer, sizeof buffer);
            if (read <= 0)
                return std::nullopt;
            m_text.append(buffer, static_cast<std::size_t>(read));
        }
        return std::nullopt;
    }

    fs::path m_folder;
    pid_t m_pid = 0;
    int m_output = -1;
    std::string m_text;
};

std::string range_text(std::vector<double> const& values)
{
    if (values.empty())
        return "   failed       ";
    auto const figures = spread(values);
    return fmt::format("{:5.1f}/{:5.1f}/{:5.1f}", figures.min, figures.median, figures.max);
}

// One document as an editor shows it: which document, its look and its paper.
struct Shown {
    bool letter;
    render::Template look;
    bool us_letter;

    std::string name() const
    {
        return fmt::format("{} {} {}", letter ? "letter" : "resume",
            look == render::Template::Modern ? "Modern" : "Clean ", us_letter ? "US Letter" : "A4       ");
    }
};

// The keystroke's way for each document through the editors' render commands, each run after the
// editor's pause and one character longer than the last.
void keystrokes()
{
    using namespace kestrune_desktop_lib;
    kestrune_core_testing::TempDir const folder("kestrune-bench-keystroke");
    auto const& scratch = folder.path();
    auto db = kestrune_core::db::Db::open(scratch / "store.db");
    if (!db) {
        fmt::print("opening the store failed: {}\n", db.error().message);
        return;
    }
    AppState state { std::move(*db), kestrune_sources::http::Http { std::chrono::seconds(1) },
        kestrune_ai::Llm { std::chrono::seconds(5) } };
    kestrune_core::models::JobDraft posting;
    posting.url = "https://boards.greenhouse.io/acme/jobs/1";
    posting.source = "greenhouse";
    posting.company = "Acme AS";
    posting.title = "Lead engineer";
    posting.location = "Oslo";
    posting.description = "We build reliable distributed systems and need someone to lead the platform team.";
    auto const stored = state.db.upsert_jobs({ posting });
    auto const job = state.db.find_job(posting);
    if (!stored || !job || !*job) {
        fmt::print("storing the posting failed\n");
        return;
    }
    auto const options = render::built_in_options();
    std::vector<Shown> shown;
    for (bool letter : { false, true })
        for (auto look : { render::Template::Clean, render::Template::Modern })
            for (bool us_letter : { false, true })
                shown.push_back({ letter, look, us_letter });

    fmt::print(
        "a keystroke to the answer, min/median/max ms of {} edits each, on {} usable processors of {}; "
        "the editor's pause, the render command asked to answered and, of it, its answer written as "
        "JSON; beside it the compiler's own incremental layout of the same edit (the answer to the "
        "drawn preview happens in the window: the documents end-to-end test measures it)\n",
        measured_runs, render::system_processors()->usable().size(), std::thread::hardware_concurrency());
    int next_folder = 0;
    for (auto const& document : shown) {
        auto resume = testing::two_page_resume();
        auto letter = testing::rich_letter();
        resume.paper = letter.paper = document.us_letter ? "us-letter" : "a4";
        auto data = [&] { return document.letter ? letter.to_json_text() : resume.to_json_text(); };
        IncrementalCompiler incremental { options.binary, options.font_dir,
            scratch / fmt::format("incremental-{}", next_folder++),
            document.letter ? render::letter_template(document.look) : render::resume_template(document.look),
            data() };
        std::vector<double> pauses, answered, written, layouts;
        std::size_t answer_bytes = 0;
        std::size_t pages = 0;
        Busy busy { Busy::now().value_or(render::ProcessorTimes {}), {} };
        for (int run = 0; run < warm_up_runs + measured_runs; ++run) {
            bool const measured = run >= warm_up_runs;
            resume.headline += "x";
            letter.opening += "x";
            auto const typed = Clock::now();
            std::this_thread::sleep_for(editor_pause);
            auto const asked = Clock::now();
            std::string answer;
            if (document.letter) {
                auto rendered = letter_cmds::letter_render(state, **job, letter, document.look);
                auto const done = Clock::now();
                if (!rendered) {
                    fmt::print("letter_render failed: {}\n", rendered.error().message);
                    return;
                }
                pages = rendered->pages.size();
                answer = kestrune_core::json::dump(kestrune_core::json::write(*rendered));
                written.push_back(std::chrono::duration<double, std::milli>(Clock::now() - done).count());
            } else {
                auto rendered = resume_cmds::resume_render(state, resume, document.look);
                auto const done = Clock::now();
                if (!rendered) {
                    fmt::print("resume_render failed: {}\n", rendered.error().message);
                    return;
                }
                pages = rendered->pages.size();
                answer = kestrune_core::json::dump(kestrune_core::json::write(*rendered));
                written.push_back(std::chrono::duration<double, std::milli>(Clock::now() - done).count());
            }
            auto const answered_at = Clock::now();
            answer_bytes = answer.size();
            auto const layout = incremental.lay_out(data());
            if (!measured) {
                written.pop_back();
                continue;
            }
            pauses.push_back(std::chrono::duration<double, std::milli>(asked - typed).count());
            answered.push_back(std::chrono::duration<double, std::milli>(answered_at - asked).count());
            if (layout)
                layouts.push_back(*layout);
            busy.sample();
        }
        auto const& preview = document.letter ? state.letter_preview : state.resume_preview;
        fmt::print("  {} ({} page{}, answer {} KB)\n", document.name(), pages, pages == 1 ? "" : "s",
            answer_bytes / 1024);
        fmt::print("    pause {}  asked to answered {} (written as JSON {})  incremental layout {}\n",
            range_text(pauses), range_text(answered), range_text(written), range_text(layouts));
        if (!pauses.empty() && !answered.empty())
            fmt::print("    pause and answer {:.0f} ms median (aim for the whole keystroke, the drawing "
                       "included: <= 320 ms); asked to answered aim <= 70 ms; {}\n",
                median(pauses) + median(answered), busy.text());
        fmt::print("    way: {}\n", preview.last_way().reason);
    }
}

// Where a render's time goes once its PDF is laid out: each changed page drawn by the preview's drawer
// as a PNG image and an SVG page (one page, as an edit of the first page changes, and both), then the
// SVG pages written as the JSON text of the answer.
void after_the_layout(std::string const& pdf)
{
    auto drawer = kestrune_docs::pdf_engine::drawer();
    if (!drawer) {
        fmt::print("the drawer did not load: {}\n", drawer.error().message);
        return;
    }
    auto pages = [](std::vector<int> chosen) { return [chosen](int) { return chosen; }; };
    std::vector<double> one, both, written;
    for (int run = 0; run < warm_up_runs + measured_runs; ++run) {
        auto start = Clock::now();
        auto first = (*drawer)->draw(pdf, 96, pages({ 0 }));
        auto const one_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        start = Clock::now();
        auto all = (*drawer)->draw(pdf, 96, pages({ 0, 1 }));
        auto const both_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!first || !all || all->drawn.size() != 2) {
            fmt::print("drawing the pages failed\n");
            return;
        }
        std::vector<std::string> svg_pages;
        for (auto& page : all->drawn)
            svg_pages.push_back(std::move(page.svg));
        start = Clock::now();
        auto const text = kestrune_core::json::dump(kestrune_core::json::Json(svg_pages));
        auto const written_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (run >= warm_up_runs && !text.empty()) {
            one.push_back(one_ms);
            both.push_back(both_ms);
            written.push_back(written_ms);
        }
    }
    fmt::print(
        "after the layout, min/median/max ms of {}, {}:\n", measured_runs, kestrune_bench::load_text());
    fmt::print("  drawing the first page (image and SVG page) {}   both pages {}\n", range_text(one),
        range_text(both));
    fmt::print("  both SVG pages written as JSON text          {}\n", range_text(written));
}

} // namespace

int main()
{
    auto const doc = testing::two_page_resume();
    auto pages = render::compile(doc, render::Template::Clean, render::Format::Svg);
    if (!pages) {
        fmt::print("render failed: {}\n", pages.error().message);
        return 1;
    }

    auto const options = render::built_in_options();
    kestrune_core_testing::TempDir const scratch("kestrune-bench-render");
    auto const& directory = scratch.path();
    fs::create_directories(directory / "home" / "fonts");
    std::ofstream(directory / "main.typ") << render::resume_template(render::Template::Clean);
    std::ofstream(directory / "data.json") << doc.to_json_text();
    std::ofstream(directory / "home" / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<fontconfig><dir>" << (directory / "home" / "fonts").string()
        << "</dir></fontconfig>\n";
    std::vector<std::string> const environment = { "HOME=" + (directory / "home").string(),
        "FONTCONFIG_FILE=" + (directory / "home/fonts.conf").string() };
    auto bare = [&](char const* format, fs::path const& output) {
        return [&, format, output] {
            return run_compiler({ options.binary.string(), "compile", "--root", directory.string(),
                                    "--font-path", options.font_dir.string(), "--diagnostic-format", "short",
                                    "--format", format, (directory / "main.typ").string(), output.string() },
                environment);
        };
    };

    // Each turn, after the editor's pause: the bare compiler, then the paths compared with it.
    auto ahead_options = options;
    ahead_options.warm = render::WarmCompilers::started_ahead;
    auto watching_options = options;
    watching_options.warm = render::WarmCompilers::watching;
    render::LivePreview ahead { ahead_options };
    render::LivePreview watching { watching_options };
    render::LivePreview chosen { options };
    render::Output shown;
    auto edited = doc;
    auto cold = [&](render::Format format) {
        return [&, format] {
            auto output = render::compile(edited, render::Template::Clean, format);
            return output
                && (format == render::Format::Pdf ? !output->pdf.empty() : output->svg_pages.size() == 2);
        };
    };
    auto live_render = [&](render::LivePreview const& live) {
        return [&] {
            auto output = render::preview(edited, render::Template::Clean, live);
            if (!output || output->page_images.size() != 2 || output->svg_pages.size() != 2)
                return false;
            shown = std::move(*output);
            return true;
        };
    };
    // The bare compiler lays out the document the paths are given, so each pair lays out the same text.
    auto bare_edited = [&](char const* format, fs::path const& output) {
        auto run = bare(format, output);
        return [&, run] {
            std::ofstream(directory / "data.json", std::ios::trunc) << edited.to_json_text();
            return run();
        };
    };
    struct Pair {
        char const* name;
        std::function<bool()> bare;
        std::function<bool()> path;
        Times bare_times {};
        Times path_times {};
        std::vector<double> ratios {};
    };
    std::vector<Pair> pairs;
    pairs.push_back({ "render::compile, PDF, cold", bare_edited("pdf", directory / "out.pdf"),
        cold(render::Format::Pdf) });
    pairs.push_back({ "render::compile, SVG, cold", bare_edited("svg", directory / "page-{n}.svg"),
        cold(render::Format::Svg) });
    pairs.push_back(
        { "live preview, started ahead", bare_edited("pdf", directory / "out.pdf"), live_render(ahead) });
    pairs.push_back(
        { "live preview, watching", bare_edited("pdf", directory / "out.pdf"), live_render(watching) });
    pairs.push_back(
        { "live preview, chosen", bare_edited("pdf", directory / "out.pdf"), live_render(chosen) });
    for (int i = 0; i < warm_up_runs + measured_runs; ++i) {
        edited.headline += "x";
        for (auto& pair : pairs) {
            std::this_thread::sleep_for(editor_pause);
            bool const measured = i >= warm_up_runs;
            if (measured ? !timed(pair.bare_times, pair.bare) : !pair.bare())
                fmt::print("a bare compile failed\n");
            std::this_thread::sleep_for(editor_pause);
            if (measured ? !timed(pair.path_times, pair.path) : !pair.path())
                fmt::print("a render failed ({})\n", pair.name);
            if (measured && pair.bare_times.ms.size() == pair.path_times.ms.size()
                && !pair.path_times.ms.empty())
                pair.ratios.push_back(pair.path_times.ms.back() / pair.bare_times.ms.back());
        }
    }
    fs::remove_all(directory);

    cpu_set_t usable;
    CPU_ZERO(&usable);
    int const processors = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 0;
    fmt::print("render a two-page resume (Clean, {} pages), min / median / max of {} pairs, {} usable "
               "processors of {}\n",
        pages->svg_pages.size(), measured_runs, processors, std::thread::hardware_concurrency());
    for (auto& pair : pairs) {
        auto const ratio = pair.ratios.empty() ? kestrune_bench::Spread { 0, 0, 0 } : spread(pair.ratios);
        bool const live = std::string_view { pair.name }.starts_with("live");
        fmt::print("  {:<28} {}\n", pair.name, pair.path_times.text());
        fmt::print("    beside the bare compiler: {}  ratio per pair {:.2f} ({:.2f}-{:.2f}){}\n",
            pair.bare_times.text(), ratio.median, ratio.min, ratio.max,
            live ? "" : fmt::format("; aim median < {:.0f} ms, ratio < {:.2f}", aim_ms, aim_ratio));
    }
    fmt::print("    the way the preview chose: {}\n", chosen.last_way().reason);
    fmt::print("page forms of the live preview, both pages:\n");
    fmt::print("  SVG pages:   {:>8} bytes, {:>8} as JSON text (in the answer)\n",
        total_size(shown.svg_pages), json_size(shown.svg_pages));
    // The images go to the page as bytes, each from an address of its own beside the answer.
    fmt::print("  PNG images:  {:>8} bytes ({} images, served by the window, not in the answer)\n",
        total_size(shown.page_images), shown.page_images.size());
    if (auto laid_out = render::compile(doc, render::Template::Clean, render::Format::Pdf))
        after_the_layout(laid_out->pdf);
    keystrokes();
    return 0;
}
