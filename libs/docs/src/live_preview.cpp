// The live preview: an editor's renders through a compiler kept warm between keystrokes, either started
// ahead and blocked on its markup or watching its files, with a newer render stopping the one in flight.
// Each render lays out one PDF, and each page it changed is drawn from that PDF as a PNG image and an
// SVG page. A render shows the pages a cold layout of the same markup and data lays out.

#include <kestrune_docs/render.hpp>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "compiler_process.hpp"
#include "pdf_engine.hpp"
#include "pdf_pages.hpp"

namespace kestrune_docs::render {

using kestrune_core::fail;
using namespace compiler;

namespace {

// The resolution of the page images: an A4 page is 794 pixels wide, a little more than the preview at
// its widest (720 pixels) on a screen of one pixel per point. Each image costs the time to draw and
// compress it, which grows with its pixels.
constexpr double image_ppi = 96;

// A render allocates and frees some 20 MB on several threads (the PDF, each page's pixels, its PNG and
// SVG texts, the answer), and the C library keeps what each thread frees in that thread's own arena for
// its next use; so once the editor has not rendered for this long, what the arenas hold free is handed
// back to the system. Doing so costs a millisecond or two, which a pause in typing leaves to spare.
constexpr auto memory_pause = std::chrono::seconds(1);

// A primed compiler: one started ahead in a sandbox of its own, blocked on reading its markup from the
// pipe "main.typ" until a render hands it over, to lay it out as a PDF.
struct PrimedCompiler {
    WorkDirectory work;
    Process process;

    // True when the compiler has already ended: it died while it waited, or was stopped.
    bool ended() { return process.ended(); }
};

Result<std::unique_ptr<PrimedCompiler>> start_primed(TypstOptions const& options)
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
    auto process = TRY(launch(compiler_arguments(options, work.path(), Format::Pdf),
        compiler_environment(work.path()), work.path()));
    process.feed = std::move(feed);
    return std::make_unique<PrimedCompiler>(PrimedCompiler { std::move(work), std::move(process) });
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

// What a preview's last render drew, page by page, with the print of each page (`page_prints`).
struct DrawnPages {
    std::vector<std::string> prints;
    std::vector<std::string> images;
    std::vector<std::string> svg_pages;
};

// Each page of the PDF drawn as a PNG image and an SVG page; a page that draws the same as in the
// last render keeps, byte for byte, what was drawn then, since an edit mostly changes one page. Nothing
// when the PDF engine cannot be loaded, or the PDF opened or any of its pages drawn.
std::optional<DrawnPages> draw_pages(std::string const& pdf, DrawnPages const& last)
{
    auto drawer = pdf_engine::drawer();
    if (!drawer)
        return std::nullopt;
    auto prints = page_prints(pdf).value_or(std::vector<std::string> {});
    // Whether each page is drawn afresh, as the drawer chose them.
    std::vector<bool> fresh;
    auto drawn = (*drawer)->draw(pdf, image_ppi, [&](int pages) {
        auto const count = static_cast<std::size_t>(std::max(pages, 0));
        if (prints.size() != count)
            prints.clear();
        std::vector<int> changed;
        for (std::size_t index = 0; index < count; ++index) {
            fresh.push_back(!(
                index < prints.size() && index < last.prints.size() && last.prints[index] == prints[index]));
            if (fresh.back())
                changed.push_back(static_cast<int>(index));
        }
        return changed;
    });
    if (!drawn || drawn->pages <= 0 || fresh.size() != static_cast<std::size_t>(drawn->pages))
        return std::nullopt;
    DrawnPages pages { std::move(prints), {}, {} };
    auto next = drawn->drawn.begin();
    for (std::size_t index = 0; index < fresh.size(); ++index) {
        if (fresh[index]) {
            pages.images.push_back(std::move(next->png));
            pages.svg_pages.push_back(std::move(next->svg));
            ++next;
        } else {
            pages.images.push_back(last.images[index]);
            pages.svg_pages.push_back(last.svg_pages[index]);
        }
    }
    return pages;
}

// A compiler in watch mode in a sandbox of its own: it lays out its markup and data as a PDF once as it
// starts, then again each time either file changes, waiting about a tenth of a second after a change
// first.
struct Watcher {
    WorkDirectory work;
    Process process;
    // The markup its "main.typ" holds.
    std::string markup;
    // Whether it has been seen watching its files, which it goes on doing once it has begun.
    bool seen_watching = false;

