#pragma once

// A store whose disk is full, on demand. The first `FullDisk` of a process puts a thin file layer
// under SQLite (a VFS over the system's default one, made the default itself), which passes every call
// through; while a `FullDisk` lives, each write to a database file or to its write-ahead log fails
// with SQLITE_FULL, as on a file system with no space left. In write-ahead-log mode a commit is where
// a change is first written, so every write of the store meets the fault at its commit. Reads, the
// shared-memory index and the temporary files SQLite keeps in memory or elsewhere are not touched.

#include <atomic>
#include <cstring>

#include <sqlite3.h>

namespace kestrune_core_testing {

namespace full_disk_detail {

inline std::atomic<bool> failing { false };
inline sqlite3_vfs* base = nullptr;

struct File {
    sqlite3_file file;
    sqlite3_file* real;
    bool full_when_failing;
};

inline sqlite3_file* real(sqlite3_file* file)
{
    return reinterpret_cast<File*>(file)->real;
}

inline int write(sqlite3_file* file, void const* data, int size, sqlite3_int64 offset)
{
    if (failing && reinterpret_cast<File*>(file)->full_when_failing)
        return SQLITE_FULL;
    return real(file)->pMethods->xWrite(real(file), data, size, offset);
}

inline sqlite3_io_methods const io_methods = {
    3,
    [](sqlite3_file* file) {
        auto* inner = real(file);
        int code = inner->pMethods ? inner->pMethods->xClose(inner) : SQLITE_OK;
        file->pMethods = nullptr;
        return code;
    },
    [](sqlite3_file* file, void* data, int size, sqlite3_int64 offset) {
        return real(file)->pMethods->xRead(real(file), data, size, offset);
    },
    write,
    [](sqlite3_file* file, sqlite3_int64 size) { return real(file)->pMethods->xTruncate(real(file), size); },
    [](sqlite3_file* file, int flags) { return real(file)->pMethods->xSync(real(file), flags); },
    [](sqlite3_file* file, sqlite3_int64* size) { return real(file)->pMethods->xFileSize(real(file), size); },
    [](sqlite3_file* file, int lock) { return real(file)->pMethods->xLock(real(file), lock); },
    [](sqlite3_file* file, int lock) { return real(file)->pMethods->xUnlock(real(file), lock); },
    [](sqlite3_file* file, int* out) { return real(file)->pMethods->xCheckReservedLock(real(file), out); },
    [](sqlite3_file* file, int operation, void* argument) {
        return real(file)->pMethods->xFileControl(real(file), operation, argument);
    },
    [](sqlite3_file* file) { return real(file)->pMethods->xSectorSize(real(file)); },
    [](sqlite3_file* file) { return real(file)->pMethods->xDeviceCharacteristics(real(file)); },
    [](sqlite3_file* file, int region, int size, int extend, void volatile** out) {
        return real(file)->pMethods->xShmMap(real(file), region, size, extend, out);
    },
    [](sqlite3_file* file, int offset, int count, int flags) {
        return real(file)->pMethods->xShmLock(real(file), offset, count, flags);
    },
    [](sqlite3_file* file) { real(file)->pMethods->xShmBarrier(real(file)); },
    [](sqlite3_file* file, int remove) { return real(file)->pMethods->xShmUnmap(real(file), remove); },
    [](sqlite3_file* file, sqlite3_int64 offset, int size, void** out) {
        return real(file)->pMethods->xFetch(real(file), offset, size, out);
    },
    [](sqlite3_file* file, sqlite3_int64 offset, void* page) {
        return real(file)->pMethods->xUnfetch(real(file), offset, page);
    },
};

inline int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    auto* own = reinterpret_cast<File*>(file);
    own->real = reinterpret_cast<sqlite3_file*>(own + 1);
    own->full_when_failing = (flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL)) != 0;
    file->pMethods = nullptr;
    int code = base->xOpen(base, name, own->real, flags, out_flags);
    // SQLite calls xClose on a file whose methods are set, even when its open failed.
    if (own->real->pMethods)
        file->pMethods = &io_methods;
    return code;
}

inline sqlite3_vfs* install()
{
    static sqlite3_vfs vfs = [] {
        base = sqlite3_vfs_find(nullptr);
        sqlite3_vfs made;
        std::memcpy(&made, base, sizeof made);
        made.zName = "kestrune-full-disk";
        made.szOsFile = static_cast<int>(sizeof(File)) + base->szOsFile;
        made.pNext = nullptr;
        made.xOpen = open;
        // Every other call reaches the system's VFS with its own handle, whose data it reads.
        made.xDelete
            = [](sqlite3_vfs*, char const* name, int sync) { return base->xDelete(base, name, sync); };
        made.xAccess = [](sqlite3_vfs*, char const* name, int flags, int* out) {
            return base->xAccess(base, name, flags, out);
        };
        made.xFullPathname = [](sqlite3_vfs*, char const* name, int size, char* out) {
            return base->xFullPathname(base, name, size, out);
        };
        made.xDlOpen = [](sqlite3_vfs*, char const* name) { return base->xDlOpen(base, name); };
        made.xDlError = [](sqlite3_vfs*, int size, char* out) { base->xDlError(base, size, out); };
        made.xDlSym = [](sqlite3_vfs*, void* handle, char const* symbol) {
            return base->xDlSym(base, handle, symbol);
        };
        made.xDlClose = [](sqlite3_vfs*, void* handle) { base->xDlClose(base, handle); };
        made.xRandomness
            = [](sqlite3_vfs*, int size, char* out) { return base->xRandomness(base, size, out); };
        made.xSleep = [](sqlite3_vfs*, int microseconds) { return base->xSleep(base, microseconds); };
        made.xCurrentTime = [](sqlite3_vfs*, double* out) { return base->xCurrentTime(base, out); };
        made.xGetLastError
            = [](sqlite3_vfs*, int size, char* out) { return base->xGetLastError(base, size, out); };
        made.xCurrentTimeInt64
            = [](sqlite3_vfs*, sqlite3_int64* out) { return base->xCurrentTimeInt64(base, out); };
        made.xSetSystemCall = [](sqlite3_vfs*, char const* name, sqlite3_syscall_ptr call) {
            return base->xSetSystemCall(base, name, call);
        };
        made.xGetSystemCall = [](sqlite3_vfs*, char const* name) { return base->xGetSystemCall(base, name); };
        made.xNextSystemCall
            = [](sqlite3_vfs*, char const* name) { return base->xNextSystemCall(base, name); };
        return made;
    }();
    static bool const registered = sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    (void)registered;
    return &vfs;
}

} // namespace full_disk_detail

class FullDisk {
public:
    FullDisk()
    {
        full_disk_detail::install();
        full_disk_detail::failing = true;
    }
    ~FullDisk() { full_disk_detail::failing = false; }
    FullDisk(FullDisk const&) = delete;
    FullDisk& operator=(FullDisk const&) = delete;

    // Puts the layer under SQLite without a fault, so that connections opened before the first
    // `FullDisk` (a store opened by a fixture) already go through it.
    static void prepare() { full_disk_detail::install(); }
};

// A base listed before a test fixture that opens a store in its constructor, so that the store's
// connections go through the layer: `struct Fixture : FullDiskLayer, Harness {};`.
struct FullDiskLayer {
    FullDiskLayer() { FullDisk::prepare(); }
};

} // namespace kestrune_core_testing
