// The live preview, with its compiler kept warm either way: what it answers, checked against cold
// layouts of the real compiler, and how it copes with a compiler that dies, hangs or is overtaken, with
// a PDF it cannot draw, without its PDF engine, with an idle editor and with the end of the program,
// checked with the stand-in compiler and the real one.

#include "render_support.hpp"
#include "samples.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <cairo.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <poppler.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <kestrune_core/sanitizers.hpp>
#include <kestrune_docs/render.hpp>

using namespace kestrune_docs;
using namespace kestrune_docs::render;
using kestrune_docs::testing::options_in;
using kestrune_docs::testing::rich_letter;
using kestrune_docs::testing::rich_resume;
using kestrune_docs::testing::ScratchDirectory;
using kestrune_docs::testing::two_page_resume;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct WarmCase {
    WarmCompilers warm;
    char const* name;
};
constexpr WarmCase warm_cases[]
    = { { WarmCompilers::started_ahead, "started ahead" }, { WarmCompilers::watching, "watching" } };

TypstOptions options_for(fs::path const& root, WarmCompilers warm, fs::path binary = KESTRUNE_TYPST_BINARY)
{
    auto options = options_in(root, std::move(binary));
    options.warm = warm;
    return options;
}

// The processes working inside `root`, by their working directory: the compilers of the previews
// there. A process that has ended, reaped or not, has none.
std::vector<pid_t> compilers_in(fs::path const& root)
{
    std::vector<pid_t> found;
    std::error_code error;
    for (auto const& entry : fs::directory_iterator("/proc", error)) {
        auto name = entry.path().filename().string();
        if (name.empty()
            || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code unreadable;
        auto cwd = fs::read_symlink(entry.path() / "cwd", unreadable);
        if (!unreadable && cwd.string().starts_with(root.string() + "/"))
            found.push_back(std::stoi(name));
    }
    return found;
}

// Waits up to twenty seconds for `condition`.
bool eventually(std::function<bool()> const& condition)
{
    auto const until = std::chrono::steady_clock::now() + 20s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// No such process, not even one ended and waiting to be reaped.
bool gone(pid_t pid)
{
    return ::kill(pid, 0) == -1 && errno == ESRCH;
}

// The process has ended: it is waiting to be reaped, or gone. A killed process loses its working
// directory a moment before it has ended, and its first thread ends before the others.
bool ended(pid_t pid)
{
    auto const process = fs::path { "/proc" } / std::to_string(pid);
    std::ifstream stat(process / "stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    auto after_name = line.rfind(") ");
    if (after_name == std::string::npos || after_name + 2 >= line.size() || line[after_name + 2] != 'Z')
        return false;
    std::error_code error;
    auto threads = std::distance(fs::directory_iterator(process / "task", error), fs::directory_iterator {});
    return error || threads <= 1;
}

pid_t pid_in(fs::path const& file)
{
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

std::uint32_t big_endian(std::string_view bytes)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
}

// A page image read back as a viewer reads it: each chunk's checksum, the size, and the RGB rows
// inflated with their row filters undone.
struct Pixels {
    int width = 0;
    int height = 0;
    std::string rgb;
};

std::optional<Pixels> read_png(std::string_view png)
{
    if (!png.starts_with("\x89PNG\r\n\x1a\n"))
        return std::nullopt;
    png.remove_prefix(8);
    Pixels pixels;
    std::string deflated;
    while (png.size() >= 12) {
        auto length = big_endian(png);
        if (png.size() < 12 + std::size_t { length })
            return std::nullopt;
        auto type = png.substr(4, 4);
        auto data = png.substr(8, length);
        auto crc = ::crc32(0, reinterpret_cast<Bytef const*>(png.data() + 4), 4 + length);
        if (crc != big_endian(png.substr(8 + length)))
            return std::nullopt;
        if (type == "IHDR") {
            pixels.width = static_cast<int>(big_endian(data));
            pixels.height = static_cast<int>(big_endian(data.substr(4)));
            if (data.substr(8) != std::string_view { "\x08\x02\x00\x00\x00", 5 })
                return std::nullopt;
        } else if (type == "IDAT") {
            deflated.append(data);
        }
        png.remove_prefix(12 + length);
    }
    auto const row_bytes = 3 * static_cast<std::size_t>(pixels.width);
    std::string filtered(static_cast<std::size_t>(pixels.height) * (1 + row_bytes), '\0');
    auto size = static_cast<uLongf>(filtered.size());
    if (::uncompress(reinterpret_cast<Bytef*>(filtered.data()), &size,
            reinterpret_cast<Bytef const*>(deflated.data()), static_cast<uLong>(deflated.size()))
            != Z_OK
        || size != filtered.size())
        return std::nullopt;
    for (std::size_t y = 0; y < static_cast<std::size_t>(pixels.height); ++y) {
        auto filter = filtered[y * (1 + row_bytes)];
        auto row = std::string_view { filtered }.substr(y * (1 + row_bytes) + 1, row_bytes);
        if (filter == 0) {
            pixels.rgb.append(row);
        } else if (filter == 2 && y > 0) {
            auto above = pixels.rgb.size() - row_bytes;
            for (std::size_t i = 0; i < row_bytes; ++i)
                pixels.rgb.push_back(static_cast<char>(row[i] + pixels.rgb[above + i]));
        } else {
            return std::nullopt;
        }
    }
    return pixels;
}

// A cold layout's PDF as poppler reads it: the size of each page in points, and each page drawn
// straight onto white at 96 pixels per inch, as RGB rows.
struct ColdPages {
    std::vector<std::pair<double, double>> sizes;
    std::vector<Pixels> drawn;
};

ColdPages cold_pages(std::string const& pdf)
{
    ColdPages cold;
    auto* bytes = g_bytes_new_static(pdf.data(), pdf.size());
    auto* document = poppler_document_new_from_bytes(bytes, nullptr, nullptr);
    for (int index = 0; document && index < poppler_document_get_n_pages(document); ++index) {
        auto* page = poppler_document_get_page(document, index);
        double width = 0;
        double height = 0;
        poppler_page_get_size(page, &width, &height);
        int const wide = static_cast<int>(std::ceil(width * 96 / 72));
        int const high = static_cast<int>(std::ceil(height * 96 / 72));
        auto* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, wide, high);
        auto* context = cairo_create(image);
        cairo_set_source_rgb(context, 1, 1, 1);
        cairo_paint(context);
        cairo_scale(context, 96.0 / 72, 96.0 / 72);
        poppler_page_render(page, context);
        cairo_destroy(context);
        cairo_surface_flush(image);
        Pixels pixels { wide, high, {} };
        auto const* data = cairo_image_surface_get_data(image);
        for (int y = 0; y < high; ++y) {
            for (int x = 0; x < wide; ++x) {
                std::uint32_t pixel;
                std::memcpy(&pixel, data + y * cairo_image_surface_get_stride(image) + 4 * x, 4);
                pixels.rgb += { static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                    static_cast<char>(pixel) };
            }
        }
        cairo_surface_destroy(image);
        g_object_unref(page);
        cold.sizes.emplace_back(width, height);
        cold.drawn.push_back(std::move(pixels));
    }
    if (document)
        g_object_unref(document);
    g_bytes_unref(bytes);
    return cold;
}

// An SVG page as a viewer reads it: the whole text parses as markup with one root element, an svg
// element whose width and height, in points, are answered.
std::optional<std::pair<double, double>> svg_size(std::string const& svg)
{
    struct Seen {
        int depth = 0;
        int roots = 0;
        std::optional<std::pair<double, double>> size;
    } seen;
    GMarkupParser parser {};
    parser.start_element = [](GMarkupParseContext*, gchar const* name, gchar const** names,
                               gchar const** values, gpointer data, GError**) {
        auto& seen = *static_cast<Seen*>(data);
        if (seen.depth++ > 0)
            return;
        ++seen.roots;
        if (std::string_view { name } != "svg")
            return;
        std::optional<double> width;
        std::optional<double> height;
        for (int i = 0; names[i]; ++i) {
            std::string_view const value = values[i];
            if (!value.ends_with("pt"))
                continue;
            auto const points = std::stod(std::string { value.substr(0, value.size() - 2) });
            if (std::string_view { names[i] } == "width")
                width = points;
            else if (std::string_view { names[i] } == "height")
                height = points;
        }
        if (width && height)
            seen.size = std::pair { *width, *height };
    };
    parser.end_element = [](GMarkupParseContext*, gchar const*, gpointer data, GError**) {
        --static_cast<Seen*>(data)->depth;
    };
    auto* context = g_markup_parse_context_new(&parser, GMarkupParseFlags {}, &seen, nullptr);
    bool const parsed
        = g_markup_parse_context_parse(context, svg.data(), static_cast<gssize>(svg.size()), nullptr)
        && g_markup_parse_context_end_parse(context, nullptr);
    g_markup_parse_context_free(context);
    if (!parsed || seen.roots != 1 || seen.depth != 0)
        return std::nullopt;
    return seen.size;
}

// The report of the stand-in's "report-to", by kind of line.
struct Report {
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::string cwd;
    std::string root_mode;
    std::vector<std::string> descriptors;
};

Report read_report(std::string_view text)
{
    Report report;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = std::string { text.substr(0, end) };
        text = end == std::string_view::npos ? std::string_view {} : text.substr(end + 1);
        if (line.starts_with("error: "))
            line.erase(0, 7);
        if (line.starts_with("arg="))
            report.arguments.push_back(line.substr(4));
        else if (line.starts_with("env="))
            report.environment.push_back(line.substr(4));
        else if (line.starts_with("cwd="))
            report.cwd = line.substr(4);
        else if (line.starts_with("root-mode="))
            report.root_mode = line.substr(10);
        else if (line.starts_with("fd="))
            report.descriptors.push_back(line.substr(3));
    }
    std::sort(report.descriptors.begin(), report.descriptors.end());
    return report;
}

