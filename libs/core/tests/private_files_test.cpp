#include <kestrune_core/private_files.hpp>

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace kestrune_core;

// A document the user exports gets their umask's mode, whatever it is, and reading it changes nothing.
TEST(PrivateFiles, DocumentsTakeTheUmasksMode)
{
    auto const previous = ::umask(022);
    for (auto [mask, mode] :
        { std::pair<mode_t, mode_t> { 022, 0644 }, { 002, 0664 }, { 077, 0600 }, { 0, 0666 } }) {
        ::umask(mask);
        EXPECT_EQ(document_mode(), mode) << std::oct << mask;
        EXPECT_EQ(::umask(mask), mask) << "the umask is left as it was";
    }
    ::umask(previous);
}
