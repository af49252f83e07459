/*
 * Checks how a window's geometry is kept as JSON under a label, first as text and then as a file.
 * read turns text and a label into a state or nothing, and write takes the old text and returns it
 * with one label's entry set. The last test goes through save and load on a real path, including a
 * path that can't be created.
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
    // Width and height are required: positive whole numbers, not strings, below an upper limit
    // that 99999999 exceeds. The rest is optional and doesn't spoil the entry: x without y drops
    // both, and a maximized value that isn't a boolean counts as false.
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
    auto text = write(R"({"other":{"width":1,"height":2}})", "main", { 1320, 860, 5, 6, false });
    EXPECT_EQ(read(text, "main"), (WindowState { 1320, 860, 5, 6, false }));
    EXPECT_EQ(read(text, "other"), (WindowState { 1, 2, std::nullopt, std::nullopt, false }));
    // Old text that doesn't parse is replaced, so a damaged file doesn't block saving.
    EXPECT_EQ(read(write("not json", "main", { 1000, 700, std::nullopt, std::nullopt, true }), "main"),
        (WindowState { 1000, 700, std::nullopt, std::nullopt, true }));
}

TEST(WindowState, SavesAndLoadsThroughItsFile)
{
    // Two levels that don't exist yet, so save has to create them itself.
    fs::path dir = fs::temp_directory_path() / fmt::format("kestrune-window-state-{}", getpid())
        / "app.kestrune.desktop";
    auto file = file_in(dir);
    EXPECT_EQ(file.filename(), ".window-state.json");
    EXPECT_EQ(load(file, "main"), std::nullopt);
    ASSERT_TRUE(save(file, "main", { 1500, 950, 40, 50, false }));
    EXPECT_EQ(load(file, "main"), (WindowState { 1500, 950, 40, 50, false }));
    // Appends to a copy of the path, giving .window-state.json.tmp beside the file, which must not
    // remain after a save.
    EXPECT_FALSE(fs::exists(fs::path(file) += ".tmp"));
    fs::remove_all(dir.parent_path());

    auto blocked = fs::temp_directory_path() / fmt::format("kestrune-window-state-file-{}", getpid());
    // The temporary stream closes at the end of the statement, so the file exists before save
    // tries to make a directory beneath it.
    std::ofstream(blocked) << "a file, not a directory";
    EXPECT_FALSE(save(file_in(blocked / "app.kestrune.desktop"), "main", { 1500, 950, 40, 50, false }));
    fs::remove(blocked);
}
