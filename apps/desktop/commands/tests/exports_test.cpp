// What the resume's and the letter's exports share: the refusals, and the file written whole or not
// at all, of which an export cut short leaves nothing that lasts.

#include "document_fixture.hpp"
#include "kestrune_desktop_lib/commands/exports.hpp"

#include <csignal>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kestrune_desktop_lib;
using namespace kestrune_desktop_lib::testing_support;

namespace {

using Exports = DocumentHarness;

// Sets a file's times back, as if it had been left that long ago.
void age(std::filesystem::path const& path, std::chrono::seconds by)
{
    timespec times[2] {};
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - by.count();
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

} // namespace

TEST(ExportRefusals, OnlyBlockingFindingsRefuseAnExport)
{
    // Their messages are joined by one space.
    using kestrune_docs::factgate::Severity;
    EXPECT_TRUE(exports::refuse_blocked({}));
    EXPECT_TRUE(exports::refuse_blocked({ { Severity::Warn, "a", "W" } }));
    auto refusal = exports::refuse_blocked(
        { { Severity::Block, "a", "A." }, { Severity::Warn, "b", "W." }, { Severity::Block, "c", "B." } });
    ASSERT_FALSE(refusal);
    EXPECT_EQ(refusal.error().message, "Fix these before exporting: A. B.");
}

// A write that fails half way, here at the file-size limit, leaves the earlier file whole and no
// temporary file behind.
TEST_F(Exports, AFailedWriteKeepsTheEarlierFileWhole)
{
    auto path = files / "resume.pdf";
    write_file(path, "an earlier export");

    rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto written = exports::write_export(path.string(), std::string(64 * 1024, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, fmt::format("Couldn't write {}: File too large", path.string()));
    EXPECT_EQ(read_file(path), "an earlier export");
    EXPECT_EQ(listing(files), std::vector<std::string> { "resume.pdf" });

    // The same write without the limit replaces the file whole.
    ASSERT_TRUE(exports::write_export(path.string(), std::string(64 * 1024, 'x')));
    EXPECT_EQ(read_file(path), std::string(64 * 1024, 'x'));
    EXPECT_EQ(listing(files), std::vector<std::string> { "resume.pdf" });
}

// A program killed in the middle of an export (here by the file-size limit's signal, whose default
// action ends it as a kill does) leaves its temporary file beside the earlier export. The next export to
// that folder removes it, and nothing else there.
TEST_F(Exports, TheNextExportToAFolderRemovesWhatAKilledOneLeft)
{
    save_profile();
    auto job = posting();
    auto path = files / "resume.pdf";
    write_file(path, "an earlier export");
    // Another program's hidden temporary file, named the way most are.
    auto other = write_file(files / ".resume.pdf.Ab12Cd", "someone else's");

    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        rlimit none { 0, 0 };
        rlimit small { 4096, 4096 };
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &small);
        std::signal(SIGXFSZ, SIG_DFL);
        (void)exports::write_export(path.string(), std::string(64 * 1024, 'x'));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the export ran to its end";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

    auto left = listing(files);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(read_file(path), "an earlier export");
    std::erase_if(
        left, [](std::string const& name) { return name == "resume.pdf" || name == ".resume.pdf.Ab12Cd"; });
    ASSERT_EQ(left.size(), 1u);
    auto leftover = files / left[0];
    EXPECT_EQ(read_file(leftover).size(), 4096u);

    // An export a moment later, while the killed one's file might still be another window's write at
    // work, leaves it; one after a minute removes it.
    ASSERT_TRUE(call("resume_export",
        export_request(
            job, kestrune_docs::resume::ResumeDoc::from_profile(profile_with_experience()), path.string()))
                    .ok);
    EXPECT_EQ(listing(files), (std::vector<std::string> { ".resume.pdf.Ab12Cd", left[0], "resume.pdf" }));
    age(leftover, std::chrono::minutes(2));
    ASSERT_TRUE(call("resume_export",
        export_request(
            job, kestrune_docs::resume::ResumeDoc::from_profile(profile_with_experience()), path.string()))
                    .ok);
    EXPECT_EQ(listing(files), (std::vector<std::string> { ".resume.pdf.Ab12Cd", "resume.pdf" }));
    EXPECT_EQ(read_file(other), "someone else's");
    EXPECT_TRUE(read_file(path).starts_with("%PDF-"));
}