// A resume the compiler takes well over a second for: a summary of a megabyte.
resume::ResumeDoc huge_resume()
{
    auto doc = rich_resume();
    doc.summary.clear();
    while (doc.summary.size() < 1'000'000)
        doc.summary += "Engineer who builds reliable distributed systems and keeps them running. ";
    return doc;
}

// A document as the editor has it at one render.
struct Step {
    resume::ResumeDoc doc;
    Template look;
};

// The pages are those of the cold layout's PDF: as many SVG pages as it has, each a whole SVG document
// of its page's size, and an image of each that is, pixel for pixel, the page drawn straight onto
// white at 96 pixels per inch.
void expect_pages_of(Output const& shown, Step const& step)
{
    auto pdf = compile(step.doc, step.look, Format::Pdf);
    ASSERT_TRUE(pdf) << pdf.error().message;
    auto const cold = cold_pages(pdf->pdf);
    ASSERT_EQ(shown.svg_pages.size(), cold.sizes.size());
    ASSERT_EQ(shown.page_images.size(), cold.sizes.size());
    for (std::size_t page = 0; page < cold.sizes.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page));
        auto size = svg_size(shown.svg_pages[page]);
        ASSERT_TRUE(size) << shown.svg_pages[page].substr(0, 300);
        EXPECT_NEAR(size->first, cold.sizes[page].first, 0.001);
        EXPECT_NEAR(size->second, cold.sizes[page].second, 0.001);
        auto pixels = read_png(shown.page_images[page]);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->width, cold.drawn[page].width);
        EXPECT_EQ(pixels->height, cold.drawn[page].height);
        EXPECT_TRUE(pixels->rgb == cold.drawn[page].rgb);
    }
}

} // namespace

