/*
 * Pins down how window geometry is read from JSON text, written back, stored on disk and fitted to
 * a monitor. The text functions read and write work on one label inside a shared document, and
 * save and load put the same format into the file that file_in names within a directory. Reading
 * yields an empty optional instead of an error, so a bad or absent state looks the same to the
 * caller. The fit function is tested apart from storage, on plain numbers.
 */
#include "kestrune_desktop_lib/shell/window_state.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace kestrune_desktop_lib::window_state;
namespace fs = std::filesystem;

TEST(WindowState, ReadsOnlyAUsableState)
{
    struct Case {
        std::string text;
        std::optional<WindowState> state;
    };
    // Size decides whether there is a state at all, while the other fields degrade on their own. A
    // width of 0, "1400", 1400.5 or 99999999 rejects the entry, but "maximized":"yes" merely reads
    // as false. A position counts only as a pair, so x of 10 without y leaves both empty. Cut-off
    // JSON and empty text must come back as no state, not as an exception.
    Case const cases[] = {
        { R"({"main":{"width":1400,"height":900,"x":10,"y":-20,"maximized":true}})",
            WindowState { 1400, 900, 10, -20, true } },
        { R"({"main":{"width":1400,"height":900}})",
            WindowState { 1400, 900, std::nullopt, std::nullopt, false } },
        { R"({"main":{"width":1400,"height":900,"x":10}})",
            WindowState { 1400, 900, std::nullopt, std::nullopt, false } },
        { R"({"main":{"width":1400,"height":900,"maximized":"yes"}})",
            WindowState { 1400, 900, std::nullopt, std::nullopt, false } },
        { R"({"main":{"width":0,"height":900}})", std::nullopt },
        { R"({"main":{"width":"1400","height":900}})", std::nullopt },
        { R"({"main":{"width":1400.5,"height":900}})", std::nullopt },
        { R"({"main":{"width":99999999,"height":900}})", std::nullopt },
        { R"({"other":{"width":1400,"height":900}})", std::nullopt },
        { R"([1,2])", std::nullopt },
        { "{\"main\":", std::nullopt },
        { "", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read(c.text, "main"), c.state) << c.text;
}

TEST(WindowState, WritesItsLabelAndKeepsTheOthers)
{
    // The other entry is only 1 by 2, which still reads back: minimum sizes belong to fit, not to
    // read.
    auto text = write(R"({"other":{"width":1,"height":2}})", "main", { 1320, 860, 5, 6, false });
    EXPECT_EQ(read(text, "main"), (WindowState { 1320, 860, 5, 6, false }));
    EXPECT_EQ(read(text, "other"), (WindowState { 1, 2, std::nullopt, std::nullopt, false }));
    // Text that does not parse is replaced by a fresh document, so a damaged file cannot block
    // later saves.
    EXPECT_EQ(read(write("not json", "main", { 1000, 700, std::nullopt, std::nullopt, true }), "main"),
        (WindowState { 1000, 700, std::nullopt, std::nullopt, true }));
}

TEST(WindowState, SavesAndLoadsThroughItsFile)
{
    // The process id keeps simultaneous test runs apart. The test never creates this directory
    // itself, so the successful save below also shows that it gets made on the way.
    fs::path dir = fs::temp_directory_path() / fmt::format("kestrune-window-state-{}", getpid())
        / "app.kestrune.desktop";
    auto file = file_in(dir);
    EXPECT_EQ(file.filename(), ".window-state.json");
    EXPECT_EQ(load(file, "main"), std::nullopt);
    // An assertion that stops the test, because the directory iterator below would throw if
    // nothing had been written.
    ASSERT_TRUE(save(file, "main", { 1500, 950, 40, 50, false }));
    EXPECT_EQ(load(file, "main"), (WindowState { 1500, 950, 40, 50, false }));
    // Written whole, with no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    fs::remove_all(dir.parent_path());

    // A regular file stands where a parent directory is needed, so save has to report false. The
    // temporary stream closes at the end of its statement, before save runs.
    auto blocked = fs::temp_directory_path() / fmt::format("kestrune-window-state-file-{}", getpid());
    std::ofstream(blocked) << "a file, not a directory";
    EXPECT_FALSE(save(file_in(blocked / "app.kestrune.desktop"), "main", { 1500, 950, 40, 50, false }));
    fs::remove(blocked);
}

TEST(WindowState, FitsTheWorkAreaOfItsMonitor)
{
    using kestrune_desktop_lib::window_state::Area;
    using kestrune_desktop_lib::window_state::fit;
    using kestrune_desktop_lib::window_state::WindowState;
    struct Case {
        char const* what;
        WindowState wanted;
        Area area;
        WindowState fitted;
    };
    // Size is settled first, then place. With x 1500 and width 1000 on a 1920 wide area, x comes
    // back to 1920 - 1000 = 920, and y to 1080 - 700 = 380. When the minimum exceeds the area, 900
    // - 980 gives -80, and the area's own left edge, 0, wins.
    Case const cases[] = {
        { "the default size where it fits", { 1320, 860, {}, {}, false }, { 0, 0, 1920, 1080 },
            { 1320, 860, {}, {}, false } },
        { "the default size on a 1366 x 768 screen with a top panel", { 1320, 860, {}, {}, false },
            { 0, 27, 1366, 741 }, { 1320, 741, {}, {}, false } },
        { "never below the minimum on a tiny screen", { 1320, 860, {}, {}, false }, { 0, 0, 800, 600 },
            { 980, 640, {}, {}, false } },
        { "a saved place on screen is kept", { 1000, 700, 100, 50, false }, { 0, 0, 1920, 1080 },
            { 1000, 700, 100, 50, false } },
        { "a saved place past the right and bottom edges comes back", { 1000, 700, 1500, 900, false },
            { 0, 0, 1920, 1080 }, { 1000, 700, 920, 380, false } },
        { "a saved place of a monitor since unplugged comes back", { 1000, 700, -3000, -200, true },
            { 0, 0, 1366, 768 }, { 1000, 700, 0, 0, true } },
        { "a second monitor's own coordinates", { 1400, 900, 2000, 100, false }, { 1920, 0, 1280, 1024 },
            { 1280, 900, 1920, 100, false } },
        { "a window larger than the area keeps its top left corner inside", { 1320, 860, 10, 10, false },
            { 0, 0, 900, 600 }, { 980, 640, 0, 0, false } },
    };
    for (auto const& [what, wanted, area, fitted] : cases)
        EXPECT_EQ(fit(wanted, area, 980, 640), fitted) << what;
}
