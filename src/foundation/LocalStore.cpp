#include "foundation/LocalStore.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/PrivateFiles.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace kvnt {

namespace {

struct StatementFinalizer {
    void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

struct ConnectionCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionCloser>;

[[noreturn]] void Fail(sqlite3* db, const std::string& what)
{
    if ((sqlite3_errcode(db) & 0xff) == SQLITE_BUSY)
        throw StoreError(std::string(LocalStore::BusyText) + "（" + sqlite3_errmsg(db) + "）");
    throw StoreError(what + ": " + sqlite3_errmsg(db));
}

bool OnlySeparatorsLeft(const char* tail)
{
    for (; *tail; ++tail) {
        if (*tail != ';' && !std::isspace(static_cast<unsigned char>(*tail)))
            return false;
    }
    return true;
}

// One statement only: a second one in the same text would silently be ignored.
Statement Prepare(sqlite3* db, const std::string& sql)
{
    if (!db)
        throw StoreError("database not open");
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()) + 1, &raw, &tail) != SQLITE_OK)
        Fail(db, "SQL error");
    Statement stmt(raw);
    if (!stmt)
        throw StoreError("empty statement");
    if (tail && !OnlySeparatorsLeft(tail))
        throw StoreError("more than one statement in one call");
    return stmt;
}

void BindValue(sqlite3* db, sqlite3_stmt* stmt, int index, const StoreValue& value)
{
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value))
        rc = sqlite3_bind_null(stmt, index);
    else if (auto* i = std::get_if<std::int64_t>(&value))
        rc = sqlite3_bind_int64(stmt, index, *i);
    else if (auto* d = std::get_if<double>(&value))
        rc = sqlite3_bind_double(stmt, index, *d);
    else {
        const auto& text = std::get<std::string>(value);
        rc = sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK)
        Fail(db, "cannot bind a parameter");
}

// Every parameter of the statement must get a value, and every value a parameter:
// a misspelt name would otherwise run the statement with NULL.
void Bind(sqlite3* db, sqlite3_stmt* stmt, const StoreParams& params)
{
    const int count = sqlite3_bind_parameter_count(stmt);
    std::vector<bool> bound(static_cast<std::size_t>(count) + 1, false);
    for (const auto& [name, value] : params) {
        const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
        if (index == 0)
            throw StoreError("parameter " + name + " is not in the statement");
        BindValue(db, stmt, index, value);
        bound[static_cast<std::size_t>(index)] = true;
    }
    for (int i = 1; i <= count; ++i) {
        if (!bound[static_cast<std::size_t>(i)]) {
            const char* name = sqlite3_bind_parameter_name(stmt, i);
            throw StoreError(std::string("no value for parameter ") + (name ? name : "?"));
        }
    }
}

std::vector<StoreRow> Run(sqlite3* db, const std::string& sql, const StoreParams& params)
{
    Statement stmt = Prepare(db, sql);
    Bind(db, stmt.get(), params);
    std::vector<StoreRow> rows;
    auto columns = std::make_shared<std::vector<std::string>>();
    const int count = sqlite3_column_count(stmt.get());
    for (int i = 0; i < count; ++i)
        columns->emplace_back(sqlite3_column_name(stmt.get(), i));
    for (;;) {
        const int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE)
            return rows;
        if (rc != SQLITE_ROW)
            Fail(db, "SQL error");
        StoreRow row;
        row.names = columns;
        row.values.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i)
            row.values.push_back(ColumnValueOf(stmt.get(), i));
        rows.push_back(std::move(row));
    }
}

// month(x) of the statements: the month of a "yyyy-mm-dd" text, NULL when there is none.
void MonthFunction(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const char* dash = text ? std::strchr(text, '-') : nullptr;
    int month = 0;
    if (dash) {
        const char* end = dash + 1;
        while (std::isdigit(static_cast<unsigned char>(*end)) && end - dash <= 2)
            month = month * 10 + (*end++ - '0');
        if (end == dash + 1 || (*end && *end != '-'))
            month = 0;
    }
    if (month >= 1 && month <= 12)
        sqlite3_result_int(ctx, month);
    else
        sqlite3_result_null(ctx);
}

// Read before SQLite touches the file, so that a foreign file is refused unchanged;
// an empty file would otherwise pass as an empty database.
bool HasSqliteHeader(const std::string& path)
{
    static constexpr char header[] = "SQLite format 3";  // and its terminating zero byte
    char buffer[sizeof header] = {};
    std::ifstream in(path, std::ios::binary);
    return in.read(buffer, sizeof buffer) && std::memcmp(buffer, header, sizeof header) == 0;
}