TEST(LivePreview, DrawsEachPageOfOneLayoutAsAnImageAndAnSvgPage)
{
    for (auto const& warm_case : warm_cases) {
        SCOPED_TRACE(warm_case.name);
        ScratchDirectory scratch;
        {
            LivePreview live { options_for(scratch.path(), warm_case.warm) };
            // A sequence an editor makes: a document, one growing to two pages, an edit of each page, the
            // other template, back to one page, and an empty one. A page kept from the last render must
            // still be the page as it is now.
            auto first_page_edited = two_page_resume();
            first_page_edited.headline += " and more";
            auto last_page_edited = first_page_edited;
            last_page_edited.skills.push_back("Kubernetes operators");
            Step const steps[] = { { rich_resume(), Template::Clean }, { two_page_resume(), Template::Clean },
                { first_page_edited, Template::Clean }, { last_page_edited, Template::Clean },
                { last_page_edited, Template::Modern }, { rich_resume(), Template::Modern },
                { resume::ResumeDoc {}, Template::Clean } };
            for (auto const& step : steps) {
                auto shown = preview(step.doc, step.look, live);
                ASSERT_TRUE(shown) << shown.error().message;
                expect_pages_of(*shown, step);
            }
            auto letter = preview_letter(rich_letter(), Template::Modern, live);
            ASSERT_TRUE(letter) << letter.error().message;
            EXPECT_EQ(letter->svg_pages.size(), 1u);
            EXPECT_EQ(letter->page_images.size(), 1u);
            // Between renders one compiler waits.
            EXPECT_TRUE(eventually([&] { return compilers_in(scratch.path()).size() == 1; }));
        }
        // Stopped with the preview, and its directory gone.
        EXPECT_TRUE(compilers_in(scratch.path()).empty());
        EXPECT_TRUE(scratch.empty());
    }
}

