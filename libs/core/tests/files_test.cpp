// Files written whole or not at all, and the leftovers of writes that were cut short.

#include <kestrune_core/files.hpp>
#include <kestrune_core_testing/temp_dir.hpp>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <csignal>

using namespace kestrune_core;
using kestrune_core_testing::TempDir;

namespace {

std::string read(std::filesystem::path const& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

void write(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> listing(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

void age(std::filesystem::path const& path, std::chrono::seconds by)
{
    timespec times[2] {};
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - by.count();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

mode_t mode_of(std::filesystem::path const& path)
{
    struct stat info { };
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

} // namespace

TEST(WriteWhole, WritesAndReplacesWithTheModeGivenAndLeavesNothingElse)
{
    TempDir dir;
    auto const file = dir.path() / "state.json";
    auto const previous = ::umask(077);
    ASSERT_TRUE(files::write_whole(file, "first", 0644));
    EXPECT_EQ(read(file), "first");
    EXPECT_EQ(mode_of(file), 0644u) << "the umask does not narrow the mode given";
    ASSERT_TRUE(files::write_whole(file, "", 0600));
    EXPECT_EQ(read(file), "");
    EXPECT_EQ(mode_of(file), 0600u);
    ::umask(previous);
    EXPECT_EQ(listing(dir.path()), std::vector<std::string> { "state.json" });

    // A name as long as a file's may be still gets its temporary file beside it.
    auto const longest = dir.path() / std::string(255, 'n');
    ASSERT_TRUE(files::write_whole(longest, "long", 0600));
    EXPECT_EQ(read(longest), "long");
}

TEST(WriteWhole, AFailureLeavesTheEarlierFileAndNoTemporaryFile)
{
    TempDir dir;
    auto const file = dir.path() / "resume.pdf";
    write(file, "earlier");

    // Half way through, at the file-size limit.
    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto const written = files::write_whole(file, std::string(64 * 1024, 'x'), 0644);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "File too large");
    EXPECT_EQ(read(file), "earlier");
    EXPECT_EQ(listing(dir.path()), std::vector<std::string> { "resume.pdf" });

    // Before the first byte: a folder that is not there, a target that is a folder.
    auto const missing = files::write_whole(dir.path() / "absent" / "resume.pdf", "x", 0644);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    std::filesystem::create_directory(dir.path() / "folder.pdf");
    auto const onto_folder = files::write_whole(dir.path() / "folder.pdf", "x", 0644);
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().message, "Is a directory");
    EXPECT_EQ(listing(dir.path()), (std::vector<std::string> { "folder.pdf", "resume.pdf" }));
}

TEST(WriteWhole, TemporaryNamesAreTheWritersOwn)
{
    struct Case {
        std::string_view name;
        bool temporary;
    };
    Case const cases[] = {
        { ".resume.pdf.kestrune-Ab12Cd.partial", true },
        { ".x.kestrune-000000.partial", true },
        { ".resume.pdf.Ab12Cd", false },
        { "resume.pdf.kestrune-Ab12Cd.partial", false },
        { ".kestrune-Ab12Cd.partial", false },
        { ".resume.pdf.kestrune-Ab12C.partial", false },
        { ".resume.pdf.kestrune-Ab12C-.partial", false },
        { ".resume.pdf.kestrune-Ab12Cd.partial~", false },
        { ".resume.pdf.kestrune-Ab12Cd", false },
    };
    for (auto const& c : cases)
        EXPECT_EQ(files::is_temporary_name(c.name), c.temporary) << c.name;
}

// Only the leftovers of this program's writes go: a regular file of the writer's name, this user's,
// held by no writer, untouched for the time given.
TEST(WriteWhole, LeftoversAreRemovedAndNothingElse)
{
    TempDir dir;
    auto const folder = dir.path();
    auto const at = [&](std::string_view name) { return folder / name; };
    auto const old = std::chrono::minutes(2);

    write(at(".a.pdf.kestrune-Aa11Aa.partial"), "cut short");
    age(at(".a.pdf.kestrune-Aa11Aa.partial"), old);
    // Just written: another window's write may still be at work on it.
    write(at(".b.pdf.kestrune-Bb22Bb.partial"), "fresh");
    // Held by a writer that is still at work.
    write(at(".c.pdf.kestrune-Cc33Cc.partial"), "held");
    age(at(".c.pdf.kestrune-Cc33Cc.partial"), old);
    files::Descriptor writer { ::open(at(".c.pdf.kestrune-Cc33Cc.partial").c_str(), O_RDONLY | O_CLOEXEC) };
    ASSERT_EQ(::flock(writer.get(), LOCK_EX | LOCK_NB), 0);
    // Other programs' files, and files of the name that are no file of this program's writes.
    write(at(".a.pdf.Aa11Aa"), "another program's");
    age(at(".a.pdf.Aa11Aa"), old);
    write(at("target.txt"), "the user's");
    std::filesystem::create_symlink(at("target.txt"), at(".d.pdf.kestrune-Dd44Dd.partial"));
    age(at(".d.pdf.kestrune-Dd44Dd.partial"), old);
    std::filesystem::create_directory(at(".e.pdf.kestrune-Ee55Ee.partial"));
    age(at(".e.pdf.kestrune-Ee55Ee.partial"), old);
    bool const other_owner = ::geteuid() == 0;
    if (other_owner) {
        write(at(".f.pdf.kestrune-Ff66Ff.partial"), "another account's");
        ASSERT_EQ(::chown(at(".f.pdf.kestrune-Ff66Ff.partial").c_str(), 65534, 65534), 0);
        age(at(".f.pdf.kestrune-Ff66Ff.partial"), old);
    }
    auto const before = listing(folder);

    EXPECT_EQ(files::remove_leftovers(folder), 1u);
    auto expected = before;
    std::erase(expected, ".a.pdf.kestrune-Aa11Aa.partial");
    EXPECT_EQ(listing(folder), expected);
    EXPECT_EQ(read(at("target.txt")), "the user's");

    // Once its writer is gone, the held one is a leftover too; a fresh one waits its minute.
    writer.reset();
    EXPECT_EQ(files::remove_leftovers(folder), 1u);
    EXPECT_EQ(files::remove_leftovers(folder, std::chrono::seconds(0)), 1u);
    EXPECT_FALSE(std::filesystem::exists(at(".b.pdf.kestrune-Bb22Bb.partial")));
    EXPECT_EQ(files::remove_leftovers(folder / "absent"), 0u);

    // A write to the folder clears its leftovers first.
    write(at(".g.pdf.kestrune-Gg77Gg.partial"), "cut short");
    age(at(".g.pdf.kestrune-Gg77Gg.partial"), old);
    ASSERT_TRUE(files::write_whole(at("g.pdf"), "whole", 0644));
    EXPECT_FALSE(std::filesystem::exists(at(".g.pdf.kestrune-Gg77Gg.partial")));
}

TEST(Descriptor, ClosesOnceAndSaysHowClosingWent)
{
    TempDir dir;
    int const fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    files::Descriptor owner { fd };
    files::Descriptor moved = std::move(owner);
    EXPECT_FALSE(owner.valid());
    EXPECT_EQ(moved.get(), fd);
    EXPECT_EQ(moved.close(), 0);
    EXPECT_FALSE(moved.valid());
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "the descriptor is closed";
    EXPECT_EQ(moved.close(), 0) << "a second close does nothing";
}
