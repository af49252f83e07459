// The store handle: opening the file, the connection pool and the pieces every query shares.

#include <kestrune_core/db.hpp>
#include <kestrune_core/private_files.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include "db_internal.hpp"

namespace kestrune_core::db {

namespace detail {

Query::~Query()
{
    if (m_statement->tryReset() != SQLITE_OK) {
        auto* handle = m_connection->database().getHandle();
        m_connection->note_reset_failure(
            DbError { sqlite3_errmsg(handle), sqlite3_extended_errcode(handle) });
    }
    m_statement->clearBindings();
}

void Query::bind_text(int index, std::string_view text)
{
    m_statement->bind(index, std::string { text });
}

void Query::bind_text(int index, std::optional<std::string_view> text)
{
    if (text)
        bind_text(index, *text);
    else
        bind_null(index);
}

void Query::bind_int(int index, std::optional<std::int64_t> value)
{
    if (value)
        bind_int(index, *value);
    else
        bind_null(index);
}

void Query::bind_real(int index, std::optional<double> value)
{
    if (value)
        m_statement->bind(index, *value);
    else
        bind_null(index);
}

namespace {

// The page cache of each connection, in KiB. SQLite's default of 2 MiB holds a few hundred of the job
// table's pages, each mostly one posting with its description: a list walking a large store along its
// ranked indexes then reads the same pages from the file again and again, which more than doubles a
// text query's time at 200,000 jobs. The cache fills only with pages a connection reads, and the pool
// hands out the connection used last first, so the others seldom grow.
constexpr int page_cache_kib = 16 * 1024;

// How long a statement waits for a lock another connection holds before it fails with "database is
// locked". Writers queue on this wait instead of failing.
constexpr int busy_timeout_ms = 5'000;

} // namespace

Connection::Connection(std::string const& file)
    : m_database(file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX, busy_timeout_ms)
{
    // The settings every connection gets before its first use, in this order.
    // Switching a new file to WAL takes a lock that SQLite does not wait for: another process opening the
    // same new file at the same moment makes it fail at once, so it is retried within the busy timeout.
    for (int waited_ms = 0;; waited_ms += 10) {
        try {
            m_database.exec("PRAGMA journal_mode = WAL");
            break;
        } catch (SQLite::Exception const& error) {
            if ((error.getErrorCode() & 0xff) != SQLITE_BUSY || waited_ms >= busy_timeout_ms)
                throw;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    m_database.exec("PRAGMA foreign_keys = ON");
    m_database.exec(fmt::format("PRAGMA cache_size = -{}", page_cache_kib));
}

Query Connection::prepare(std::string_view sql)
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        std::string text { sql };
        auto statement = std::make_unique<SQLite::Statement>(m_database, text);
        found = m_statements.emplace(std::move(text), std::move(statement)).first;
    }
    return Query { *this, *found->second };
}

void Connection::note_reset_failure(DbError failure)
{
    if (!m_reset_failure)
        m_reset_failure = std::move(failure);
}

bool Connection::in_transaction() const
{
    return sqlite3_get_autocommit(m_database.getHandle()) == 0;
}

Lease::~Lease()
{
    if (m_connection)
        m_pool->give_back(std::move(m_connection));
}

DbResult<Lease> Pool::acquire()
{
    std::unique_lock lock { m_mutex };
    auto const ticket = m_next_ticket++;
    m_queue.push_back(ticket);
    auto const deadline = std::chrono::steady_clock::now() + wait;
    auto leave_queue = [&] {
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), ticket));
        m_changed.notify_all();
    };

    while (true) {
        if (m_closed) {
            leave_queue();
            return tl::unexpected(DbError { "the store is closed" });
        }
        if (m_queue.front() == ticket) {
            if (!m_idle.empty()) {
                auto connection = std::move(m_idle.back());
                m_idle.pop_back();
                leave_queue();
                return Lease { *this, std::move(connection) };
            }
            if (m_open < capacity) {
                ++m_open;
                leave_queue();
                lock.unlock();
                try {
                    return Lease { *this, std::make_unique<Connection>(m_file) };
                } catch (std::exception const& exception) {
                    lock.lock();
                    --m_open;
                    m_changed.notify_all();
                    auto const* sqlite = dynamic_cast<SQLite::Exception const*>(&exception);
                    return tl::unexpected(
                        DbError { exception.what(), sqlite ? sqlite->getExtendedErrorCode() : 0 });
                }
            }
        }
        if (m_changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            leave_queue();
            return tl::unexpected(DbError {
                fmt::format("timed out after {} s waiting for a database connection", wait.count()) });
        }
    }
}