TEST(LivePreview, AnEditDrawsAgainOnlyThePageItChanged)
{
    // Each edit of the two-page resume changes one page; the other keeps, byte for byte, the image and
    // the SVG page of the render before. A page drawn again gets an SVG document of its own, so an SVG
    // page that stayed the same was not drawn again.
    auto first_page_edited = two_page_resume();
    first_page_edited.headline += " and more";
    auto last_page_edited = first_page_edited;
    last_page_edited.skills.push_back("Kubernetes operators");
    struct Case {
        resume::ResumeDoc before;
        resume::ResumeDoc after;
        std::size_t changed;
    };
    Case const cases[]
        = { { two_page_resume(), first_page_edited, 0 }, { first_page_edited, last_page_edited, 1 } };
    for (auto const& warm_case : warm_cases) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string { warm_case.name } + ", page " + std::to_string(c.changed));
            ScratchDirectory scratch;
            LivePreview live { options_for(scratch.path(), warm_case.warm) };
            auto before = preview(c.before, Template::Clean, live);
            ASSERT_TRUE(before) << before.error().message;
            auto after = preview(c.after, Template::Clean, live);
            ASSERT_TRUE(after) << after.error().message;
            ASSERT_EQ(before->svg_pages.size(), 2u);
            ASSERT_EQ(after->svg_pages.size(), 2u);
            ASSERT_EQ(after->page_images.size(), 2u);
            auto const kept = 1 - c.changed;
            EXPECT_TRUE(after->page_images[kept] == before->page_images[kept]);
            EXPECT_TRUE(after->svg_pages[kept] == before->svg_pages[kept]);
            EXPECT_FALSE(after->svg_pages[c.changed] == before->svg_pages[c.changed]);
            EXPECT_FALSE(after->page_images[c.changed] == before->page_images[c.changed]);
        }
    }
}

// The memory this process holds in RAM, in MB.
double resident_mb()
{
    std::ifstream statm("/proc/self/statm");
    double pages = 0;
    double resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024 * 1024);
}

TEST(LivePreview, ReleasesWhatEachRenderDraws)
{
    if (kestrune_core::sanitizers::address() || kestrune_core::sanitizers::thread())
        GTEST_SKIP()
            << "the sanitizers keep freed memory aside for a while to catch its use, so the "
               "memory in use does not settle; AddressSanitizer's leak check covers the drawing there";
    // Each render of a template the last one did not use draws both pages anew, about 1 MB of cairo's
    // drawing. Once the first renders have filled the caches of poppler and cairo (their fonts, about 20
    // MB), further renders hold no more memory: everything a drawing makes is released with it.
    ScratchDirectory scratch;
    LivePreview live { options_for(scratch.path(), WarmCompilers::started_ahead) };
    auto doc = two_page_resume();
    auto render = [&](int count) {
        for (int i = 0; i < count; ++i) {
            doc.headline += "x";
            auto shown = preview(doc, i % 2 == 0 ? Template::Modern : Template::Clean, live);
            ASSERT_TRUE(shown) << shown.error().message;
            ASSERT_EQ(shown->page_images.size(), 2u);
        }
    };
    render(30);
    auto const settled = resident_mb();
    render(30);
    EXPECT_LT(resident_mb() - settled, 10.0) << "MB more after 30 renders";
}

TEST(LivePreview, ALayoutErrorIsTheColdLayoutsError)
{
    struct Case {
        fs::path binary;
        std::string markup;
    };
    Case const cases[] = { { KESTRUNE_TYPST_BINARY, "#let x = (" }, { KESTRUNE_FAKE_TYPESETTER, "fail" },
        { KESTRUNE_FAKE_TYPESETTER, "crash" } };
    for (auto const& warm_case : warm_cases) {
        for (auto const& c : cases) {
            SCOPED_TRACE(std::string { warm_case.name } + ", " + c.markup);
            ScratchDirectory scratch;
            auto const options = options_for(scratch.path(), warm_case.warm, c.binary);
            LivePreview live { options };
            auto broken = live.render(c.markup, "{}");
            ASSERT_FALSE(broken);
            EXPECT_EQ(broken.error().message,
                compile_source(c.markup, "{}", Format::Pdf, TypstCli { options }).error().message);
        }
    }
}

