// The live preview: an editor's renders through compilers kept warm between keystrokes, either started
// ahead and blocked on their markup or watching their files, with a newer render stopping the one in
// flight and each page drawn as an image from a PDF. A render answers the pages a cold layout of the
// same markup and data answers.

#include <kestrune_docs/render.hpp>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "compiler_process.hpp"
#include "pdf_engine.hpp"
#include "pdf_pages.hpp"

namespace kestrune_docs::render {

namespace fs = std::filesystem;
using kestrune_core::fail;
using namespace compiler;

namespace {

// The resolution of the page images: an A4 page is 794 pixels wide, a little more than the preview at
// its widest (720 pixels) on a screen of one pixel per point. Each image costs the time to draw and
// compress it, which grows with its pixels.
constexpr double image_ppi = 96;

// A primed compiler: one started ahead in a sandbox of its own, blocked on reading its markup from the
// pipe "main.typ" until a render hands it over.
struct PrimedCompiler {
    WorkDirectory work;
    Format format;
    Process process;

    // True when the compiler has already ended: it died while it waited, or was stopped.
    bool ended() { return process.ended(); }
};

Result<std::unique_ptr<PrimedCompiler>> start_primed(TypstOptions const& options, Format format)
{
    auto work = TRY(prepare_sandbox(options.temp_root));
    auto const markup = work.path() / "main.typ";
    if (::mkfifo(markup.c_str(), 0600) != 0)
        return fail(fmt::format("couldn't create {}: {}", markup.string(), system_message(errno)));
    // Held open for reading as well, so the compiler's open never waits for a writer, and so that, should
    // this program end first, the compiler reads an empty markup, lays out an empty page and ends too.
    FileDescriptor feed { ::open(markup.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC) };
    if (!feed.valid())
        return fail(fmt::format("couldn't open {}: {}", markup.string(), system_message(errno)));
    auto process = TRY(launch(
        compiler_arguments(options, work.path(), format), compiler_environment(work.path()), work.path()));
    process.feed = std::move(feed);
    return std::make_unique<PrimedCompiler>(PrimedCompiler { std::move(work), format, std::move(process) });
}

// Raised by a newer render to stop the one in flight.
class Cancel {
public:
    static Result<std::shared_ptr<Cancel>> create()
    {
        FileDescriptor event { ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) };
        if (!event.valid())
            return fail(fmt::format("couldn't start the render: {}", system_message(errno)));
        return std::make_shared<Cancel>(std::move(event));
    }
    explicit Cancel(FileDescriptor event)
        : m_event(std::move(event))
    { }

    int fd() const { return m_event.get(); }
    void raise() const
    {
        std::uint64_t one = 1;
        (void)!::write(m_event.get(), &one, sizeof one);
    }

private:
    FileDescriptor m_event;
};

// The images of a preview's last render, by the print of the page each shows (`page_prints`).
struct DrawnPages {
    std::vector<std::string> prints;
    std::vector<std::string> images;
};

// Each page of the PDF drawn as a PNG image, the pages drawn side by side; a page that draws the same as
// in the last render keeps the image drawn then, since an edit mostly changes one page. None at all when
// the PDF cannot be read or drawn, or does not have `expected` pages (any number for none).
DrawnPages page_images(std::string const& pdf, std::size_t expected, DrawnPages const& last)
{
    auto engine = pdf_engine::engine();
    if (!engine)
        return {};
    auto document = (*engine)->open(pdf);
    if (!document || document->locked() || document->pages() <= 0)
        return {};
    auto const count = static_cast<std::size_t>(document->pages());
    if (expected != 0 && expected != count)
        return {};
    auto prints = page_prints(pdf).value_or(std::vector<std::string> {});
    if (prints.size() != count)
        prints.clear();
    std::vector<std::optional<std::string>> images(count);
    std::vector<std::size_t> to_draw;
    for (std::size_t index = 0; index < count; ++index) {
        if (index < prints.size() && index < last.prints.size() && index < last.images.size()
            && last.prints[index] == prints[index])
            images[index] = last.images[index];
        else
            to_draw.push_back(index);
    }
    auto draw = [&](std::size_t index) {
        images[index] = document->page_image(static_cast<int>(index), image_ppi);
    };
    std::vector<std::thread> helpers;
    for (std::size_t k = 1; k < to_draw.size(); ++k)
        helpers.emplace_back(draw, to_draw[k]);
    if (!to_draw.empty())
        draw(to_draw.front());
    for (auto& helper : helpers)
        helper.join();
    DrawnPages drawn { std::move(prints), {} };
    for (auto& image : images) {
        if (!image)
            return {};
        drawn.images.push_back(std::move(*image));
    }
    return drawn;
}

// A compiler in watch mode in a sandbox of its own: it lays out its markup and data once as it starts,
// then again each time either file changes, waiting about a tenth of a second after a change first.
struct Watcher {
    WorkDirectory work;
    Format format;
    Process process;
    // The markup its "main.typ" holds.
    std::string markup;

