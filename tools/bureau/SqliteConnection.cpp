/*
 * Runs SQL on one SQLite handle and caches each distinct statement text as a persistent prepared
 * statement, which is rebound by name on every call and reset afterwards. Query steps a statement
 * to its end and copies every row with shared column names; Exec goes the same way and then
 * reports the change count. Begin takes the process-wide writers mutex before BEGIN IMMEDIATE and
 * keeps it until End, which rolls back a COMMIT that failed before it releases the mutex. Unique
 * and primary-key violations surface as StoreConflict, and other failures as StoreError.
 */
#include "SqliteConnection.h"

#include <sqlite3.h>

#include <filesystem>

namespace kvnt::bureau {
namespace {

// Resets the statement however its run ends, so that the next run starts afresh.
struct Reset {
    sqlite3_stmt* stmt;
    ~Reset()
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
    }
};

} // namespace

void SqliteConnection::Finalizer::operator()(sqlite3_stmt* stmt) const
{
    sqlite3_finalize(stmt);
}

SqliteConnection::SqliteConnection(const std::string& path, bool create, std::shared_ptr<std::mutex> writers)
    : writers_(std::move(writers))
{
    // NOMUTEX drops SQLite's own locking of the handle, which relies on the connection being used
    // by one thread at a time.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // A failed open can still leave a handle, which carries the message and must be closed; a
        // null handle means SQLite could not even allocate one.
        const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw StoreError("cannot open " + path + ": " + why);
    }
    // Without a busy timeout, a statement that meets another connection's write lock would fail at
    // once with SQLITE_BUSY instead of waiting.
    sqlite3_busy_timeout(db_, BusyTimeoutMs);
    // An issued invoice is on disk before its reply leaves; references are checked as in PostgreSQL.
    ExecScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON");
}

SqliteConnection::~SqliteConnection()
{
    // Statements are finalised first: a handle closed while statements are still open is only
    // released once they are finalised.
    statements_.clear();
    sqlite3_close_v2(db_);
}

void SqliteConnection::Fail(const std::string& what) const
{
    const int code = sqlite3_extended_errcode(db_);
    const std::string message = what + ": " + sqlite3_errmsg(db_);
    // These are the failures of a key that another transaction took first, which callers may
    // answer by running the command again.
    if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
        throw StoreConflict(message);
    throw StoreError(message);
}

sqlite3_stmt* SqliteConnection::Prepared(const std::string& sql, const SqlParams& params)
{
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw,
                               &tail) != SQLITE_OK)
            Fail("SQL error");
        // A text that holds only whitespace or comments prepares without error but yields no
        // statement.
        if (!raw)
            throw StoreError("empty statement");
        // The cache is keyed by the exact SQL text, so the same statement spelt differently is
        // prepared twice.
        found = statements_.emplace(sql, Statement(raw)).first;
    }
    sqlite3_stmt* stmt = found->second.get();
    // Every parameter gets a value and every value a parameter: a misspelt name would run with NULL.
    if (static_cast<std::size_t>(sqlite3_bind_parameter_count(stmt)) != params.size())
        throw StoreError("the statement and its values do not match: " + sql);
    for (const auto& [name, value] : params) {
        // Names are looked up with their prefix, as in ":id"; an index of 0 means the statement
        // has no such parameter.
        const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
        if (index == 0)
            throw StoreError("parameter " + name + " is not in the statement");
        int rc = SQLITE_OK;
        if (auto* i = std::get_if<std::int64_t>(&value))
            rc = sqlite3_bind_int64(stmt, index, *i);
        else if (auto* text = std::get_if<std::string>(&value))
            rc = sqlite3_bind_text(stmt, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
        else if (auto* blob = std::get_if<SqlBytes>(&value))
            rc = sqlite3_bind_blob(stmt, index, blob->bytes.data(), static_cast<int>(blob->bytes.size()),
                                   SQLITE_TRANSIENT);
        else
            rc = sqlite3_bind_null(stmt, index);
        if (rc != SQLITE_OK)
            Fail("cannot bind " + name);
    }
    return stmt;
}

std::int64_t SqliteConnection::Exec(const std::string& sql, const SqlParams& params)
{
    Query(sql, params);
    // The count covers the most recent INSERT, UPDATE or DELETE on this handle.
    return sqlite3_changes64(db_);
}

std::vector<StoreRow> SqliteConnection::Query(const std::string& sql, const SqlParams& params)
{
    sqlite3_stmt* stmt = Prepared(sql, params);
    // The reset runs on every way out, including the throw from Fail, so a half-stepped statement
    // never reaches the next caller bound.
    const Reset reset{stmt};
    // All rows share one list of column names instead of each carrying its own copy.
    auto columns = std::make_shared<std::vector<std::string>>();
    for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        columns->emplace_back(sqlite3_column_name(stmt, i));
    std::vector<StoreRow> rows;
    for (;;) {
        const int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            Fail("SQL error");
        StoreRow& row = rows.emplace_back();
        row.names = columns;
        for (int i = 0; i < static_cast<int>(columns->size()); ++i)
            row.values.push_back(ColumnValueOf(stmt, i));
    }
}

void SqliteConnection::ExecScript(const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string message = error ? error : "SQL error";
        sqlite3_free(error);
        throw StoreError(message);
    }
}

void SqliteConnection::Begin()
{
    // Writers of this process queue on the mutex first, so only one of them at a time reaches
    // SQLite's busy polling.
    std::unique_lock lock(*writers_);
    Exec("BEGIN IMMEDIATE");
    // The lock is kept only once BEGIN succeeded; if Exec throws, the local lock releases the
    // mutex on the way out.
    writing_ = std::move(lock);
}

void SqliteConnection::End(bool commit)
{
    // Moving the lock into a local releases the mutex when End returns or throws, after the
    // transaction is over.
    const std::unique_lock lock = std::move(writing_);
    try {
        Exec(commit ? "COMMIT" : "ROLLBACK");
    } catch (const StoreError&) {
        // A COMMIT that failed leaves the transaction open: it must not outlive its lock.
        if (sqlite3_get_autocommit(db_) == 0)
            ExecScript("ROLLBACK");
        throw;
    }
}

} // namespace kvnt::bureau