TEST(LivePreview, APdfItCannotDrawLeavesItTheSvgPagesOfAColdLayout)
{
    for (auto const& warm_case : warm_cases) {
        SCOPED_TRACE(warm_case.name);
        ScratchDirectory scratch;
        // The stand-in writes a file no PDF reader opens.
        LivePreview live { options_for(scratch.path(), warm_case.warm, KESTRUNE_FAKE_TYPESETTER) };
        auto shown = live.render("pages 2", "{}");
        ASSERT_TRUE(shown) << shown.error().message;
        EXPECT_EQ(shown->svg_pages, (std::vector<std::string> { "<svg>1</svg>", "<svg>2</svg>" }));
        EXPECT_TRUE(shown->page_images.empty());
    }
}

// Runs the current test alone in a new process of `program` (this test program, or a copy of it), with
// `variable` set to `value`; answers its exit status.
int run_this_test_in(fs::path const& program, std::string const& variable, std::string const& value)
{
    auto const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::vector<std::string> arguments = { program.string(),
        std::string { "--gtest_filter=" } + test->test_suite_name() + "." + test->name() };
    std::vector<std::string> environment = { variable + "=" + value };
    for (char** inherited = environ; *inherited; ++inherited)
        environment.emplace_back(*inherited);
    auto pointers = [](std::vector<std::string>& texts) {
        std::vector<char*> list;
        for (auto& text : texts)
            list.push_back(text.data());
        list.push_back(nullptr);
        return list;
    };
    auto argv = pointers(arguments);
    auto envp = pointers(environment);
    pid_t child = 0;
    if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0)
        return -1;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -1;
    return status;
}

// A copy of this test program in a folder of its own, beside an empty folder of private libraries,
// finds no PDF engine, as an installation that lost its private library. The copy runs this test
// alone, which then renders, and leaves a mark in the file the variable names once it has.
TEST(LivePreview, WithoutThePdfEngineAnswersTheSvgPagesOfAColdLayout)
{
    constexpr char copy_variable[] = "KESTRUNE_DOCS_TEST_WITHOUT_ENGINE";
    if (char const* mark = std::getenv(copy_variable)) {
        ScratchDirectory scratch;
        auto const options = options_for(scratch.path(), WarmCompilers::started_ahead);
        LivePreview live { options };
        auto shown = preview(two_page_resume(), Template::Clean, live);
        ASSERT_TRUE(shown) << shown.error().message;
        auto cold = compile(two_page_resume(), Template::Clean, Format::Svg, TypstCli { options });
        ASSERT_TRUE(cold) << cold.error().message;
        EXPECT_EQ(shown->svg_pages, cold->svg_pages);
        EXPECT_TRUE(shown->page_images.empty());
        std::ofstream(mark) << "rendered";
        return;
    }
    ScratchDirectory scratch;
    fs::create_directory(scratch.path() / "bin");
    fs::create_directories(scratch.path() / "lib" / "kestrune" / "private");
    auto const copy = scratch.path() / "bin" / "kestrune_docs_tests";
    fs::copy_file("/proc/self/exe", copy);
    auto const mark = scratch.path() / "rendered";
    auto const status = run_this_test_in(copy, copy_variable, mark.string());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(fs::exists(mark));
}

