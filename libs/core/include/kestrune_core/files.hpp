#pragma once

// The program's one owner of a file descriptor, and its one way to write a file whole or not at all.
//
// - `Descriptor` holds one open descriptor and closes it with itself, so no early return leaves one
//   open. Every descriptor the program opens is held by one.
// - `write_whole` writes a file so that it holds either its earlier content or all of the new bytes:
//   they go to a temporary file in the same folder (so the closing rename never crosses file systems),
//   reach the disk, and then replace the target in one rename, which reaches the disk with the folder.
//   On failure the temporary file is removed and the target is left as it was.
// - A write that the program's end cut short (a kill, a crash, a power cut) leaves its temporary file
//   behind. Its name says whose it is, `.{name}.kestrune-{six characters}.partial`, and the writer holds
//   a lock on it for as long as it writes. `remove_leftovers` removes such files from a folder, and only
//   those: a regular file of that name, owned by this user, that no writer holds, and that nothing has
//   touched for a minute. Every `write_whole` first removes the leftovers in its folder.

#include "kestrune_core/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace kestrune_core::files {

class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : m_fd(fd)
    { }
    ~Descriptor() { reset(); }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    Descriptor(Descriptor&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    { }
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Closes the descriptor now; answers close's error number, 0 when it closed cleanly or held none.
    // A file written through the descriptor is only known to be written once close succeeds.
    int close();
    void reset() { (void)close(); }

private:
    int m_fd = -1;
};

// The system's text for an error number ("No space left on device").
std::string system_message(int error);

// Writes `bytes` to `path` whole or not at all, giving a new file `mode` exactly (a replaced file gets
// it too). Fails with the system's text of what went wrong, the target unchanged.
Result<void> write_whole(std::filesystem::path const& path, std::string_view bytes, mode_t mode);

// Whether a file name is that of a temporary file of `write_whole`.
bool is_temporary_name(std::string_view name);

// Removes the temporary files that interrupted writes left in `folder` (see above), those untouched for
// at least `untouched_for`; answers how many it removed. A folder that cannot be read removes nothing.
std::size_t remove_leftovers(
    std::filesystem::path const& folder, std::chrono::seconds untouched_for = std::chrono::minutes(1));

} // namespace kestrune_core::files