    bool ended() { return process.ended(); }
};

Result<std::unique_ptr<Watcher>> start_watcher(
    TypstOptions const& options, Format format, std::string_view markup, std::string_view data)
{
    auto work = TRY(prepare_sandbox(options.temp_root));
    TRY(write_file(work.path() / "main.typ", markup));
    TRY(write_file(work.path() / "data.json", data));
    auto arguments = compiler_arguments(options, work.path(), format);
    arguments[1] = "watch";
    auto process = TRY(launch(arguments, compiler_environment(work.path()), work.path()));
    process.watching = true;
    return std::make_unique<Watcher>(
        Watcher { std::move(work), format, std::move(process), std::string { markup } });
}

// Hands a watching compiler its next markup and data. The pages of its last compile go first, so a
// document that lost pages leaves none behind.
Result<void> write_watched_files(Watcher& watcher, std::string_view markup, std::string_view data)
{
    watcher.process.finished.diagnostics.clear();
    if (watcher.format == Format::Svg) {
        std::error_code error;
        for (auto const& entry : fs::directory_iterator(watcher.work.path(), error)) {
            if (page_number(entry.path().filename().string()))
                fs::remove(entry.path(), error);
        }
    }
    if (markup != watcher.markup) {
        TRY(write_file(watcher.work.path() / "main.typ", markup, true));
        watcher.markup = markup;
    }
    return write_file(watcher.work.path() / "data.json", data, true);
}

// The two kinds of compiler a live preview keeps warm. A compiler started ahead pays for the whole
// layout of each render, but nothing else; a watching compiler lays out only what changed, but always
// waits a tenth of a second before it starts. On a busy machine the layout takes several times as long
// and the watching compiler is the sooner.
enum class CompilerKind { started_ahead, watching };

// From this load per processor this process may use on, the watching compilers are used. The load is
// the machine's, but the layouts share only the processors the process may run on: a program pinned to
// four of eight processors meets their queue, not the machine's. Measured with a two-page resume, the
// compilers started ahead answer sooner while the processors have time to spare (128 against 161 ms on
// eight); once every processor is busy each layout from scratch waits for its share, and the watching
// compilers, which lay out only what changed, answer sooner (387 against 803 ms at a load of 23).
constexpr double watching_load_per_core = 1.0;

// The processors this process may run on, which is what its compilers share: the affinity it was
// started with (a container's or a caller's limit), else every processor of the machine.
double usable_processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1u, std::thread::hardware_concurrency());
}

CompilerKind compiler_kind_for(WarmCompilers warm)
{
    if (warm == WarmCompilers::started_ahead)
        return CompilerKind::started_ahead;
    if (warm == WarmCompilers::watching)
        return CompilerKind::watching;
    double load = 0;
    return ::getloadavg(&load, 1) == 1 && load >= usable_processors() * watching_load_per_core
        ? CompilerKind::watching
        : CompilerKind::started_ahead;
}

// A render's layouts: the SVG pages when they were asked for, and the PDF its images are drawn from, when
// there is one.
struct LaidOut {
    Output pages;
    std::optional<std::string> pdf;
};

} // namespace

struct LivePreview::State {
    explicit State(TypstOptions typst)
        : options(std::move(typst))
    { }

    TypstOptions options;
    std::mutex mutex;
    std::condition_variable changed;
    // Between renders the compilers of one kind wait: the pages' and the images'.
    std::unique_ptr<PrimedCompiler> primed_svg;
    std::unique_ptr<PrimedCompiler> primed_pdf;
    std::unique_ptr<Watcher> watching_svg;
    std::unique_ptr<Watcher> watching_pdf;
    // The render in flight, which a newer one stops.
    std::shared_ptr<Cancel> running;
    // The pages and images the last render answered; their own lock, since drawing takes a while.
    std::mutex drawn_mutex;
    DrawnPages drawn;
    // Whether the last render laid out the SVG pages, so that the compilers of the next one are those
    // it will most likely need.
    bool with_svg = true;
    Clock::time_point last_render = Clock::now();
    bool ending = false;
    // The preview's own thread, which starts its compilers and stops them when the editor is idle. A
    // compiler is killed when the thread that started it ends, so the compilers live exactly as long
    // as this thread: until the preview ends, or the program, however it ends.
    std::thread keeper;
    std::deque<std::function<void()>> jobs;

