// The live preview's memory over a long editing session: a thousand renders of each document, a
// two-page resume and a one-page letter taking turns, each one character longer than the one before as
// typing makes them, through the render commands the editors call, with each answer written as JSON
// as the page receives it. The program's resident and anonymous memory, and what malloc has in use and
// keeps free in its heaps, is read before the first render, after the first renders of both (the PDF
// engine loaded, the compilers warm and the first pages kept), after the last, and after 30 s idle with
// the editors' compilers still waiting.
//
// Aim: 30 s after the last render the program holds at most 10 MB more than after the first renders.
//
//     bench_preview_memory [renders of each document]     (1000 when not given)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <malloc.h>

#include <fmt/format.h>

#include <kestrune_core/json.hpp>
#include <kestrune_core_testing/temp_dir.hpp>
#include <kestrune_desktop_lib/commands/app.hpp>
#include <kestrune_desktop_lib/commands/letter_cmds.hpp>
#include <kestrune_desktop_lib/commands/resume_cmds.hpp>

#include "../libs/docs/tests/samples.hpp"
#include "statistics.hpp"

using namespace kestrune_desktop_lib;
using kestrune_docs::resume::Template;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double aim_mb = 10;
constexpr auto idle = std::chrono::seconds(30);

// The process's resident memory and its anonymous part, in MB.
struct Memory {
    double resident = 0;
    double anonymous = 0;
    double in_use = 0;
    double kept_free = 0;

    static Memory now()
    {
        Memory memory;
        auto const heap = ::mallinfo2();
        memory.in_use = static_cast<double>(heap.uordblks + heap.hblkhd) / (1024 * 1024);
        memory.kept_free = static_cast<double>(heap.fordblks) / (1024 * 1024);
        std::ifstream rollup("/proc/self/smaps_rollup");
        std::string line;
        while (std::getline(rollup, line)) {
            double kilobytes = 0;
            if (std::sscanf(line.c_str(), "Rss: %lf kB", &kilobytes) == 1)
                memory.resident = kilobytes / 1024;
            else if (std::sscanf(line.c_str(), "Anonymous: %lf kB", &kilobytes) == 1)
                memory.anonymous = kilobytes / 1024;
        }
        return memory;
    }

    std::string text() const
    {
        return fmt::format("{:7.1f} MB resident, {:7.1f} MB anonymous, {:7.1f} MB in use by malloc, {:7.1f} "
                           "MB free in its heaps",
            resident, anonymous, in_use, kept_free);
    }
};

[[noreturn]] void die(std::string const& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    int const renders = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (renders < 2)
        die("at least 2 renders of each document");

    kestrune_core_testing::TempDir const folder { "kestrune-bench-preview" };
    auto db = kestrune_core::db::Db::open(folder.file());
    if (!db)
        die("opening the store failed: " + db.error().message);
    AppState state { std::move(*db), kestrune_sources::http::Http { std::chrono::seconds(1) },
        kestrune_ai::Llm { std::chrono::seconds(5) } };
    kestrune_core::models::JobDraft posting;
    posting.url = "https://boards.greenhouse.io/acme/jobs/1";
    posting.source = "greenhouse";
    posting.company = "Acme AS";
    posting.title = "Lead engineer";
    posting.location = "Oslo";
    posting.description = "We build reliable distributed systems and need someone to lead the platform team.";
    if (!state.db.upsert_jobs({ posting }))
        die("storing the posting failed");
    auto const job = state.db.find_job(posting);
    if (!job || !*job)
        die("the posting was not stored");

    auto resume = kestrune_docs::testing::two_page_resume();
    auto letter = kestrune_docs::testing::rich_letter();
    std::size_t answered_bytes = 0;
    auto render_both = [&] {
        resume.headline += "x";
        auto shown = resume_cmds::resume_render(state, resume, Template::Clean);
        if (!shown)
            die("resume_render failed: " + shown.error().message);
        answered_bytes = kestrune_core::json::dump(kestrune_core::json::write(*shown)).size();
        letter.opening += "x";
        auto written = letter_cmds::letter_render(state, **job, letter, Template::Clean);
        if (!written)
            die("letter_render failed: " + written.error().message);
        answered_bytes += kestrune_core::json::dump(kestrune_core::json::write(*written)).size();
    };

    auto const before = Memory::now();
    render_both();
    auto const started = Memory::now();
    auto const start = Clock::now();
    for (int i = 1; i < renders; ++i)
        render_both();
    auto const seconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto const ended = Memory::now();
    std::this_thread::sleep_for(idle);
    auto const rested = Memory::now();

    fmt::print(
        "live preview memory, {} renders of a two-page resume and {} of a letter taking turns ({:.0f} s, "
        "{:.0f} ms a pair; {} bytes of answers a pair), {}\n",
        renders, renders, seconds, 1000 * seconds / (renders - 1), answered_bytes,
        kestrune_bench::load_text());
    fmt::print("  before the first render     {}\n", before.text());
    fmt::print("  after the first of each     {}\n", started.text());
    fmt::print("  after the last              {}\n", ended.text());
    fmt::print("  after {} s idle             {}\n", idle.count(), rested.text());
    fmt::print("  growth after idle: {:+.1f} MB resident, {:+.1f} MB anonymous   aim: at most {:.0f} MB\n",
        rested.resident - started.resident, rested.anonymous - started.anonymous, aim_mb);
    // The first renders map the PDF engine's libraries and the fonts they read, which stay mapped from
    // their files; what the renders themselves hold is the anonymous part.
    fmt::print("  since before the first render: {:+.1f} MB resident, {:+.1f} MB anonymous, {:+.1f} MB "
               "mapped from files (the PDF engine's libraries and fonts)\n",
        rested.resident - before.resident, rested.anonymous - before.anonymous,
        (rested.resident - rested.anonymous) - (before.resident - before.anonymous));
    return 0;
}
