#pragma once
#include "SqlConnection.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace kvnt::bureau {

// A connection to the bureau's SQLite file. Several connections, in one process or several,
// share the file: WAL lets readers go on beside the one writer, a writer's transaction takes the
// write lock at its start (BEGIN IMMEDIATE) so that what it checks is still true when it writes,
// and a connection waits up to BusyTimeoutMs for another's write to end. Within one process the
// writers of a file queue on `writers` first: SQLite's own waiting sleeps in steps of up to 100 ms.
class SqliteConnection : public SqlConnection {
public:
    static constexpr int BusyTimeoutMs = 30000;

    // Opens the file, creating it when `create` and missing. `writers` is shared by the process's
    // connections to the file.
    SqliteConnection(const std::string& path, bool create, std::shared_ptr<std::mutex> writers);
    ~SqliteConnection() override;

    SqlDialect Dialect() const override { return SqlDialect::Sqlite; }
    std::int64_t Exec(const std::string& sql, const SqlParams& params = {}) override;
    std::vector<StoreRow> Query(const std::string& sql, const SqlParams& params = {}) override;
    void ExecScript(const std::string& sql) override;
    bool Usable() const override { return db_ != nullptr; }
    // BEGIN IMMEDIATE already excludes every other writer.
    void LockExclusively() override {}

protected:
    void Begin() override;
    void End(bool commit) override;

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* stmt) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;

    sqlite3_stmt* Prepared(const std::string& sql, const SqlParams& params);
    [[noreturn]] void Fail(const std::string& what) const;

    sqlite3* db_ = nullptr;
    std::map<std::string, Statement> statements_;  // prepared once per connection
    std::shared_ptr<std::mutex> writers_;
    std::unique_lock<std::mutex> writing_;  // held from Begin to End
};

} // namespace kvnt::bureau
