// A stand-in for the compiler in the tests of how the renderer runs it. It takes the compiler's
// command line, reads the first word of the markup file to choose what to do, and reports what it was
// given as error lines in the compiler's short diagnostic format, which the renderer passes on.
//
//   report           report every argument, every environment variable, the directory it runs in, the
//                    mode of the project root and the open file descriptors, then fail
//   sleep <file>     write the process id into <file>, then sleep far past any test's deadline
//   fail             exit with status 3 and say nothing
//   crash            die of SIGSEGV
//   succeed          exit with status 0 and write nothing
//   pages <n>        write n SVG pages named with zero-padded numbers, each holding its own number

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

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
    std::string const input = arguments[arguments.size() - 2];
    std::string const output = arguments.back();

    std::ifstream markup_file(input);
    std::string word;
    markup_file >> word;

    if (word == "report") {
        markup_file.close();
        for (auto const& argument : arguments)
            std::cerr << "error: arg=" << argument << "\n";
        for (char** variable = environ; *variable; ++variable)
            std::cerr << "error: env=" << *variable << "\n";
        char cwd[4096];
        std::cerr << "error: cwd=" << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
        struct stat info { };
        stat(root.c_str(), &info);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(info.st_mode & 07777));
        std::cerr << "error: root-mode=" << mode << "\n";
        if (DIR* descriptors = opendir("/proc/self/fd")) {
            while (dirent* entry = readdir(descriptors)) {
                std::string name = entry->d_name;
                if (name != "." && name != ".." && std::stoi(name) != dirfd(descriptors))
                    std::cerr << "error: fd=" << name << "\n";
            }
            closedir(descriptors);
        }
        return 1;
    }
    if (word == "sleep") {
        std::string pid_file;
        markup_file >> pid_file;
        std::ofstream(pid_file) << getpid();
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
        auto const pattern = output.find("{n}");
        if (pattern == std::string::npos)
            return 4;
        int const width = static_cast<int>(std::to_string(count).size());
        for (int page = 1; page <= count; ++page) {
            char number[16];
            std::snprintf(number, sizeof number, "%0*d", width, page);
            auto path = output.substr(0, pattern) + number + output.substr(pattern + 3);
            std::ofstream(path) << "<svg>" << page << "</svg>";
        }
        return 0;
    }
    std::cerr << "main.typ:1:1: error: unknown instruction " << word << "\n";
    return 1;
}