bool SameColumnName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool ParseWhole(const std::string& text, std::int64_t& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool ParseNumber(const std::string& text, double& out)
{
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

// A file's bytes and name on disk before a rename relies on them.
void SyncPath(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw StoreError("cannot open " + path + ": " + std::strerror(errno));
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        throw StoreError("cannot sync " + path + ": " + std::strerror(errno));
}

std::string FolderOf(const std::string& path)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

void RemoveWithJournal(const std::string& path)
{
    std::error_code ec;
    std::filesystem::remove(path, ec);
    std::filesystem::remove(path + "-journal", ec);
}

} // namespace

StoreValue ColumnValueOf(sqlite3_stmt* stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        return sqlite3_column_int64(stmt, column);
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_NULL:
        return std::monostate{};
    default: {
        const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, column));
        return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
    }
    }
}

// ---- StoreRow ----

const StoreValue& StoreRow::Value(const std::string& column) const
{
    const std::vector<std::string>& columns = *names;
    for (std::size_t i = 0; i < columns.size() && i < values.size(); ++i) {
        if (SameColumnName(columns[i], column))
            return values[i];
    }
    throw StoreError("no column " + column + " in the result");
}

bool StoreRow::IsNull(const std::string& column) const
{
    return std::holds_alternative<std::monostate>(Value(column));
}

std::string StoreRow::Text(const std::string& column) const
{
    const StoreValue& value = Value(column);
    if (auto* i = std::get_if<std::int64_t>(&value))
        return std::to_string(*i);
    if (auto* d = std::get_if<double>(&value)) {
        char buffer[64];
        auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
        return ec == std::errc() ? std::string(buffer, ptr) : std::string();
    }
    if (auto* s = std::get_if<std::string>(&value))
        return *s;
    return {};
}

double StoreRow::Number(const std::string& column) const
{
    const StoreValue& value = Value(column);
    if (auto* i = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*i);
    if (auto* d = std::get_if<double>(&value))
        return *d;
    double number = 0;
    if (auto* s = std::get_if<std::string>(&value); s && ParseNumber(*s, number))
        return number;
    return 0;
}

std::int64_t StoreRow::Integer(const std::string& column) const
{
    const StoreValue& value = Value(column);
    if (auto* i = std::get_if<std::int64_t>(&value))
        return *i;
    std::int64_t whole = 0;
    if (auto* s = std::get_if<std::string>(&value); s && ParseWhole(*s, whole))
        return whole;
    const double number = Number(column);
    if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
        return 0;
    return std::llround(number);
}

// ---- LocalStore ----

LocalStore::~LocalStore()
{
    Close();
}

void LocalStore::Open(const std::string& path)
{
    OpenExisting(path, Use::Shared, Origin::Ours);
}

void LocalStore::OpenReadOnly(const std::string& path)
{
    OpenExisting(path, Use::ReadOnly, Origin::Outside);
}

void LocalStore::OpenExclusive(const std::string& path, Origin origin)
{
    OpenExisting(path, Use::Exclusive, origin);
}

void LocalStore::CreateInMemory()
{
    Close();
    OpenWith(":memory:", Use::Shared, Origin::Ours);
}

bool LocalStore::HasDatabaseHeader(const std::string& path)
{
    return HasSqliteHeader(path);
}

void LocalStore::OpenExisting(const std::string& path, Use use, Origin origin)
{
    Close();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw StoreError("数据库文件不存在：" + path);
    if (!HasSqliteHeader(path))
        throw StoreError("数据库文件已损坏或不是本系统的数据库：" + path);
    OpenWith(path, use, origin);
}

void LocalStore::Create(const std::string& path)
{
    Close();
    // An existing file, ours or not, is never taken over. SQLite gives the -wal and -shm files
    // beside it the database's own mode.
    try {
        MakePrivateFile(path, false);
    } catch (const std::system_error& e) {
        throw StoreError("不能创建数据库文件：" + path + "：" + e.code().message());
    }
    try {
        OpenWith(path, Use::Shared, Origin::Ours);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(path, ec);
        throw;
    }
}