    bool holding() const { return primed_svg || primed_pdf || watching_svg || watching_pdf; }

    void keep_compilers()
    {
        std::unique_lock lock(mutex);
        while (!ending) {
            if (!jobs.empty()) {
                auto job = std::move(jobs.front());
                jobs.pop_front();
                lock.unlock();
                job();
                lock.lock();
                continue;
            }
            if (!holding()) {
                changed.wait(lock);
                continue;
            }
            auto const until = last_render + options.idle_limit;
            if (Clock::now() < until) {
                changed.wait_until(lock, until);
                continue;
            }
            auto stopped = take_all();
            lock.unlock();
            stopped = {};
            lock.lock();
        }
        // A render still waiting for a job learns that the preview has ended.
        auto dropped = std::move(jobs);
        lock.unlock();
        dropped.clear();
    }

    struct Compilers {
        std::unique_ptr<PrimedCompiler> primed_svg;
        std::unique_ptr<PrimedCompiler> primed_pdf;
        std::unique_ptr<Watcher> watching_svg;
        std::unique_ptr<Watcher> watching_pdf;
    };

    // Every waiting compiler, to be stopped outside the lock (the lock is held).
    Compilers take_all()
    {
        return { std::move(primed_svg), std::move(primed_pdf), std::move(watching_svg),
            std::move(watching_pdf) };
    }

    // Runs `job` on the preview's thread (starting it first) and answers its result (the lock is not
    // held).
    template<class T> Result<T> on_keeper(std::function<Result<T>()> job)
    {
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto result = promise->get_future();
        {
            std::lock_guard lock(mutex);
            if (ending)
                return fail("the live preview has ended");
            if (!keeper.joinable())
                keeper = std::thread([this] { keep_compilers(); });
            jobs.push_back([promise, job = std::move(job)] { promise->set_value(job()); });
        }
        changed.notify_all();
        try {
            return result.get();
        } catch (std::future_error const&) {
            return fail("the live preview has ended");
        }
    }

    // A primed compiler started on the preview's thread for the render that needs it now.
    Result<std::unique_ptr<PrimedCompiler>> start_primed_on_keeper(Format format)
    {
        return on_keeper<std::unique_ptr<PrimedCompiler>>(
            [this, format] { return start_primed(options, format); });
    }

    // Starts the primed compilers for the next render, unless the preview has ended or another render
    // has started them already; the render does not wait for it.
    void prepare_next()
    {
        std::lock_guard lock(mutex);
        if (ending || !keeper.joinable())
            return;
        jobs.push_back([this, svg_too = with_svg] {
            auto svg = svg_too ? start_primed(options, Format::Svg) : std::unique_ptr<PrimedCompiler> {};
            auto pdf = start_primed(options, Format::Pdf);
            std::unique_lock lock(mutex);
            if (!ending && svg && !primed_svg)
                primed_svg = std::move(*svg);
            if (!ending && pdf && !primed_pdf)
                primed_pdf = std::move(*pdf);
            lock.unlock();
            changed.notify_all();
            // Compilers nobody took are stopped here, outside the lock.
        });
        changed.notify_all();
    }

    // Keeps the watching compilers for the next render.
    void keep(std::unique_ptr<Watcher> svg, std::unique_ptr<Watcher> pdf)
    {
        std::unique_lock lock(mutex);
        if (!ending && svg && !watching_svg)
            watching_svg = std::move(svg);
        if (!ending && pdf && !watching_pdf)
            watching_pdf = std::move(pdf);
        lock.unlock();
        changed.notify_all();
    }

    Result<LaidOut> lay_out_ahead(std::unique_ptr<PrimedCompiler> svg, std::unique_ptr<PrimedCompiler> pdf,
        bool with_svg, std::string_view markup, std::string_view data, Cancel const& cancel);
    Result<LaidOut> lay_out_watching(std::unique_ptr<Watcher> svg, std::unique_ptr<Watcher> pdf,
        bool with_svg, std::string_view markup, std::string_view data, Cancel const& cancel);
};

