#pragma once

// The store's machinery shared by its source files: connections with their cached statements, the
// pool that lends them out, transactions and the conversion of SQLite's exceptions into store errors.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>

#include <kestrune_core/db.hpp>

namespace kestrune_core::db::detail {

class Connection;

// A statement taken from a connection's cache. When it goes out of scope it is reset, which ends the
// implicit read transaction of an unfinished select, and its bindings are cleared, so no pointer to a
// caller's text outlives the call.
//
// A write is done only when its statement has run to its end. One stepped once for the row of its
// RETURNING clause ends at that reset, and in autocommit mode that is where it commits: a commit that
// fails there (a full disk, an I/O error) has undone the write. The reset's error is therefore kept on
// the connection, and the call that ran the statement answers it (`with_connection`) instead of the
// result it had built.
class Query {
public:
    Query(Connection& connection, SQLite::Statement& statement)
        : m_connection(&connection)
        , m_statement(&statement)
    { }
    Query(Query const&) = delete;
    Query& operator=(Query const&) = delete;
    ~Query();

    SQLite::Statement& operator*() const { return *m_statement; }
    SQLite::Statement* operator->() const { return m_statement; }

    // Binds a copy of the text.
    void bind_text(int index, std::string_view text);
    void bind_text(int index, std::string const& text) { m_statement->bind(index, text); }
    void bind_text(int index, std::optional<std::string_view> text);
    // Binds text without copying it, for large values; the string must outlive the statement's run.
    void bind_text_in_place(int index, std::string const& text) { m_statement->bindNoCopy(index, text); }
    void bind_int(int index, std::int64_t value)
    {
        m_statement->bind(index, static_cast<std::int64_t>(value));
    }
    void bind_int(int index, std::optional<std::int64_t> value);
    void bind_real(int index, std::optional<double> value);
    void bind_flag(int index, bool value) { bind_int(index, value ? 1 : 0); }
    void bind_null(int index) { m_statement->bind(index); }

private:
    Connection* m_connection;
    SQLite::Statement* m_statement;
};

// One open SQLite connection with the store's settings applied and its prepared statements cached by
// their text.
class Connection {
public:
    // Opens the file, creating it when missing, and applies the settings every connection gets. Throws
    // SQLite's exception on failure.
    explicit Connection(std::string const& file);

    SQLite::Database& database() { return m_database; }
    Query prepare(std::string_view sql);
    // Runs statements that return no rows, such as a migration script.
    void execute_script(std::string const& sql) { m_database.exec(sql); }
    bool in_transaction() const;

    // The first failure a statement met only when it was reset, since the last call of
    // `take_reset_failure`.
    void note_reset_failure(DbError failure);
    std::optional<DbError> take_reset_failure() { return std::exchange(m_reset_failure, std::nullopt); }

private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view> {}(text); }
    };

    SQLite::Database m_database;
    std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>, TextHash, std::equal_to<>>
        m_statements;
    std::optional<DbError> m_reset_failure;
};

class Pool;

// A connection borrowed from the pool; it goes back when the lease ends.
class Lease {
public:
    Lease(Pool& pool, std::unique_ptr<Connection> connection)
        : m_pool(&pool)
        , m_connection(std::move(connection))
    { }
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&&) = delete;
    Lease(Lease const&) = delete;
    ~Lease();

    Connection& operator*() const { return *m_connection; }
    Connection* operator->() const { return m_connection.get(); }

private:
    Pool* m_pool;
    std::unique_ptr<Connection> m_connection;
};

// At most `capacity` connections to one file, opened on demand. Callers wait in arrival order for a
// free connection, at most `wait` long.
class Pool {
public:
    static constexpr std::size_t capacity = 4;
    static constexpr std::chrono::seconds wait { 30 };

    explicit Pool(std::string file)
        : m_file(std::move(file))
    { }

    DbResult<Lease> acquire();
    std::string const& file() const { return m_file; }
    // Refuses every later `acquire`, waits for the leased connections until `deadline`, then closes the
    // idle ones after checkpointing the log. Answers whether none was still leased.
    bool close(std::chrono::steady_clock::time_point deadline);

private:
    friend class Lease;
    void give_back(std::unique_ptr<Connection> connection);

    std::string m_file;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::size_t m_open = 0;
    std::deque<std::uint64_t> m_queue;
    std::uint64_t m_next_ticket = 0;
    bool m_closed = false;
};

// A write transaction: BEGIN IMMEDIATE takes the write lock at once (waiting on the busy timeout), so
// a transaction that reads before it writes can never fail on upgrading its lock. Rolled back unless
// committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Connection& connection);
    WriteTransaction(WriteTransaction const&) = delete;
    WriteTransaction& operator=(WriteTransaction const&) = delete;
    ~WriteTransaction();

    void commit();

private:
    Connection& m_connection;
    bool m_open = true;
};

// A read transaction: several selects of one call see one snapshot of the file.
class ReadTransaction {
public:
    explicit ReadTransaction(Connection& connection);
    ReadTransaction(ReadTransaction const&) = delete;
    ReadTransaction& operator=(ReadTransaction const&) = delete;
    ~ReadTransaction();

private:
    Connection& m_connection;
};

// Runs `body` with a pooled connection and turns SQLite's exceptions into the store error, passing
// SQLite's text on unchanged. A body that succeeds although one of its statements failed when it was
// reset answers that failure: the write the body reports done did not happen.
template<class Body>
auto with_connection(Pool& pool, Body&& body) -> decltype(body(std::declval<Connection&>()))
{
    auto lease = pool.acquire();
    if (!lease)
        return tl::unexpected(std::move(lease).error());
    auto& connection = **lease;
    try {
        connection.take_reset_failure();
        auto result = body(connection);
        if (auto failure = connection.take_reset_failure(); failure && result)
            return tl::unexpected(std::move(*failure));
        return result;
    } catch (SQLite::Exception const& exception) {
        return tl::unexpected(DbError { exception.what(), exception.getExtendedErrorCode() });
    } catch (std::exception const& exception) {
        return tl::unexpected(DbError { exception.what() });
    }
}

// Typed reads of a result column by name.
std::string text_column(SQLite::Statement const& row, char const* name);
std::optional<std::string> optional_text_column(SQLite::Statement const& row, char const* name);
std::optional<std::string_view> text_view_column(SQLite::Statement const& row, char const* name);
std::int64_t int_column(SQLite::Statement const& row, char const* name);
std::optional<std::int64_t> optional_int_column(SQLite::Statement const& row, char const* name);
std::optional<double> optional_real_column(SQLite::Statement const& row, char const* name);
bool flag_column(SQLite::Statement const& row, char const* name);
// Stored JSON: text that does not parse reads as JSON null.
json::Json json_column(SQLite::Statement const& row, char const* name);

// The migration run of `migrator()` on one connection.
DbResult<void> run_migrations(Connection& connection);

} // namespace kestrune_core::db::detail