void LocalStore::OpenWith(const std::string& path, Use use, Origin origin)
{
    sqlite3* raw = nullptr;
    const int flags = use == Use::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    Connection db(raw);
    if (rc != SQLITE_OK) {
        if (!db)
            throw StoreError("cannot open " + path);
        Fail(db.get(), "cannot open " + path);
    }
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), DefaultBusyTimeoutMs);
    // Before the schema is first read.
    if (origin == Origin::Outside &&
        (sqlite3_db_config(db.get(), SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
         sqlite3_db_config(db.get(), SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK))
        Fail(db.get(), "cannot distrust " + path);
    try {
        // The first read of the schema is where a damaged file shows (SQLITE_NOTADB, SQLITE_CORRUPT).
        Run(db.get(), "SELECT count(*) FROM sqlite_master", {});
    } catch (const StoreError& e) {
        throw StoreError("数据库文件已损坏或不是本系统的数据库：" + path + "（" + e.what() + "）");
    }
    if (use == Use::Shared) {
        Run(db.get(), "PRAGMA journal_mode=WAL", {});
        Run(db.get(), "PRAGMA synchronous=FULL", {});
    } else if (use == Use::Exclusive) {
        // Leaving WAL needs every other connection gone; the lock taken by the empty write
        // transaction then stays until this connection closes.
        try {
            Run(db.get(), "PRAGMA locking_mode=EXCLUSIVE", {});
            const auto mode = Run(db.get(), "PRAGMA journal_mode=DELETE", {});
            if (mode.empty() || mode.front().Text("journal_mode") != "delete")
                throw StoreError("journal mode unchanged");
            Run(db.get(), "PRAGMA synchronous=FULL", {});
            Run(db.get(), "BEGIN EXCLUSIVE", {});
            Run(db.get(), "COMMIT", {});
        } catch (const StoreError& e) {
            throw StoreError("数据库正被其他程序使用：" + path + "（" + e.what() + "）");
        }
    }
    if (sqlite3_create_function(db.get(), "month", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                MonthFunction, nullptr, nullptr) != SQLITE_OK)
        Fail(db.get(), "cannot register month()");
    db_ = db.release();
    path_ = path;
}

void LocalStore::Close()
{
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
    path_.clear();
    checked_.clear();
}

void LocalStore::Exec(const std::string& sql, const StoreParams& params)
{
    Run(db_, sql, params);
}

std::vector<StoreRow> LocalStore::Query(const std::string& sql, const StoreParams& params)
{
    return Run(db_, sql, params);
}

void LocalStore::ExecScript(const std::string& sql)
{
    if (!db_)
        throw StoreError("database not open");
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message ? message : sqlite3_errmsg(db_);
        sqlite3_free(message);
        throw StoreError("SQL error: " + text);
    }
}

void LocalStore::SetBusyTimeout(int milliseconds)
{
    if (db_)
        sqlite3_busy_timeout(db_, milliseconds);
}

bool LocalStore::TableExists(const std::string& table)
{
    return !Query("SELECT name FROM sqlite_master WHERE type='table' AND name=:A COLLATE NOCASE",
                  {{":A", table}})
                .empty();
}

bool LocalStore::Checked(const std::string& name) const
{
    return checked_.contains(name);
}

void LocalStore::RememberChecked(const std::string& name)
{
    if (db_ && sqlite3_get_autocommit(db_))
        checked_.insert(name);
}

std::vector<std::pair<std::string, std::string>> LocalStore::DescribeColumns(const std::string& sql)
{
    Statement stmt = Prepare(db_, sql);
    std::vector<std::pair<std::string, std::string>> columns;
    for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
        const char* declared = sqlite3_column_decltype(stmt.get(), i);
        columns.emplace_back(sqlite3_column_name(stmt.get(), i), declared ? declared : "");
    }
    return columns;
}

std::string LocalStore::IntegrityCheck()
{
    std::string problems;
    for (const StoreRow& row : Query("PRAGMA integrity_check"))
        problems += (problems.empty() ? "" : "; ") + row.Text("integrity_check");
    return problems;
}