TEST(LivePreview, RunsItsCompilerLikeAColdLayout)
{
    for (auto const& warm_case : warm_cases) {
        SCOPED_TRACE(warm_case.name);
        ScratchDirectory scratch;
        LivePreview live { options_for(scratch.path(), warm_case.warm, KESTRUNE_FAKE_TYPESETTER) };
        auto const report_file = scratch.path() / "report";
        // A descriptor this process holds open without close-on-exec, as a library might.
        int const held = ::open("/dev/null", O_RDONLY);
        auto shown = live.render(
            "report-to " + report_file.string(), R"({"name":"--root /etc $(touch /tmp/x) ; rm -rf ~"})");
        ::close(held);
        ASSERT_TRUE(shown) << shown.error().message;
        // The first report is the warm compiler's; the cold layout that gives the pages of the
        // stand-in's PDF, which nothing can draw, reports after it.
        std::ostringstream reports_read;
        reports_read << std::ifstream(report_file).rdbuf();
        auto const reports = reports_read.str();
        auto const second = reports.find("error: arg=" KESTRUNE_FAKE_TYPESETTER "\n", 1);
        auto report = read_report(std::string_view { reports }.substr(0, second));
        ASSERT_EQ(report.arguments.size(), 12u) << reports;
        fs::path const root = report.arguments[3];
        EXPECT_EQ(root.parent_path(), scratch.path());
        EXPECT_EQ(report.arguments,
            (std::vector<std::string> { KESTRUNE_FAKE_TYPESETTER,
                warm_case.warm == WarmCompilers::watching ? "watch" : "compile", "--root", root.string(),
                "--font-path", KESTRUNE_FONT_DIR, "--diagnostic-format", "short", "--format", "pdf",
                (root / "main.typ").string(), (root / "out.pdf").string() }));
        EXPECT_EQ(report.environment,
            (std::vector<std::string> { "HOME=" + (root / "home").string(),
                "FONTCONFIG_FILE=" + (root / "home/fonts.conf").string() }));
        EXPECT_EQ(report.cwd, root.string());
        EXPECT_EQ(report.root_mode, "700");
        EXPECT_EQ(report.descriptors, (std::vector<std::string> { "0", "1", "2" }));
    }
}

TEST(LivePreview, ChoosesItsCompilerByItsOwnLayoutsAndProcessors)
{
    // The processors the preview may use are as busy as the test says; the machine's load plays no part.
    ScratchDirectory scratch;
    auto const processors
        = std::make_shared<kestrune_docs::testing::ScriptedProcessors>(std::vector<int> { 0, 1, 2, 3 });
    auto options = options_for(scratch.path(), WarmCompilers::chosen_by_processors, KESTRUNE_FAKE_TYPESETTER);
    options.processors = processors;
    LivePreview live { options };
    // Each layout appends its report; the edits change the data alone, as typing does.
    auto const report_file = scratch.path() / "report";
    std::string data = "{}";
    // The compiler the render ran, by its first argument.
    auto render = [&](std::string const& markup) {
        // The editor's pause, over which the busy share is measured.
        std::this_thread::sleep_for(WaySampler::shortest_interval + 50ms);
        std::error_code none;
        auto const reported = fs::exists(report_file) ? fs::file_size(report_file, none) : 0;
        data.insert(1, " ");
        auto shown = live.render(markup, data);
        EXPECT_TRUE(shown) << shown.error().message;
        std::ostringstream reports;
        reports << std::ifstream(report_file).rdbuf();
        // The first report since the edit is the warm compiler's.
        auto const added = reports.str().substr(reported);
        auto const second = added.find("error: arg=" KESTRUNE_FAKE_TYPESETTER "\n", 1);
        auto const report = read_report(std::string_view { added }.substr(0, second));
        EXPECT_EQ(live.last_way().way == PreviewWay::watching ? "watch" : "compile",
            report.arguments.size() > 1 ? report.arguments[1] : "")
            << live.last_way().reason;
        return report.arguments.size() > 1 ? report.arguments[1] : "";
    };
    auto const quick = "report-to " + report_file.string();
    auto const slow = "slow 300 " + quick;

    // Quick layouts on processors busy all the time: compilers started ahead. On a machine so busy that
    // even a quick layout takes longer than watching would, the cases cannot be told apart.
    processors->set_busy(1.0);
    for (int i = 0; i < 4; ++i) {
        auto const ran = render(quick);
        if (ran != "compile" && live.last_way().way == PreviewWay::watching)
            GTEST_SKIP() << "a quick layout was slower than watching here: " << live.last_way().reason;
        EXPECT_EQ(ran, "compile");
    }
    // Layouts that take longer than watching would: watching, once they have been timed.
    std::vector<std::string> ran;
    for (int i = 0; i < 6 && (ran.empty() || ran.back() != "watch"); ++i)
        ran.push_back(render(slow));
    ASSERT_EQ(ran.back(), "watch") << live.last_way().reason;
    // The render whose layout was the first slow one was chosen before it.
    EXPECT_EQ(ran.front(), "compile");
    // Crowded processors keep it watching, and once they have time to spare again, back. (The watching
    // stand-in is handed the markup it has, since it tells a change only by a file's time and size.)
    EXPECT_EQ(render(slow), "watch");
    processors->set_busy(0.1);
    EXPECT_EQ(render(quick), "compile") << live.last_way().reason;
}

