// How long rendering a two-page resume takes: to PDF and to SVG pages cold (a compiler started for the
// layout, as export runs it), beside the bare compiler run on the same files with the same arguments and
// environment, so the difference is what the renderer adds; and through the live preview, whose
// compilers are started ahead and which answers each page as a PNG image beside its SVG text. Cold and
// live renders alternate, each after a pause like the editor's, so both meet the same machine.
//
// Aims: a cold median under 300 ms and under 1.15 times the bare compiler's. The live preview serves
// the editors' aim for a whole keystroke to the preview on screen, the editor's 220 ms pause included,
// of at most 450 ms (median) on a quiet machine and 800 ms at a load of about 20.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <kestrune_docs/render.hpp>

#include "../libs/docs/tests/samples.hpp"

using namespace kestrune_docs;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr int warm_up_runs = 2;
constexpr int measured_runs = 15;
constexpr double aim_ms = 300;
constexpr double aim_ratio = 1.15;
// The editor renders after a pause of this long.
constexpr auto editor_pause = std::chrono::milliseconds { 220 };

struct Times {
    std::vector<double> ms;
    std::vector<double> loads;

    double median() const
    {
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
    std::string text() const
    {
        if (ms.empty())
            return "failed";
        auto sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        auto [low, high] = std::minmax_element(loads.begin(), loads.end());
        return fmt::format("{:6.1f} / {:6.1f} / {:6.1f} ms (load {:.1f}-{:.1f})", sorted.front(), median(),
            sorted.back(), *low, *high);
    }
};

double load_average()
{
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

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

Times repeated(std::function<bool()> const& run)
{
    for (int i = 0; i < warm_up_runs; ++i)
        run();
    Times times;
    for (int i = 0; i < measured_runs; ++i) {
        if (!timed(times, run))
            return {};
    }
    return times;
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
    auto const directory = fs::temp_directory_path() / fmt::format("kestrune-bench-render-{}", getpid());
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

    auto const bare_pdf = repeated(bare("pdf", directory / "out.pdf"));
    auto const render_pdf = repeated([&] {
        auto output = render::compile(doc, render::Template::Clean, render::Format::Pdf);
        return output && !output->pdf.empty();
    });
    auto const bare_svg = repeated(bare("svg", directory / "page-{n}.svg"));
    fs::remove_all(directory);

    // Cold and live renders in turns, each after the editor's pause and each of a document one
    // character longer, as typing makes them: the compilers started ahead, the watching ones, and the
    // way the program takes on this machine as it is.
    auto ahead_options = options;
    ahead_options.warm = render::WarmWay::ahead;
    auto watching_options = options;
    watching_options.warm = render::WarmWay::watching;
    render::LivePreview ahead { ahead_options };
    render::LivePreview watching { watching_options };
    render::LivePreview by_load { options };
    render::Output shown;
    auto edited = doc;
    auto cold_svg = [&] {
        auto output = render::compile(edited, render::Template::Clean, render::Format::Svg);
        return output && output->svg_pages.size() == 2;
    };
    auto live_render = [&](render::LivePreview const& live) {
        return [&] {
            auto output = render::preview(edited, render::Template::Clean, live);
            if (!output || output->svg_pages.size() != 2)
                return false;
            shown = std::move(*output);
            return true;
        };
    };
    Times render_svg;
    Times preview_ahead;
    Times preview_watching;
    Times preview_by_load;
    std::pair<Times*, std::function<bool()>> const turns[]
        = { { &render_svg, cold_svg }, { &preview_ahead, live_render(ahead) },
              { &preview_watching, live_render(watching) }, { &preview_by_load, live_render(by_load) } };
    for (int i = 0; i < warm_up_runs + measured_runs; ++i) {
        edited.headline += "x";
        for (auto const& [times, run] : turns) {
            std::this_thread::sleep_for(editor_pause);
            if (i >= warm_up_runs ? !timed(*times, run) : !run())
                fmt::print("a render failed\n");
        }
    }

    fmt::print("render a two-page resume (Clean, {} pages), min / median / max of {} runs\n",
        pages->svg_pages.size(), measured_runs);
    fmt::print("  bare compiler, PDF:         {}\n", bare_pdf.text());
    fmt::print("  render::compile, PDF:       {}  aim median < {:.0f} ms; ratio {:.2f} (aim < {:.2f})\n",
        render_pdf.text(), aim_ms, render_pdf.median() / bare_pdf.median(), aim_ratio);
    fmt::print("  bare compiler, SVG:         {}\n", bare_svg.text());
    fmt::print("  render::compile, SVG, cold: {}  aim median < {:.0f} ms; ratio {:.2f} (aim < {:.2f})\n",
        render_svg.text(), aim_ms, render_svg.median() / bare_svg.median(), aim_ratio);
    for (auto const& [name, times] : { std::pair { "started ahead", &preview_ahead },
             std::pair { "watching", &preview_watching }, std::pair { "by load", &preview_by_load } })
        fmt::print("  live preview, {:<13} {}  cold / live {:.2f}\n", std::string { name } + ":",
            times->text(), render_svg.median() / times->median());
    fmt::print(
        "    the editors' aim: keystroke to preview on screen <= 450 ms median quiet, <= 800 ms at load "
        "20, of which {} ms is the pause\n",
        editor_pause.count());
    fmt::print("page forms of the live preview, both pages:\n");
    fmt::print("  SVG pages:   {:>8} bytes, {:>8} as JSON text\n", total_size(shown.svg_pages),
        json_size(shown.svg_pages));
    // The images go to the page as bytes, each from an address of its own beside the answer.
    fmt::print("  PNG images:  {:>8} bytes ({} images, served by the window, not in the answer)\n",
        total_size(shown.page_images), shown.page_images.size());
    return 0;
}