bool Pool::close(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock { m_mutex };
    m_closed = true;
    m_changed.notify_all();
    m_changed.wait_until(lock, deadline, [&] { return m_idle.size() == m_open; });
    auto idle = std::move(m_idle);
    m_open -= idle.size();
    bool const all_back = m_open == 0;
    lock.unlock();
    // With no other connection left, the checkpoint copies the whole log into the file and empties it;
    // closing the last connection then removes the log and its index.
    if (all_back && !idle.empty()) {
        try {
            idle.front()->database().exec("PRAGMA wal_checkpoint(TRUNCATE)");
        } catch (std::exception const&) { }
    }
    idle.clear();
    return all_back;
}

void Pool::give_back(std::unique_ptr<Connection> connection)
{
    // A connection still inside a transaction (a failed rollback) would hold locks or a stale snapshot
    // for its next caller; it is rolled back, or closed when even that fails.
    if (connection->in_transaction()) {
        try {
            connection->database().exec("ROLLBACK");
        } catch (std::exception const&) { }
        if (connection->in_transaction())
            connection.reset();
    }
    std::lock_guard lock { m_mutex };
    if (connection)
        m_idle.push_back(std::move(connection));
    else
        --m_open;
    m_changed.notify_all();
}

WriteTransaction::WriteTransaction(Connection& connection)
    : m_connection(connection)
{
    m_connection.prepare("BEGIN IMMEDIATE")->exec();
}

WriteTransaction::~WriteTransaction()
{
    // A rollback undoes what a failed or abandoned call began, whose answer is already decided, so
    // its own failure is not a failure of the call: the pool rolls back or drops a connection that is
    // still in a transaction.
    if (m_open)
        m_connection.database().tryExec("ROLLBACK");
}

void WriteTransaction::commit()
{
    m_connection.prepare("COMMIT")->exec();
    m_open = false;
}

ReadTransaction::ReadTransaction(Connection& connection)
    : m_connection(connection)
{
    m_connection.prepare("BEGIN")->exec();
}

ReadTransaction::~ReadTransaction()
{
    // Ending a snapshot changes nothing in the file: the rows read stand whatever it answers.
    m_connection.database().tryExec("COMMIT");
}

std::string text_column(SQLite::Statement const& row, char const* name)
{
    return row.getColumn(name).getString();
}

std::optional<std::string> optional_text_column(SQLite::Statement const& row, char const* name)
{
    auto column = row.getColumn(name);
    if (column.isNull())
        return std::nullopt;
    return column.getString();
}

std::optional<std::string_view> text_view_column(SQLite::Statement const& row, char const* name)
{
    auto column = row.getColumn(name);
    if (column.isNull())
        return std::nullopt;
    auto const* text = column.getText();
    return std::string_view { text, static_cast<std::size_t>(column.getBytes()) };
}

std::int64_t int_column(SQLite::Statement const& row, char const* name)
{
    return row.getColumn(name).getInt64();
}

std::optional<std::int64_t> optional_int_column(SQLite::Statement const& row, char const* name)
{
    auto column = row.getColumn(name);
    if (column.isNull())
        return std::nullopt;
    return column.getInt64();
}

std::optional<double> optional_real_column(SQLite::Statement const& row, char const* name)
{
    auto column = row.getColumn(name);
    if (column.isNull())
        return std::nullopt;
    return column.getDouble();
}

bool flag_column(SQLite::Statement const& row, char const* name)
{
    return row.getColumn(name).getInt64() != 0;
}

json::Json json_column(SQLite::Statement const& row, char const* name)
{
    auto text = text_view_column(row, name);
    if (!text)
        return nullptr;
    auto value = json::parse(*text);
    if (!value)
        return nullptr;
    return std::move(*value);
}

} // namespace detail