TEST(LivePreview, ReplacesACompilerThatDiedWhileItWaited)
{
    struct Case {
        fs::path binary;
        std::function<Result<Output>(LivePreview const&)> render;
        std::function<void(Output const&)> check;
    };
    Case const cases[] = {
        { KESTRUNE_FAKE_TYPESETTER, [](LivePreview const& live) { return live.render("pages 3", "{}"); },
            [](Output const& output) { EXPECT_EQ(output.svg_pages.size(), 3u); } },
        { KESTRUNE_TYPST_BINARY,
            [](LivePreview const& live) { return preview(two_page_resume(), Template::Clean, live); },
            [](Output const& output) {
                EXPECT_EQ(output.svg_pages.size(), 2u);
                EXPECT_EQ(output.page_images.size(), 2u);
            } },
    };
    for (auto const& c : cases) {
        for (auto const& warm_case : warm_cases) {
            SCOPED_TRACE(std::string { warm_case.name } + " " + c.binary.filename().string());
            ScratchDirectory scratch;
            LivePreview live { options_for(scratch.path(), warm_case.warm, c.binary) };
            ASSERT_TRUE(c.render(live));
            std::vector<pid_t> waiting;
            ASSERT_TRUE(eventually([&] { return (waiting = compilers_in(scratch.path())).size() == 1; }));
            for (auto pid : waiting)
                ::kill(pid, SIGKILL);
            ASSERT_TRUE(eventually([&] { return std::all_of(waiting.begin(), waiting.end(), ended); }));
            auto again = c.render(live);
            ASSERT_TRUE(again) << again.error().message;
            c.check(*again);
            // The dead ones were reaped on the way.
            for (auto pid : waiting)
                EXPECT_TRUE(gone(pid)) << pid;
        }
    }
}

// The watching compiler begins watching its files only once its first layout is reported, which on a
// busy machine can be well after the render that started it has answered; the edit after it must still
// be laid out, not wait for its deadline.
TEST(LivePreview, AWatchingCompilerLaysOutTheEditMadeBeforeItBeganWatching)
{
    ScratchDirectory scratch;
    auto options = options_for(scratch.path(), WarmCompilers::watching, KESTRUNE_FAKE_TYPESETTER);
    options.timeout = 10s;
    LivePreview live { options };
    auto first = live.render("pages 1 late", "{}");
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(first->svg_pages, std::vector<std::string> { "<svg>1</svg>" });
    auto edited = live.render("pages 2 late", "{}");
    ASSERT_TRUE(edited) << edited.error().message;
    EXPECT_EQ(edited->svg_pages, (std::vector<std::string> { "<svg>1</svg>", "<svg>2</svg>" }));
}

TEST(LivePreview, StopsACompilerThatRunsPastTheDeadlineAndGoesOn)
{
    auto const pid_file = fs::temp_directory_path() / ("kestrune-docs-pid-" + std::to_string(::getpid()));
    for (auto const& warm_case : warm_cases) {
        SCOPED_TRACE(warm_case.name);
        ScratchDirectory scratch;
        {
            // The render after the stopped one is held to the same deadline, which a healthy layout on a
            // busy machine, the compiler's start included, must meet.
            auto options = options_for(scratch.path(), warm_case.warm, KESTRUNE_FAKE_TYPESETTER);
            options.timeout = 2s;
            LivePreview live { options };
            auto hung = live.render("sleep " + pid_file.string(), "{}");
            ASSERT_FALSE(hung);
            EXPECT_EQ(hung.error().message,
                "couldn't lay out the document: the typesetter did not finish within 2000 ms and was "
                "stopped");
            auto pid = pid_in(pid_file);
            fs::remove(pid_file);
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(gone(pid));
            auto next = live.render("pages 1", "{}");
            ASSERT_TRUE(next) << next.error().message;
            EXPECT_EQ(next->svg_pages, std::vector<std::string> { "<svg>1</svg>" });
        }
        {
            // The real compiler, on a document it takes long over.
            auto options = options_for(scratch.path(), warm_case.warm);
            options.timeout = 300ms;
            LivePreview live { options };
            auto hung = preview(huge_resume(), Template::Clean, live);
            ASSERT_FALSE(hung);
            EXPECT_EQ(hung.error().message,
                "couldn't lay out the document: the typesetter did not finish within 300 ms and was stopped");
            options.timeout = 60s;
            LivePreview patient { options };
            auto next = preview(rich_resume(), Template::Clean, patient);
            ASSERT_TRUE(next) << next.error().message;
            EXPECT_EQ(next->svg_pages.size(), 1u);
            EXPECT_EQ(next->page_images.size(), 1u);
        }
        EXPECT_TRUE(compilers_in(scratch.path()).empty());
        EXPECT_TRUE(scratch.empty());
    }
}

