// How long rendering a two-page resume takes, each path timed in turns with the one it is compared with,
// pair by pair, so both meet the same machine: the bare compiler run by hand on the same files with the
// same arguments and environment against the cold render (a compiler started for the layout, as export
// runs it) of the same format, so the difference is what the renderer adds; and the live preview as the
// editors use it (one PDF laid out by a compiler kept warm, each changed page drawn from it as a PNG
// image and an SVG page) against the bare compiler laying out the same PDF, each after a pause like the
// editor's and each of a document one character longer, as typing makes them.
//
// Aims: a cold median under 300 ms and under 1.15 times the bare compiler's. The live preview serves
// the editors' aim for a whole keystroke to the preview on screen, the editor's 220 ms pause included,
// of at most 450 ms (median) at a load of at most 1 per usable processor and 600 ms at 1.5.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <kestrune_core_testing/temp_dir.hpp>
#include <kestrune_docs/render.hpp>

#include "../libs/docs/tests/samples.hpp"
#include "statistics.hpp"

using namespace kestrune_docs;
using kestrune_bench::load_average;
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

// The compiler on files that already exist, as a person would run it by hand.
bool run_compiler(std::vector<std::string> arguments, std::vector<std::string> environment)
{
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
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
    fmt::print(
        "    the editors' aim: keystroke to preview on screen <= 450 ms median at load <= 1 per usable "
        "processor, <= 600 ms at 1.5, of which {} ms is the pause\n",
        editor_pause.count());
    fmt::print("page forms of the live preview, both pages:\n");
    fmt::print("  SVG pages:   {:>8} bytes, {:>8} as JSON text (in the answer)\n",
        total_size(shown.svg_pages), json_size(shown.svg_pages));
    // The images go to the page as bytes, each from an address of its own beside the answer.
    fmt::print("  PNG images:  {:>8} bytes ({} images, served by the window, not in the answer)\n",
        total_size(shown.page_images), shown.page_images.size());
    return 0;
}
