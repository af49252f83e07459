/*
 * Runs the font lookup against a small folder tree built in the temporary directory.
 * page_fonts::find gets a request path and the fonts folder, and gives the file's bytes or an
 * empty result for a path it does not serve.
 */
#include "page_fonts.hpp"

#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace kestrune_desktop_lib;

// The page's faces come from the fonts folder, following its links, and nothing else is served under
// /fonts/: no other folder, no file that is not a face, nothing missing.
TEST(PageFonts, ServesTheFacesOfTheFontsFolderAndNothingElse)
{
    // The process id keeps parallel runs apart; the removal clears what an aborted run with the
    // same id left behind.
    auto const root = fs::temp_directory_path() / fmt::format("kestrune-page-fonts-{}", getpid());
    fs::remove_all(root);
    auto const fonts = root / "share" / "kestrune" / "fonts";
    auto const system = root / "system";
    fs::create_directories(fonts);
    fs::create_directories(system);
    std::ofstream(system / "Inter-Regular.otf", std::ios::binary) << "OTTO regular";
    fs::create_symlink(system / "Inter-Regular.otf", fonts / "Inter-Regular.otf");
    std::ofstream(fonts / "Inter-Bold.otf", std::ios::binary) << "OTTO bold";
    // This file really exists one level up, so a lookup that followed the dots would return its
    // bytes instead of failing for want of a file.
    std::ofstream(root / "share" / "kestrune" / "secret.otf", std::ios::binary) << "not a face of the folder";
    std::ofstream(fonts / "notes.txt") << "not a face";
    // The link's target is never created, so the name is listed in the folder but cannot be read.
    fs::create_symlink(system / "Inter-Gone.otf", fonts / "Inter-Gone.otf");

    auto regular = page_fonts::find("/fonts/Inter-Regular.otf", fonts);
    ASSERT_TRUE(regular);
    EXPECT_EQ(*regular, "OTTO regular");
    ASSERT_TRUE(page_fonts::find("/fonts/Inter-Bold.otf", fonts));
    EXPECT_EQ(*page_fonts::find("/fonts/Inter-Bold.otf", fonts), "OTTO bold");
    for (char const* path : { "/fonts/../secret.otf", "/fonts/..%2Fsecret.otf", "/fonts/sub/Inter-Bold.otf",
             "/fonts/notes.txt", "/fonts/", "/fonts/.otf", "/fonts/Inter-Gone.otf", "/fonts/Inter-Light.otf",
             "/assets/Inter-Bold.otf", "/fontsInter-Bold.otf" })
        EXPECT_FALSE(page_fonts::find(path, fonts)) << path;
    fs::remove_all(root);
}