void LocalStore::BackupTo(const std::string& path)
{
    if (!db_)
        throw StoreError("database not open");
    const std::string folder = FolderOf(path);
    std::string temp = folder + "/." + std::filesystem::path(path).filename().string() + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        throw StoreError("不能写入文件：" + path + "：" + std::strerror(errno));
    ::close(fd);
    try {
        {
            sqlite3* raw = nullptr;
            const int rc = sqlite3_open_v2(temp.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
            Connection target(raw);
            if (rc != SQLITE_OK)
                Fail(target.get(), "cannot open " + temp);
            sqlite3_backup* backup = sqlite3_backup_init(target.get(), "main", db_, "main");
            if (!backup)
                Fail(target.get(), "cannot start the backup");
            int step = SQLITE_OK;
            // All pages in one step: one read snapshot, so the copy is consistent.
            while ((step = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || step == SQLITE_LOCKED)
                sqlite3_sleep(10);
            sqlite3_backup_finish(backup);
            if (step != SQLITE_DONE)
                throw StoreError(std::string("backup failed: ") + sqlite3_errstr(step));
            // The copy carries the WAL mark of its source; a standalone file needs no -wal beside it.
            Run(target.get(), "PRAGMA journal_mode=DELETE", {});
        }
        SyncPath(temp);
        std::error_code ec;
        std::filesystem::rename(temp, path, ec);
        if (ec)
            throw StoreError("不能写入文件：" + path + "：" + ec.message());
        SyncPath(folder);
    } catch (...) {
        RemoveWithJournal(temp);
        throw;
    }
}

// ---- Transaction ----

LocalStore::Transaction::Transaction(LocalStore& store) : store_(store)
{
    nested_ = store.db_ && sqlite3_get_autocommit(store.db_) == 0;
    // IMMEDIATE takes the write lock at once, so a transaction never fails halfway for a lock.
    store_.Exec(nested_ ? "SAVEPOINT kvnt_nested" : "BEGIN IMMEDIATE");
}

LocalStore::Transaction::~Transaction()
{
    if (done_ || !store_.db_)
        return;
    // Errors are ignored: SQLite may already have rolled back after a failed statement.
    const char* undo = nested_ ? "ROLLBACK TO kvnt_nested; RELEASE kvnt_nested" : "ROLLBACK";
    sqlite3_exec(store_.db_, undo, nullptr, nullptr, nullptr);
}

void LocalStore::Transaction::Commit()
{
    store_.Exec(nested_ ? "RELEASE kvnt_nested" : "COMMIT");
    done_ = true;
}

// ---- StoreCursor ----

StoreCursor::StoreCursor(LocalStore& store, const std::string& sql, const StoreParams& params)
    : db_(store.Handle())
{
    Statement stmt = Prepare(db_, sql);
    Bind(db_, stmt.get(), params);
    const int count = sqlite3_column_count(stmt.get());
    for (int i = 0; i < count; ++i)
        columns_.emplace_back(sqlite3_column_name(stmt.get(), i));
    stmt_ = stmt.release();
}

StoreCursor::~StoreCursor()
{
    Finish();
}

void StoreCursor::Finish()
{
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
}

std::vector<DataColumn> StoreCursor::Columns() const
{
    std::vector<DataColumn> columns;
    for (const std::string& name : columns_)
        columns.push_back({name, ColumnType::Text, 0, 0});
    return columns;
}

std::size_t StoreCursor::FetchInto(DataSet& out, std::size_t maxRows)
{
    std::vector<std::optional<std::string_view>> cells(columns_.size());
    std::size_t fetched = 0;
    while (stmt_ && fetched < maxRows) {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) {
            Finish();
            break;
        }
        if (rc != SQLITE_ROW) {
            const std::string error = sqlite3_errmsg(db_);
            Finish();
            throw StoreError("SQL error: " + error);
        }
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const int column = static_cast<int>(i);
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
            cells[i] = text ? std::optional<std::string_view>(std::in_place, text,
                                                              static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                            : std::nullopt;
        }
        out.AppendRow(cells);
        ++fetched;
    }
    return fetched;
}

// ---- record serials ----

std::string RecordSerialCode(std::int64_t counter)
{
    const std::string padded = "000000000000000" + std::to_string(counter);
    return padded.substr(padded.size() - 15);
}

std::string getnsrlsh(LocalStore& store, ErrorLog& log, const std::string& tableName)
{
    try {
        LocalStore::Transaction transaction(store);
        const auto rows = store.Query(
            "SELECT TABLE_NAME,TABLE_ID,TABLE_BM FROM T_XT_LSH WHERE TABLE_NAME=:A", {{":A", tableName}});
        std::int64_t next = 1;
        if (!rows.empty()) {
            const std::int64_t current = rows.front().Integer("TABLE_ID");
            if (current == std::numeric_limits<std::int64_t>::max())
                throw StoreError("T_XT_LSH counter of " + tableName + " is exhausted");
            next = current + 1;
        }
        const std::string code = RecordSerialCode(next);
        const StoreParams params{{":A", tableName}, {":B", next}, {":C", code}};
        if (rows.empty())
            store.Exec("INSERT INTO T_XT_LSH(TABLE_NAME,TABLE_ID,TABLE_BM) VALUES(:A,:B,:C)", params);
        else
            store.Exec("UPDATE T_XT_LSH SET TABLE_ID=:B, TABLE_BM=:C WHERE TABLE_NAME=:A", params);
        transaction.Commit();
        return code;
    } catch (const std::exception& e) {
        log.Write("getnsrlsh", e.what());
        return {};
    }
}

} // namespace kvnt