namespace {

// The first of the folder and the folders above it that is a symbolic link to nothing.
std::optional<std::filesystem::path> dangling_link(std::filesystem::path const& folder)
{
    for (auto at = folder; at.has_relative_path(); at = at.parent_path()) {
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(at, error))
            && !std::filesystem::exists(at, error))
            return at;
    }
    return std::nullopt;
}

} // namespace

DbResult<Db> Db::open(std::filesystem::path const& path)
{
    // SQLite reads a name that starts with "file:" as a URI, and stops at a NUL byte; an absolute path
    // is never a URI, and a path with a NUL byte is refused, so the file opened is the one named.
    auto const& native = path.native();
    if (native.empty() || !path.has_filename() || native.find('\0') != std::string::npos)
        return tl::unexpected(DbError { fmt::format("invalid database path \"{}\"", path.string()) });

    auto const parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        // The folders above the store's own keep the umask's modes; the store's folder, when the open
        // creates it, is the owner's alone (exactly: a umask can narrow it as well as widen it).
        if (std::filesystem::create_directories(parent, error))
            std::filesystem::permissions(parent, std::filesystem::perms(owner_only_directory), error);
        if (error) {
            // A link to a folder that does not exist makes the system answer "File exists", which
            // tells the user nothing they can act on.
            auto reason = error.message();
            if (auto link = dangling_link(parent)) {
                std::error_code unreadable;
                reason = fmt::format(
                    "{} is a link to {}, which does not exist: create that folder or remove the link",
                    link->string(), std::filesystem::read_symlink(*link, unreadable).string());
            }
            return tl::unexpected(
                DbError { fmt::format("creating {}", parent.string()), DbError { reason } });
        }
    }

    std::error_code error;
    auto const absolute = std::filesystem::absolute(path, error);
    if (error)
        return tl::unexpected(DbError { error.message() });
    // SQLite would create the file with the umask's modes and gives its write-ahead log and shared
    // memory files the mode of the file; a file created private, or narrowed, keeps all three private.
    // A file that cannot be created here is left to SQLite, which reports why.
    create_private_file(absolute, owner_only_file);
    for (char const* suffix : { "", "-wal", "-shm" })
        keep_private(absolute.string() + suffix, owner_only_file);
    return connect(absolute.string());
}

StoreTurn::~StoreTurn()
{
    // Closing the file releases its lock.
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

DbResult<StoreTurn> Db::take_turn(std::string_view name, std::chrono::milliseconds wait) const
{
    auto const path = fmt::format("{}-{}.lock", m_pool->file(), name);
    // Each open is a lock of its own, so two `Db` values of one process exclude each other as two
    // processes do.
    int const descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, owner_only_file);
    if (descriptor < 0)
        return tl::unexpected(DbError { fmt::format("opening {}", path), DbError { std::strerror(errno) } });
    StoreTurn turn { descriptor };
    auto const deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return tl::unexpected(
                DbError { fmt::format("locking {}", path), DbError { std::strerror(errno) } });
        if (std::chrono::steady_clock::now() >= deadline)
            return tl::unexpected(DbError { fmt::format("timed out after {} s waiting for the {} turn",
                std::chrono::duration_cast<std::chrono::seconds>(wait).count(), name) });
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return turn;
}

bool Db::close(std::chrono::milliseconds grace) const
{
    return m_pool->close(std::chrono::steady_clock::now() + grace);
}

DbResult<Db> Db::connect(std::string const& file)
{
    auto pool = std::make_shared<detail::Pool>(file);
    // The first connection opens at once, so a file that cannot be opened or is no database fails
    // here, before any migration, with SQLite's own error.
    {
        auto lease = pool->acquire();
        if (!lease)
            return tl::unexpected(std::move(lease).error());
    }
    auto migrated = detail::with_connection(*pool, detail::run_migrations);
    if (!migrated)
        return tl::unexpected(DbError { "running migrations", std::move(migrated).error() });
    return Db { std::move(pool) };
}

} // namespace kestrune_core::db
