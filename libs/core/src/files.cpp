#include "kestrune_core/files.hpp"

#include "kestrune_core/ascii.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kestrune_core::files {

namespace {

constexpr std::string_view marker = ".kestrune-";
constexpr std::string_view suffix = ".partial";
constexpr std::size_t random_characters = 6;
// A temporary name is the target's name with 25 more bytes; a target name longer than this is cut in the
// temporary's, so that it stays within the 255 bytes a file name may have.
constexpr std::size_t longest_kept_name = 200;

std::filesystem::path folder_of(std::filesystem::path const& path)
{
    auto folder = path.parent_path();
    return folder.empty() ? std::filesystem::path(".") : folder;
}

// Makes the file's folder entry as durable as the file. A folder that cannot be synced still holds the
// complete file.
void sync_folder(std::filesystem::path const& folder)
{
    Descriptor entry { ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) };
    if (entry.valid())
        (void)::fsync(entry.get());
}

} // namespace

int Descriptor::close()
{
    if (m_fd < 0)
        return 0;
    // The descriptor is gone whatever close answers: retrying it could close another thread's.
    int const closed = ::close(std::exchange(m_fd, -1));
    return closed == 0 ? 0 : errno;
}

std::string system_message(int error)
{
    return std::system_category().message(error);
}

bool is_temporary_name(std::string_view name)
{
    if (!name.starts_with('.') || !name.ends_with(suffix))
        return false;
    name.remove_prefix(1);
    name.remove_suffix(suffix.size());
    if (name.size() < marker.size() + random_characters + 1)
        return false;
    auto random = name.substr(name.size() - random_characters);
    name.remove_suffix(random_characters);
    return name.ends_with(marker)
        && std::ranges::all_of(random, [](char c) { return ascii::is_alpha(c) || ascii::is_digit(c); });
}

std::size_t remove_leftovers(std::filesystem::path const& folder, std::chrono::seconds untouched_for)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error)
        return 0;
    auto const latest_touch = std::chrono::system_clock::now() - untouched_for;
    std::size_t removed = 0;
    for (auto const& entry : entries) {
        auto const name = entry.path().filename().string();
        if (!is_temporary_name(name))
            continue;
        // Opened without following a link and without waiting on a pipe: only a regular file of this
        // user's is a leftover of this program's.
        Descriptor file { ::open(
            entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) };
        if (!file.valid())
            continue;
        struct stat opened { };
        if (::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid())
            continue;
        auto const touched = std::chrono::system_clock::time_point(
            std::chrono::seconds(opened.st_mtim.tv_sec) + std::chrono::nanoseconds(opened.st_mtim.tv_nsec));
        if (touched > latest_touch)
            continue;
        // A writer holds its file's lock until it has renamed or removed it.
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name must still be the file that was looked at, not one put in its place since.
        struct stat named { };
        if (::lstat(entry.path().c_str(), &named) != 0 || named.st_dev != opened.st_dev
            || named.st_ino != opened.st_ino)
            continue;
        if (::unlink(entry.path().c_str()) == 0)
            ++removed;
    }
    return removed;
}

Result<void> write_whole(std::filesystem::path const& path, std::string_view bytes, mode_t mode)
{
    auto const folder = folder_of(path);
    remove_leftovers(folder);

    auto name = path.filename().string();
    if (name.size() > longest_kept_name)
        name.resize(longest_kept_name);
    auto temporary = (folder / ("." + name + std::string(marker) + "XXXXXX" + std::string(suffix))).string();
    Descriptor file { ::mkostemps(temporary.data(), static_cast<int>(suffix.size()), O_CLOEXEC) };
    if (!file.valid())
        return fail(system_message(errno));
    // Held until the file is renamed or removed, so that no other program's `remove_leftovers` takes
    // the file for a leftover while it is written. A file system without locks still writes it.
    (void)::flock(file.get(), LOCK_EX | LOCK_NB);
    auto abandon = [&](int error) {
        file.reset();
        ::unlink(temporary.c_str());
        return fail(system_message(error));
    };
    if (::fchmod(file.get(), mode) != 0)
        return abandon(errno);
    for (std::size_t written = 0; written < bytes.size();) {
        auto const count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return abandon(errno);
        }
        written += static_cast<std::size_t>(count);
    }
    if (::fsync(file.get()) != 0)
        return abandon(errno);
    if (int const error = file.close(); error != 0)
        return abandon(error);
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return abandon(errno);
    sync_folder(folder);
    return {};
}

} // namespace kestrune_core::files
