// Board and scan-run queries: following, listing, pausing and removing boards, the outcome of each
// board's latest fetch, and one row per scan of all boards. Each is a single statement.

#include <kestrune_core/db.hpp>

#include "db_internal.hpp"

namespace kestrune_core::db {

using namespace detail;

namespace {

// The columns are looked up by name, so the order in which SELECT * yields them does not matter.
// The statement must already stand on a row, that is, after an executeStep that returned true.
models::Board read_board(SQLite::Statement const& row)
{
    models::Board board;
    board.id = int_column(row, "id");
    board.provider = text_column(row, "provider");
    board.slug = text_column(row, "slug");
    board.company = text_column(row, "company");
    board.enabled = flag_column(row, "enabled");
    board.last_run_at = ts(text_view_column(row, "last_run_at"));
    board.last_error = optional_text_column(row, "last_error");
    board.last_count = optional_int_column(row, "last_count");
    return board;
}

} // namespace

// Both the insert and the update on conflict return a row, so the caller gets the board's id
// whether or not it was already followed. The insert leaves the run facts to the table's defaults
// until record_board_run writes them.
DbResult<std::int64_t> Db::add_board(
    std::string_view provider, std::string_view slug, std::string_view company) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::int64_t> {
        // Following a board that is already followed renames and re-enables it, keeping its id and
        // its run facts.
        auto insert
            = connection.prepare("INSERT INTO board (provider, slug, company) VALUES (?, ?, ?) "
                                 "ON CONFLICT(provider, slug) DO UPDATE SET company = excluded.company, "
                                 "enabled = 1 RETURNING id");
        insert.bind_text(1, provider);
        insert.bind_text(2, slug);
        insert.bind_text(3, company);
        insert->executeStep();
        return int_column(*insert, "id");
    });
}

DbResult<std::vector<models::Board>> Db::list_boards() const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<std::vector<models::Board>> {
        // NOCASE folds ASCII letters only: "acme" and "Acme" sort as equals, "É" and "é" do not.
        auto query = connection.prepare("SELECT * FROM board ORDER BY company COLLATE NOCASE");
        std::vector<models::Board> boards;
        while (query->executeStep())
            boards.push_back(read_board(*query));
        return boards;
    });
}

// An id that no board has changes no row and still answers success; only a failure to get a
// connection or to run the statement is an error.
DbResult<void> Db::set_board_enabled(std::int64_t id, bool enabled) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto update = connection.prepare("UPDATE board SET enabled = ? WHERE id = ?");
        update.bind_flag(1, enabled);
        update.bind_int(2, id);
        update->exec();
        return {};
    });
}

// The run facts live in the board's row and go with it. Following the same provider and slug later
// inserts a fresh row instead of reviving this one.
DbResult<void> Db::remove_board(std::int64_t id) const
{
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto remove = connection.prepare("DELETE FROM board WHERE id = ?");
        remove.bind_int(1, id);
        remove->exec();
        return {};
    });
}

// With a last_count of 12, a call with no count and the error "timeout" keeps 12 and stores the
// error. A following call with count 0 and no error stores 0, since COALESCE skips only NULL, and
// clears the error.
DbResult<void> Db::record_board_run(
    std::int64_t id, std::optional<std::int64_t> count, std::optional<std::string_view> error) const
{
    // Taken before the wait for a connection, so a busy pool does not shift the recorded time. The
    // string is bound in place and must therefore outlive the statement inside the lambda.
    auto const now = Timestamp::now().to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        // A failed fetch keeps the count of the last successful one; a successful fetch clears the
        // error of an earlier failure.
        auto update
            = connection.prepare("UPDATE board SET last_run_at = ?, last_count = COALESCE(?, last_count), "
                                 "last_error = ? WHERE id = ?");
        update.bind_text_in_place(1, now);
        update.bind_int(2, count);
        update.bind_text(3, error);
        update.bind_int(4, id);
        update->exec();
        return {};
    });
}

// The finish time is the moment of this call, so it belongs after the scan's last board, once the
// counts are final.
DbResult<void> Db::record_scan_run(Timestamp started_at, std::int64_t boards, std::int64_t fetched,
    std::int64_t new_jobs, std::int64_t errors) const
{
    auto const now = Timestamp::now().to_store_text();
    auto const started = started_at.to_store_text();
    return with_connection(*m_pool, [&](Connection& connection) -> DbResult<void> {
        auto insert
            = connection.prepare("INSERT INTO scan_run (started_at, finished_at, boards, fetched, new_jobs, "
                                 "errors) VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind_text_in_place(1, started);
        insert.bind_text_in_place(2, now);
        insert.bind_int(3, boards);
        insert.bind_int(4, fetched);
        insert.bind_int(5, new_jobs);
        insert.bind_int(6, errors);
        insert->exec();
        return {};
    });
}

} // namespace kestrune_core::db