    bool ended() { return process.ended(); }
};

Result<std::unique_ptr<Watcher>> start_watcher(
    TypstOptions const& options, std::string_view markup, std::string_view data)
{
    auto work = TRY(prepare_sandbox(options.temp_root));
    TRY(write_file(work.path() / "main.typ", markup));
    TRY(write_file(work.path() / "data.json", data));
    auto arguments = compiler_arguments(options, work.path(), Format::Pdf);
    arguments[1] = "watch";
    auto process = TRY(launch(arguments, compiler_environment(work.path()), work.path()));
    process.watching = true;
    return std::make_unique<Watcher>(Watcher { std::move(work), std::move(process), std::string { markup } });
}

// The longest a render waits for a watching compiler to begin watching its files. It begins a moment
// after its first report; a process whose watches cannot be matched to the files (a file system that
// numbers them otherwise) is handed them after this.
constexpr auto watch_wait_limit = std::chrono::seconds(1);

// Waits until a watching compiler watches its files. It begins watching them only after its first
// layout is reported, which a busy machine can delay until after the render has answered, and a file
// changed before then is never seen: the next render would wait for its deadline. Once it has been seen
// watching, and where the system does not tell, there is no wait.
Result<void> await_watching(
    Watcher& watcher, Clock::time_point deadline, std::chrono::milliseconds timeout, int cancel)
{
    if (watcher.seen_watching)
        return {};
    fs::path const files[] = { watcher.work.path() / "main.typ", watcher.work.path() / "data.json" };
    auto const given_up = Clock::now() + watch_wait_limit;
    for (;;) {
        auto watching = watches_all(watcher.process.child.pid(), files);
        if (!watching || watcher.ended() || Clock::now() >= given_up)
            return {};
        if ((watcher.seen_watching = *watching))
            return {};
        if (Clock::now() >= deadline)
            return tl::unexpected(past_deadline(timeout));
        pollfd stop { cancel, POLLIN, 0 };
        if (::poll(&stop, 1, 1) > 0)
            return fail(std::string { superseded });
    }
}

// Hands a watching compiler its next markup and data.
Result<void> write_watched_files(Watcher& watcher, std::string_view markup, std::string_view data)
{
    watcher.process.finished.diagnostics.clear();
    if (markup != watcher.markup) {
        TRY(write_file(watcher.work.path() / "main.typ", markup, true));
        watcher.markup = markup;
    }
    return write_file(watcher.work.path() / "data.json", data, true);
}

// The way of a preview whose options fix it.
PreviewWay fixed_way(WarmCompilers warm)
{
    return warm == WarmCompilers::watching ? PreviewWay::watching : PreviewWay::started_ahead;
}

} // namespace

struct LivePreview::State {
    explicit State(TypstOptions typst)
        : options(std::move(typst))
        , sampler(options.processors ? options.processors : system_processors())
    { }

    TypstOptions options;
    // The recent layouts' times and how busy the usable processors have been, which choose each render's
    // way.
    WaySampler sampler;
    std::mutex mutex;
    std::condition_variable changed;
    // Between renders a compiler of one kind waits.
    std::unique_ptr<PrimedCompiler> primed;
    std::unique_ptr<Watcher> watching;
    // The render in flight, which a newer one stops.
    std::shared_ptr<Cancel> running;
    // The pages the last render drew; their own lock, since drawing takes a while.
    std::mutex drawn_mutex;
    DrawnPages drawn;
    Clock::time_point last_render = Clock::now();
    // Whether the memory the renders freed has been handed back since the last render.
    bool memory_returned = true;
    bool ending = false;
    // The preview's own thread, which starts its compilers and stops them when the editor is idle. A
    // compiler is killed when the thread that started it ends, so the compilers live exactly as long
    // as this thread: until the preview ends, or the program, however it ends.
    std::thread keeper;
    std::deque<std::function<void()>> jobs;

