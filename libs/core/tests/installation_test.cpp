#include <kestrune_core/installation.hpp>

#include <gtest/gtest.h>

namespace installation = kestrune_core::installation;

TEST(Installation, FilesAreFoundAboveTheProgramsFolder)
{
    auto const program = installation::program();
    ASSERT_FALSE(program.empty());
    EXPECT_TRUE(std::filesystem::equivalent(program, "/proc/self/exe"));
    EXPECT_EQ(installation::prefix(), program.parent_path().parent_path());
}

// The private libraries themselves are loaded by the tests of what uses them (the HTTP clients, the
// PDF engine); these are the ways a load fails.
TEST(Installation, APrivateLibraryThatCannotBeLoadedSaysWhy)
{
    auto const folder = (installation::prefix() / "lib" / "kestrune" / "private").string();
    struct Case {
        std::string_view file;
        char const* entry;
        std::string message;
    };
    Case const cases[] = {
        { "libkestrune_missing.so", "kestrune_missing",
            "couldn't load " + folder
                + "/libkestrune_missing.so: cannot open shared object file: No such "
                  "file or directory" },
        { "libkestrune_curl.so", "kestrune_no_such_entry",
            "couldn't load " + folder + "/libkestrune_curl.so: it has no kestrune_no_such_entry" },
        // The file is there, and is no library: the typesetter, in the folder above the libraries'.
        { "../typst", "kestrune_typst", "" },
    };
    for (auto const& c : cases) {
        auto loaded = installation::private_library(c.file, c.entry);
        ASSERT_FALSE(loaded) << c.file;
        if (c.message.empty())
            EXPECT_TRUE(loaded.error().message.starts_with("couldn't load " + folder + "/../typst: "))
                << loaded.error().message;
        else
            EXPECT_EQ(loaded.error().message, c.message);
    }
}
