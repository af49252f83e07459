/*
 * Classifies a store error by the first nonzero SQLite code along its chain of causes.
 */
#include "kestrune_core/db.hpp"

#include <sqlite3.h>

namespace kestrune_core::db {

DbError::Failure DbError::failure() const
{
    for (auto const* error = this; error; error = error->cause.get()) {
        if (error->code == 0)
            continue;
        // The low byte is the primary code: SQLITE_BUSY_SNAPSHOT, 517, gives 5, which is
        // SQLITE_BUSY.
        switch (error->code & 0xff) {
        case SQLITE_FULL:
            return Failure::disk_full;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return Failure::locked;
        case SQLITE_READONLY:
            return Failure::read_only;
        default:
            return Failure::other;
        }
    }
    return Failure::other;
}

} // namespace kestrune_core::db