TEST(LivePreview, ANewerRenderOrAStopEndsTheRenderStillRunning)
{
    auto const pid_file = fs::temp_directory_path() / ("kestrune-docs-pid-" + std::to_string(::getpid()));
    for (bool by_stop : { false, true }) {
        for (auto const& warm_case : warm_cases) {
            SCOPED_TRACE(std::string { warm_case.name } + (by_stop ? ", stopped" : ", overtaken"));
            ScratchDirectory scratch;
            LivePreview live { options_for(scratch.path(), warm_case.warm, KESTRUNE_FAKE_TYPESETTER) };
            auto const started = std::chrono::steady_clock::now();
            Result<Output> older;
            std::thread render_older([&] { older = live.render("sleep " + pid_file.string(), "{}"); });
            pid_t pid = 0;
            ASSERT_TRUE(eventually([&] { return (pid = pid_in(pid_file)) > 0; }));
            fs::remove(pid_file);
            if (by_stop) {
                live.stop();
            } else {
                auto newer = live.render("pages 1", "{}");
                ASSERT_TRUE(newer) << newer.error().message;
                EXPECT_EQ(newer->svg_pages, std::vector<std::string> { "<svg>1</svg>" });
            }
            render_older.join();
            // Well before the deadline of a minute.
            EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
            ASSERT_FALSE(older);
            EXPECT_EQ(older.error().message, superseded);
            EXPECT_TRUE(gone(pid));
        }
    }
}

TEST(LivePreview, StopsItsCompilersWhenTheEditorIsIdle)
{
    for (auto const& warm_case : warm_cases) {
        SCOPED_TRACE(warm_case.name);
        ScratchDirectory scratch;
        auto options = options_for(scratch.path(), warm_case.warm, KESTRUNE_FAKE_TYPESETTER);
        options.idle_limit = 300ms;
        LivePreview live { options };
        ASSERT_TRUE(live.render("pages 1", "{}"));
        EXPECT_TRUE(eventually([&] { return compilers_in(scratch.path()).size() == 1; }));
        EXPECT_TRUE(eventually([&] { return compilers_in(scratch.path()).empty() && scratch.empty(); }));
        auto again = live.render("pages 2", "{}");
        ASSERT_TRUE(again) << again.error().message;
        EXPECT_EQ(again->svg_pages.size(), 2u);
    }
}

// A program that renders, waits until its compilers are ready for the next render, and ends without
// running any destructor: this test program, started anew to run this test alone, with the variable
// naming the scratch directory and the way its compilers are kept.
TEST(LivePreview, ItsCompilersEndWithTheProgramHoweverItEnds)
{
    constexpr char program_variable[] = "KESTRUNE_DOCS_TEST_ENDING_PROGRAM";
    if (char const* given = std::getenv(program_variable)) {
        std::string_view const value = given;
        auto const warm
            = value.starts_with("watching:") ? WarmCompilers::watching : WarmCompilers::started_ahead;
        fs::path const root { std::string { value.substr(value.find(':') + 1) } };
        LivePreview live { options_for(root, warm, KESTRUNE_FAKE_TYPESETTER) };
        bool ready
            = live.render("pages 1", "{}") && eventually([&] { return compilers_in(root).size() == 1; });
        ::_exit(ready ? 0 : 1);
    }
    for (auto const& warm_case : warm_cases) {
        SCOPED_TRACE(warm_case.name);
        ScratchDirectory scratch;
        auto const way = warm_case.warm == WarmCompilers::watching ? "watching:" : "ahead:";
        auto const status
            = run_this_test_in("/proc/self/exe", program_variable, way + scratch.path().string());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(eventually([&] { return compilers_in(scratch.path()).empty(); }))
            << compilers_in(scratch.path()).size() << " compilers left";
    }
}
