// A stand-in for the compiler in the tests of how the renderer runs it. It takes the compiler's
// command line, reads the first word of the markup file to choose what to do, and reports what it was
// given as error lines in the compiler's short diagnostic format, which the renderer passes on.
//
//   report           report every argument, every environment variable, the directory it runs in, the
//                    mode of the project root and the open file descriptors, then fail
//   report-to <file> append the same report to <file>, then write one page as "pages 1" does
//   sleep <file>     write the process id into <file>, then sleep far past any test's deadline
//   fail             exit with status 3 and say nothing
//   crash            die of SIGSEGV
//   succeed          exit with status 0 and write nothing
//   slow <ms> ...    wait <ms> milliseconds, then do what the rest of the markup says
//   pages <n>        write n SVG pages named with zero-padded numbers, each holding its own number, and
//                    for a PDF a file holding the number of pages
//
// Started as "watch" it does the same once, and again each time the markup or the data file changes,
// once both have been still for a tenth of a second, reporting each time as the compiler's watch mode
// does ("[hh:mm:ss] compiled successfully in …" or "… compiled with errors", then the error lines);
// "crash" and "fail" end it. As the compiler does, it begins watching its files (with an inotify watch
// on each) only once its first layout is reported, so a change made before then goes unseen; with the
// word "late" anywhere in the first markup it begins half a second after that report, as a busy machine
// may make the compiler do.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

namespace {

// Writes `count` SVG pages named with zero-padded numbers, each holding its own number, or for a PDF a
// file holding the number of pages.
void write_pages(std::string const& output, int count)
{
    auto const pattern = output.find("{n}");
    if (pattern == std::string::npos) {
        std::ofstream(output) << "pdf of " << count << " pages";
        return;
    }
    int const width = static_cast<int>(std::to_string(count).size());
    for (int page = 1; page <= count; ++page) {
        char number[16];
        std::snprintf(number, sizeof number, "%0*d", width, page);
        auto path = output.substr(0, pattern) + number + output.substr(pattern + 3);
        std::ofstream(path) << "<svg>" << page << "</svg>";
    }
}

// What one layout does; answers the exit status, or -1 to go on sleeping.
int lay_out(std::vector<std::string> const& arguments, std::string const& root, std::ostream& report_to)
{
    std::string const input = arguments[arguments.size() - 2];
    std::string const output = arguments.back();
    std::ifstream markup_file(input);
    std::string word;
    markup_file >> word;
    while (word == "slow") {
        int milliseconds = 0;
        markup_file >> milliseconds >> word;
        usleep(static_cast<useconds_t>(std::max(milliseconds, 0)) * 1000);
    }

    if (word == "report" || word == "report-to") {
        std::string report_file;
        markup_file >> report_file;
        markup_file.close();
        std::ostringstream report;
        for (auto const& argument : arguments)
            report << "error: arg=" << argument << "\n";
        for (char** variable = environ; *variable; ++variable)
            report << "error: env=" << *variable << "\n";
        char cwd[4096];
        report << "error: cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        struct stat info { };
        stat(root.c_str(), &info);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
        report << "error: root-mode=" << mode << "\n";
        if (DIR* descriptors = opendir("/proc/self/fd")) {
            while (dirent* entry = readdir(descriptors)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && std::stoi(name) != dirfd(descriptors))
                    report << "error: fd=" << name << "\n";
            }
            closedir(descriptors);
        }
        if (word == "report") {
            report_to << report.str();
            return 1;
        }
        std::ofstream(report_file, std::ios::app) << report.str();
        write_pages(output, 1);
        return 0;
    }
    if (word == "sleep") {
        std::string pid_file;
        markup_file >> pid_file;
        // Written whole under another name first: a reader must never see it empty.
        auto const written = pid_file + "." + std::to_string(getpid());
        std::ofstream(written) << getpid();
        std::rename(written.c_str(), pid_file.c_str());
        sleep(600);
        return 0;
    }
    if (word == "fail")
        return 3;
    if (word == "crash") {
        std::raise(SIGSEGV);
        return 0;
    }
    if (word == "succeed")
        return 0;
    if (word == "pages") {
        int count = 0;
        markup_file >> count;
        write_pages(output, count);
        return 0;
    }
    report_to << "main.typ:1:1: error: unknown instruction " << word << "\n";
    return 1;
}

// When either file last changed, as far as its status tells.
std::string stamp(std::string const& path)
{
    struct stat info { };
    if (stat(path.c_str(), &info) != 0)
        return {};
    return std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":"
        + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> arguments(argv, argv + argc);
    std::string root;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == "--root")
            root = arguments[i + 1];
    }
    if (root.empty() || arguments.size() < 3) {
        std::cerr << "error: no project root\n";
        return 2;
    }
    if (arguments[1] != "watch")
        return lay_out(arguments, root, std::cerr);

    std::string const input = arguments[arguments.size() - 2];
    std::string const data = root + "/data.json";
    bool const late = [&] {
        std::ifstream markup(input);
        for (std::string word; markup >> word;) {
            if (word == "late")
                return true;
        }
        return false;
    }();
    auto const stamps = [&] { return stamp(input) + "|" + stamp(data); };
    int watches = -1;
    for (;;) {
        auto seen = stamps();
        std::ostringstream errors;
        int status = lay_out(arguments, root, errors);
        if (status == 3 || status == 2)
            return status;
        std::cerr << "\nwatching " << input << "\n\n[00:00:00] "
                  << (status == 0 ? "compiled successfully in 1.00ms" : "compiled with errors") << "\n\n"
                  << errors.str() << std::flush;
        if (watches < 0) {
            if (late)
                usleep(500'000);
            // The watches are what the live preview looks for; the changes are still told by the files'
            // status, from the moment watching began.
            watches = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            inotify_add_watch(watches, input.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
            inotify_add_watch(watches, data.c_str(), IN_MODIFY | IN_CLOSE_WRITE);
            seen = stamps();
        }
        while (stamps() == seen)
            usleep(2000);
        // Laid out once both have been still for a tenth of a second: the writes of one edit together.
        for (auto last = stamps();;) {
            usleep(100'000);
            auto const now = stamps();
            if (now == last)
                break;
            last = now;
        }
    }
}