// With the SVG pages, their layout is the render's answer and the PDF beside it only ever an addition:
// whatever keeps the images from being made leaves the pages alone. Without them, the PDF is the render's
// one layout, and what keeps it from being made is the render's error.
Result<LaidOut> LivePreview::State::lay_out_ahead(std::unique_ptr<PrimedCompiler> svg,
    std::unique_ptr<PrimedCompiler> pdf, bool with_svg, std::string_view markup, std::string_view data,
    Cancel const& cancel)
{
    // A compiler that died while it waited is replaced by a fresh one, as is a missing one.
    if (!with_svg)
        svg.reset();
    else if (!svg || svg->ended())
        svg = TRY(start_primed_on_keeper(Format::Svg));
    if (!pdf || pdf->ended()) {
        auto fresh = start_primed_on_keeper(Format::Pdf);
        if (!fresh && !with_svg)
            return tl::unexpected(std::move(fresh).error());
        pdf = fresh ? std::move(*fresh) : nullptr;
    }
    std::vector<Process*> processes;
    if (svg) {
        TRY(write_file(svg->work.path() / "data.json", data));
        svg->process.unfed = markup;
        processes.push_back(&svg->process);
    }
    if (pdf) {
        auto written = write_file(pdf->work.path() / "data.json", data);
        if (!written && !with_svg)
            return tl::unexpected(std::move(written).error());
        if (written) {
            pdf->process.unfed = markup;
            processes.push_back(&pdf->process);
        } else {
            pdf.reset();
        }
    }
    TRY(wait_all(processes, Clock::now() + options.timeout, options.timeout, cancel.fd()));

    LaidOut laid;
    if (svg) {
        svg->process.finished.status = *svg->process.status;
        laid.pages = TRY(collect(svg->process.finished, svg->work.path(), Format::Svg));
    }
    if (pdf) {
        pdf->process.finished.status = *pdf->process.status;
        auto output = collect(pdf->process.finished, pdf->work.path(), Format::Pdf);
        if (!output && !with_svg)
            return tl::unexpected(std::move(output).error());
        if (output)
            laid.pdf = std::move(output->pdf);
    }
    return laid;
}

Result<LaidOut> LivePreview::State::lay_out_watching(std::unique_ptr<Watcher> svg,
    std::unique_ptr<Watcher> pdf, bool with_svg, std::string_view markup, std::string_view data,
    Cancel const& cancel)
{
    // A watching compiler that ended, or none yet, is replaced by one that lays out this render first.
    auto watcher = [&](Format format) {
        return on_keeper<std::unique_ptr<Watcher>>(
            [&, format] { return start_watcher(options, format, markup, data); });
    };
    if (!with_svg)
        svg.reset();
    else if (!svg || svg->ended())
        svg = TRY(watcher(Format::Svg));
    else
        TRY(write_watched_files(*svg, markup, data));
    if (!pdf || pdf->ended()) {
        auto fresh = watcher(Format::Pdf);
        if (!fresh && !with_svg)
            return tl::unexpected(std::move(fresh).error());
        pdf = fresh ? std::move(*fresh) : nullptr;
    } else if (auto given = write_watched_files(*pdf, markup, data); !given) {
        if (!with_svg)
            return tl::unexpected(std::move(given).error());
        pdf.reset();
    }
    std::vector<Process*> processes;
    if (svg)
        processes.push_back(&svg->process);
    if (pdf)
        processes.push_back(&pdf->process);
    // A watching compiler that runs past the deadline or is overtaken is stopped with the render.
    TRY(wait_all(processes, Clock::now() + options.timeout, options.timeout, cancel.fd()));

    auto reported = [](Watcher const& watcher) {
        return !watcher.process.status
            && compile_report(watcher.process.finished.diagnostics) == Report::succeeded;
    };
    // The compilers still running watch on for the next render.
    auto keep_running = [&] {
        keep(
            svg && !svg->ended() ? std::move(svg) : nullptr, pdf && !pdf->ended() ? std::move(pdf) : nullptr);
    };
    auto const main = with_svg ? Format::Svg : Format::Pdf;
    if (!reported(with_svg ? *svg : *pdf)) {
        // A watching compiler reports no more than that a layout failed, and one that ended mid-way
        // nothing: the answer, with the layout's exact error, comes from a cold layout.
        keep_running();
        auto cold = TRY(TypstCli { options }.compile(markup, data, main));
        if (with_svg)
            return LaidOut { std::move(cold), std::nullopt };
        return LaidOut { {}, std::move(cold.pdf) };
    }
    LaidOut laid;
    if (svg) {
        auto pages = read_output(svg->work.path(), Format::Svg);
        if (!pages) {
            keep_running();
            return tl::unexpected(std::move(pages).error());
        }
        laid.pages = std::move(*pages);
    }
    if (pdf && reported(*pdf)) {
        auto output = read_output(pdf->work.path(), Format::Pdf);
        if (!output && !with_svg) {
            keep_running();
            return tl::unexpected(std::move(output).error());
        }
        if (output)
            laid.pdf = std::move(output->pdf);
    }
    keep_running();
    return laid;
}

