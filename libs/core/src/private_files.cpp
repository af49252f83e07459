#include <kestrune_core/private_files.hpp>

#include <kestrune_core/files.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <spdlog/spdlog.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrune_core {

void keep_private(std::filesystem::path const& path, mode_t mode)
{
    // A symbolic link is the user's own arrangement: what it points to, and that thing's mode, are
    // theirs (a data folder kept on another disk, say), so neither is changed.
    struct stat status { };
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return;
    auto const current = status.st_mode & 07777;
    if ((current & ~mode) == 0)
        return;
    // A file of another account is not ours to change, even where the process could (as root).
    if (status.st_uid != ::geteuid()) {
        spdlog::warn("{} belongs to another user (uid {}); its mode {:04o} is left as it is", path.string(),
            status.st_uid, current);
        return;
    }
    if (::chmod(path.c_str(), current & mode) != 0) {
        spdlog::warn(
            "{} could not be made private (mode {:04o}): {}", path.string(), current, std::strerror(errno));
    }
}

void create_private_file(std::filesystem::path const& path, mode_t mode)
{
    files::Descriptor file { ::open(
        path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode) };
    if (!file.valid())
        return;
    // The umask narrows the mode given to open, never widens it; fchmod sets it exactly.
    ::fchmod(file.get(), mode);
}

mode_t document_mode()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:"))
            return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return 0644;
}

} // namespace kestrune_core