    bool holding() const { return primed || watching; }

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
            auto const now = Clock::now();
            auto const settled = last_render + memory_pause;
            if (!memory_returned && now >= settled) {
                memory_returned = true;
                lock.unlock();
                ::malloc_trim(0);
                lock.lock();
                continue;
            }
            auto const idle = last_render + options.idle_limit;
            if (holding() && now >= idle) {
                auto stopped = take_all();
                lock.unlock();
                stopped = {};
                lock.lock();
                continue;
            }
            if (!memory_returned)
                changed.wait_until(lock, holding() ? std::min(settled, idle) : settled);
            else if (holding())
                changed.wait_until(lock, idle);
            else
                changed.wait(lock);
        }
        // A render still waiting for a job learns that the preview has ended.
        auto dropped = std::move(jobs);
        lock.unlock();
        dropped.clear();
    }

    struct Compilers {
        std::unique_ptr<PrimedCompiler> primed;
        std::unique_ptr<Watcher> watching;
    };

    // Every waiting compiler, to be stopped outside the lock (the lock is held).
    Compilers take_all() { return { std::move(primed), std::move(watching) }; }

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

    // Starts the primed compiler for the next render, unless the preview has ended or another render
    // has started one already; the render does not wait for it.
    void prepare_next()
    {
        std::lock_guard lock(mutex);
        if (ending || !keeper.joinable())
            return;
        jobs.push_back([this] {
            auto started = start_primed(options);
            std::unique_lock lock(mutex);
            if (!ending && started && !primed)
                primed = std::move(*started);
            lock.unlock();
            changed.notify_all();
            // A compiler nobody took is stopped here, outside the lock.
        });
        changed.notify_all();
    }

    // Keeps the watching compiler for the next render.
    void keep(std::unique_ptr<Watcher> watcher)
    {
        std::unique_lock lock(mutex);
        if (!ending && !watching)
            watching = std::move(watcher);
        lock.unlock();
        changed.notify_all();
    }

    Result<std::string> lay_out_ahead(std::unique_ptr<PrimedCompiler> compiler, std::string_view markup,
        std::string_view data, Cancel const& cancel);
    Result<std::string> lay_out_watching(std::unique_ptr<Watcher> watcher, std::string_view markup,
        std::string_view data, Cancel const& cancel);
};

// The PDF of the render, laid out by a compiler started ahead.
Result<std::string> LivePreview::State::lay_out_ahead(std::unique_ptr<PrimedCompiler> compiler,
    std::string_view markup, std::string_view data, Cancel const& cancel)
{
    // A compiler that died while it waited is replaced by a fresh one, as is a missing one.
    if (!compiler || compiler->ended())
        compiler = TRY(on_keeper<std::unique_ptr<PrimedCompiler>>([this] { return start_primed(options); }));
    TRY(write_file(compiler->work.path() / "data.json", data));
    compiler->process.unfed = markup;
    Process* const processes[] = { &compiler->process };
    TRY(wait_all(processes, Clock::now() + options.timeout, options.timeout, cancel.fd()));
    compiler->process.finished.status = *compiler->process.status;
    auto output = TRY(collect(compiler->process.finished, compiler->work.path(), Format::Pdf));
    return std::move(output.pdf);
}

