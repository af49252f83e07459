// How long rendering a two-page resume takes, to PDF and to SVG pages, beside the bare compiler run on
// the same files with the same arguments and environment: the difference is what the renderer adds
// (its working directory, the data file, reading the output back, cleaning up).
//
// Aims: a median under 300 ms for each, and under 1.15 times the bare compiler's median.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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

double median_ms(std::function<bool()> const& run)
{
    for (int i = 0; i < warm_up_runs; ++i)
        run();
    std::vector<double> times;
    for (int i = 0; i < measured_runs; ++i) {
        auto start = Clock::now();
        if (!run())
            return -1;
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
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

    auto const bare_pdf = median_ms(bare("pdf", directory / "out.pdf"));
    auto const render_pdf = median_ms([&] {
        auto output = render::compile(doc, render::Template::Clean, render::Format::Pdf);
        return output && !output->pdf.empty();
    });
    auto const bare_svg = median_ms(bare("svg", directory / "page-{n}.svg"));
    auto const render_svg = median_ms([&] {
        auto output = render::compile(doc, render::Template::Clean, render::Format::Svg);
        return output && output->svg_pages.size() == 2;
    });
    fs::remove_all(directory);

    fmt::print("render a two-page resume (Clean, {} pages), median of {} runs\n", pages->svg_pages.size(),
        measured_runs);
    fmt::print("  bare compiler, PDF:   {:>7.1f} ms\n", bare_pdf);
    fmt::print("  render::compile, PDF: {:>7.1f} ms  (aim < {:.0f} ms)  ratio {:.2f}  (aim < {:.2f})\n",
        render_pdf, aim_ms, render_pdf / bare_pdf, aim_ratio);
    fmt::print("  bare compiler, SVG:   {:>7.1f} ms\n", bare_svg);
    fmt::print("  render::compile, SVG: {:>7.1f} ms  (aim < {:.0f} ms)  ratio {:.2f}  (aim < {:.2f})\n",
        render_svg, aim_ms, render_svg / bare_svg, aim_ratio);
    return 0;
}
