#pragma once

// Job rows written straight into a store file through a raw connection, for the tests that need a
// posting at an exact status time or with exact columns, without going through the merge of drafts.

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdint>
#include <string>

namespace kestrune_core_testing {

struct JobRow {
    std::string company = "Acme";
    std::string title;
    std::string status = "new";
    // The time of the status and of the first and last sighting ("+00:00" form, as the store writes it).
    std::string status_at = "2026-01-01T00:00:00+00:00";
    std::string location;
    // The dedup key and the link follow from this name: "key-{name}" and "{link_base}{name}".
    std::string name;
    std::string link_base = "https://example.com/";
};

// Writes the row as a manually entered posting and answers its id.
inline std::int64_t insert_job_row(SQLite::Database& database, JobRow const& row)
{
    SQLite::Statement insert { database,
        "INSERT INTO job (dedup_key, url, canonical_url, source, company, title, location, first_seen_at, "
        "last_seen_at, status, status_at) VALUES (?, ?, ?, 'manual', ?, ?, ?, ?, ?, ?, ?)" };
    auto const link = row.link_base + row.name;
    insert.bind(1, "key-" + row.name);
    insert.bind(2, link);
    insert.bind(3, link);
    insert.bind(4, row.company);
    insert.bind(5, row.title);
    insert.bind(6, row.location);
    insert.bind(7, row.status_at);
    insert.bind(8, row.status_at);
    insert.bind(9, row.status);
    insert.bind(10, row.status_at);
    insert.exec();
    return database.getLastInsertRowid();
}

} // namespace kestrune_core_testing