// The PDF of the render, laid out by a watching compiler, which then watches on for the next render.
Result<std::string> LivePreview::State::lay_out_watching(
    std::unique_ptr<Watcher> watcher, std::string_view markup, std::string_view data, Cancel const& cancel)
{
    // A watching compiler that ended, or none yet, is replaced by one that lays out this render first.
    auto deadline = Clock::now() + options.timeout;
    if (!watcher || watcher->ended()) {
        watcher
            = TRY(on_keeper<std::unique_ptr<Watcher>>([&] { return start_watcher(options, markup, data); }));
        deadline = Clock::now() + options.timeout;
    } else {
        TRY(await_watching(*watcher, deadline, options.timeout, cancel.fd()));
        TRY(write_watched_files(*watcher, markup, data));
    }
    Process* const processes[] = { &watcher->process };
    // A watching compiler that runs past the deadline or is overtaken is stopped with the render.
    TRY(wait_all(processes, deadline, options.timeout, cancel.fd()));

    bool const reported = !watcher->process.status
        && compile_report(watcher->process.finished.diagnostics) == Report::succeeded;
    auto output = reported ? read_output(watcher->work.path(), Format::Pdf) : Result<Output> {};
    if (!watcher->ended())
        keep(std::move(watcher));
    // A watching compiler reports no more than that a layout failed, and one that ended mid-way nothing:
    // the answer, with the layout's exact error, comes from a cold layout.
    if (!reported)
        output = TypstCli { options }.compile(markup, data, Format::Pdf);
    if (!output)
        return tl::unexpected(std::move(output).error());
    return std::move(output->pdf);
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

WayChoice LivePreview::last_way() const
{
    if (m_state->options.warm != WarmCompilers::chosen_by_processors) {
        auto const way = fixed_way(m_state->options.warm);
        return { way,
            way == PreviewWay::watching ? "watching, as the options fix it"
                                        : "started ahead, as the options fix it" };
    }
    return m_state->sampler.last();
}

void LivePreview::stop() const
{
    std::unique_lock lock(m_state->mutex);
    auto stopped = m_state->take_all();
    if (m_state->running)
        m_state->running->raise();
    lock.unlock();
}

Result<Output> LivePreview::render(std::string_view markup, std::string_view data) const
{
    auto state = m_state;
    auto const& options = state->options;
    TRY(check_installed(options));
    // A compiler started ahead reads its markup until the pipe is empty and closed; an empty markup
    // would leave no sign that it has been read. It has nothing to lay out anyway.
    if (markup.empty())
        return TypstCli { options }.compile(markup, data, Format::Svg);

    auto cancel = TRY(Cancel::create());
    auto const kind = options.warm == WarmCompilers::chosen_by_processors ? state->sampler.choose().way
                                                                          : fixed_way(options.warm);
    State::Compilers taken;
    {
        std::lock_guard lock(state->mutex);
        if (state->running)
            state->running->raise();
        state->running = cancel;
        taken = state->take_all();
    }
    // The other kind's compiler is no longer needed.
    if (kind == PreviewWay::started_ahead)
        taken.watching.reset();
    else
        taken.primed.reset();
    // The next render's compiler starts once this one has drawn its pages: started earlier, it would
    // take the processors from the drawing.
    struct Finish {
        State& state;
        std::shared_ptr<Cancel> const& cancel;
        PreviewWay kind;
        ~Finish()
        {
            if (kind == PreviewWay::started_ahead)
                state.prepare_next();
            {
                std::lock_guard lock(state.mutex);
                if (state.running == cancel)
                    state.running = nullptr;
                state.last_render = Clock::now();
                state.memory_returned = false;
            }
            state.changed.notify_all();
            // The busy share of the next choice is measured from here, over the editor's pause.
            if (state.options.warm == WarmCompilers::chosen_by_processors)
                state.sampler.mark();
        }
    } finish { *state, cancel, kind };

    // Only a layout by a compiler that was already warm tells how long the way takes.
    bool const warm = kind == PreviewWay::started_ahead ? taken.primed && !taken.primed->ended()
                                                        : taken.watching && !taken.watching->ended();
    auto const laying_out = Clock::now();
    auto pdf = kind == PreviewWay::started_ahead
        ? state->lay_out_ahead(std::move(taken.primed), markup, data, *cancel)
        : state->lay_out_watching(std::move(taken.watching), markup, data, *cancel);
    if (!pdf)
        return tl::unexpected(std::move(pdf).error());
    if (warm && options.warm == WarmCompilers::chosen_by_processors)
        state->sampler.timed(kind, Clock::now() - laying_out);
    std::optional<DrawnPages> drawn;
    {
        std::lock_guard lock(state->drawn_mutex);
        drawn = draw_pages(*pdf, state->drawn);
        state->drawn = drawn.value_or(DrawnPages {});
    }
    // Pages that cannot be drawn leave the preview the SVG pages of a cold layout, without images.
    if (!drawn)
        return TypstCli { options }.compile(markup, data, Format::Svg);
    Output output;
    output.svg_pages = std::move(drawn->svg_pages);
    output.page_images = std::move(drawn->images);
    return output;
}

} // namespace kestrune_docs::render
