#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kvnt {

class DataSet;
class ErrorLog;
struct DataColumn;

// A failing statement, a missing or damaged file: the text says what went wrong.
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using StoreValue = std::variant<std::monostate, std::int64_t, double, std::string>;
// Named parameters as the statements spell them: {":A", "0"}, {":id", 5}.
using StoreParams = std::vector<std::pair<std::string, StoreValue>>;

// One result row, read by column name.
class StoreRow {
public:
    std::string Text(const std::string& column) const;      // "" for NULL
    double Number(const std::string& column) const;          // 0 for NULL or text that is no number
    std::int64_t Integer(const std::string& column) const;
    bool IsNull(const std::string& column) const;
    const StoreValue& Value(const std::string& column) const;  // throws StoreError for an unknown column
    const std::vector<std::string>& Columns() const { return *names; }

    // The result's column names, one list shared by all its rows.
    std::shared_ptr<const std::vector<std::string>> names = std::make_shared<const std::vector<std::string>>();
    std::vector<StoreValue> values;
};

// The one connection of a program to MIRDO_data.db. Outside values only ever travel
// as bound parameters. The window program and kvnt may share one file: a write waits up to
// the busy time-out for the other's write to end, then fails with BusyText.
class LocalStore {
public:
    static constexpr const char* FileName = "MIRDO_data.db";
    static constexpr int DefaultBusyTimeoutMs = 5000;
    static constexpr const char* BusyText = "本地数据库正被另一个程序（开票窗口或kvnt）写入，等待超时，请稍后再试！";

    LocalStore() = default;
    ~LocalStore();
    LocalStore(const LocalStore&) = delete;
    LocalStore& operator=(const LocalStore&) = delete;

    // Opens an existing database file; a missing file or one that is not an SQLite
    // database throws StoreError and creates nothing.
    void Open(const std::string& path);
    // Creates a new empty file (fails when one exists) and opens it.
    void Create(const std::string& path);
    // Where a file comes from. The schema of a file from outside (a backup offered for a restore)
    // may call no function with side effects and no virtual table (trusted_schema off), and no
    // statement may write around SQLite's own rules (defensive mode).
    enum class Origin { Ours, Outside };

    // Opens a file only to read it (candidates for a restore, from outside): nothing in it or
    // beside it changes.
    void OpenReadOnly(const std::string& path);
    // Opens a database for this connection alone: out of WAL into one standalone file, locked
    // against every other connection until Close. StoreError when another connection uses it.
    void OpenExclusive(const std::string& path, Origin origin = Origin::Ours);
    // An empty database that lives in memory until Close.
    void CreateInMemory();
    void Close();
    // The file begins as every SQLite database does (whether or not the rest of it is sound).
    static bool HasDatabaseHeader(const std::string& path);
    bool IsOpen() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }

    void Exec(const std::string& sql, const StoreParams& params = {});
    std::vector<StoreRow> Query(const std::string& sql, const StoreParams& params = {});
    // Runs several statements separated by ";" with no parameters (schema scripts).
    void ExecScript(const std::string& sql);
    bool TableExists(const std::string& table);
    // What a subsystem checks once per opened database (a table it adds itself): false until
    // RememberChecked names it outside a transaction (a rolled-back transaction could take back
    // what was checked inside it), and false again after Open or Close.
    bool Checked(const std::string& name) const;
    void RememberChecked(const std::string& name);
    // The columns a query returns, each with the type its table declares ("" for an expression),
    // without running it. Throws StoreError when the query cannot be prepared.
    std::vector<std::pair<std::string, std::string>> DescribeColumns(const std::string& sql);
    // How long a statement waits for another program's write lock (DefaultBusyTimeoutMs).
    void SetBusyTimeout(int milliseconds);
    // "ok", or the problems PRAGMA integrity_check found.
    std::string IntegrityCheck();
    // A consistent copy of the open database as one standalone file, through SQLite's online
    // backup (safe while other connections write). It is written beside `path` and renamed
    // over it when complete, so that a failure leaves an existing file as it was.
    void BackupTo(const std::string& path);

    // Writes that belong together: commits in Commit(), rolls back when destroyed uncommitted.
    // Inside another transaction it becomes a savepoint of that one.
    class Transaction {
    public:
        explicit Transaction(LocalStore& store);
        ~Transaction();
        void Commit();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;

    private:
        LocalStore& store_;
        bool nested_ = false;  // inside an open transaction: a savepoint instead of BEGIN
        bool done_ = false;
    };

    sqlite3* Handle() const { return db_; }

private:
    enum class Use { Shared, ReadOnly, Exclusive };
    void OpenExisting(const std::string& path, Use use, Origin origin);
    void OpenWith(const std::string& path, Use use, Origin origin);
    sqlite3* db_ = nullptr;
    std::string path_;
    std::set<std::string> checked_;
};

// One query read a part at a time into a table, for lists too long to read at once: the first
// rows can be shown while the rest is still to come. The statement stays open until the result
// is exhausted or the cursor goes; the store must stay open meanwhile.
class StoreCursor {
public:
    StoreCursor(LocalStore& store, const std::string& sql, const StoreParams& params = {});
    ~StoreCursor();
    StoreCursor(const StoreCursor&) = delete;
    StoreCursor& operator=(const StoreCursor&) = delete;

    // The result's columns, as text columns of the table to fill.
    std::vector<DataColumn> Columns() const;
    // Appends up to maxRows more rows to `out`, defined with Columns(); returns how many came.
    std::size_t FetchInto(DataSet& out, std::size_t maxRows);
    bool Exhausted() const { return stmt_ == nullptr; }

private:
    void Finish();
    sqlite3* db_;
    sqlite3_stmt* stmt_;
    std::vector<std::string> columns_;
};

// The value in a column of the statement's current row, as StoreRow holds it (a blob as bytes).
StoreValue ColumnValueOf(sqlite3_stmt* stmt, int column);

// Next 15-digit local record serial of a table; "" on failure, which goes to the error log.
std::string getnsrlsh(LocalStore& store, ErrorLog& log, const std::string& tableName);

// Fifteen digits: the counter left-padded with "0", only its last 15 digits kept.
std::string RecordSerialCode(std::int64_t counter);

} // namespace kvnt