LivePreview::LivePreview(TypstOptions options)
    : m_state(std::make_shared<State>(std::move(options)))
{ }

LivePreview::LivePreview(LivePreview&& other) noexcept = default;

LivePreview::~LivePreview()
{
    if (!m_state)
        return;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->ending = true;
    }
    m_state->changed.notify_all();
    if (m_state->keeper.joinable())
        m_state->keeper.join();
    stop();
}

void LivePreview::stop() const
{
    std::unique_lock lock(m_state->mutex);
    auto stopped = m_state->take_all();
    if (m_state->running)
        m_state->running->raise();
    lock.unlock();
}

Result<Output> LivePreview::render(std::string_view markup, std::string_view data, Pages pages) const
{
    auto state = m_state;
    auto const& options = state->options;
    TRY(check_installed(options));
    // A compiler started ahead reads its markup until the pipe is empty and closed; an empty markup
    // would leave no sign that it has been read. It has nothing to lay out anyway.
    if (markup.empty())
        return TypstCli { options }.compile(markup, data, Format::Svg);

    // Without the PDF engine no image can be drawn, and the SVG pages are all the preview can show.
    bool const with_svg = pages == Pages::always || !pdf_engine::engine();
    auto cancel = TRY(Cancel::create());
    auto const kind = compiler_kind_for(options.warm);
    State::Compilers taken;
    State::Compilers other_kind;
    {
        std::lock_guard lock(state->mutex);
        if (state->running)
            state->running->raise();
        state->running = cancel;
        state->with_svg = with_svg;
        auto all = state->take_all();
        if (kind == CompilerKind::started_ahead) {
            taken.primed_svg = std::move(all.primed_svg);
            taken.primed_pdf = std::move(all.primed_pdf);
        } else {
            taken.watching_svg = std::move(all.watching_svg);
            taken.watching_pdf = std::move(all.watching_pdf);
        }
        other_kind = std::move(all);
    }
    // The other kind's compilers are no longer needed.
    other_kind = {};
    // The next render's compilers start once this one has drawn its images: started earlier, they
    // would take the processors from the drawing.
    struct Finish {
        State& state;
        std::shared_ptr<Cancel> const& cancel;
        CompilerKind kind;
        ~Finish()
        {
            if (kind == CompilerKind::started_ahead)
                state.prepare_next();
            {
                std::lock_guard lock(state.mutex);
                if (state.running == cancel)
                    state.running = nullptr;
                state.last_render = Clock::now();
            }
            state.changed.notify_all();
        }
    } finish { *state, cancel, kind };

    auto laid = kind == CompilerKind::started_ahead
        ? state->lay_out_ahead(
            std::move(taken.primed_svg), std::move(taken.primed_pdf), with_svg, markup, data, *cancel)
        : state->lay_out_watching(
            std::move(taken.watching_svg), std::move(taken.watching_pdf), with_svg, markup, data, *cancel);
    if (!laid)
        return tl::unexpected(std::move(laid).error());
    auto output = std::move(laid->pages);
    if (laid->pdf) {
        std::lock_guard lock(state->drawn_mutex);
        state->drawn = page_images(*laid->pdf, output.svg_pages.size(), state->drawn);
        output.page_images = state->drawn.images;
    }
    // Images that could not be made leave the preview its SVG pages, laid out after all.
    if (output.page_images.empty() && output.svg_pages.empty())
        output = TRY(TypstCli { options }.compile(markup, data, Format::Svg));
    return output;
}
} // namespace kestrune_docs::render
