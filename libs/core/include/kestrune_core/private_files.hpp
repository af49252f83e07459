#pragma once

// The user's own files: the data directory and the store hold the profile, resumes, letters and notes,
// so no other local account may read them, whatever umask the program was started with.
//
// - `keep_private` narrows a file or directory that grants more than `mode` to exactly `mode`. One the
//   program cannot narrow (owned by another account, or refused by the file system) is reported once in
//   the log and left as it is: nothing is deleted or moved, and the caller goes on. A path that is a
//   symbolic link is left as it is, and so is what it points to: the user made both.
// - `create_private_file` creates a missing file empty with exactly `mode`; an existing file is left
//   alone (its mode is `keep_private`'s matter).

#include <filesystem>
#include <sys/types.h>

namespace kestrune_core {

inline constexpr mode_t owner_only_directory = 0700;
inline constexpr mode_t owner_only_file = 0600;

void keep_private(std::filesystem::path const& path, mode_t mode);

void create_private_file(std::filesystem::path const& path, mode_t mode);

// The mode the user's umask gives a new document (0666 less the umask), read without setting the umask,
// which other threads may be creating files under; 0644 where the system does not tell.
mode_t document_mode();

} // namespace kestrune_core
