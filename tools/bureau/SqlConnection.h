#pragma once
#include "foundation/LocalStore.h"

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kvnt::bureau {

// Bytes that are no text (packets in GBK): a blob in SQLite, bytea in PostgreSQL.
struct SqlBytes {
    std::string bytes;
};

using SqlValue = std::variant<std::monostate, std::int64_t, std::string, SqlBytes>;
// Named parameters as the statements spell them: {":n", "420100000000001"}, {":id", 5}.
using SqlParams = std::vector<std::pair<std::string, SqlValue>>;

// Another request got in the way of this one (a deadlock, a serialisation failure, a key that a
// concurrent transaction took first): nothing of it was kept, and the whole command may run again.
class StoreConflict : public StoreError {
public:
    using StoreError::StoreError;
};

enum class SqlDialect { Sqlite, Postgres };

// One connection to the bureau's database, used by one thread at a time. Statements are written
// once for both databases: named parameters, ON CONFLICT upserts, BIGINT columns; values only
// ever travel as bound parameters.
class SqlConnection {
public:
    virtual ~SqlConnection() = default;
    SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    virtual SqlDialect Dialect() const = 0;
    // Runs one statement; the number of rows it changed.
    virtual std::int64_t Exec(const std::string& sql, const SqlParams& params = {}) = 0;
    virtual std::vector<StoreRow> Query(const std::string& sql, const SqlParams& params = {}) = 0;
    // Several statements separated by ";" without parameters (schema steps).
    virtual void ExecScript(const std::string& sql) = 0;
    // False once the connection broke: the pool then drops it.
    virtual bool Usable() const = 0;

    // Inside a transaction: waits until no other connection, in this process or another, holds
    // the same exclusive lock (migrations, seeding), which ends with the transaction.
    virtual void LockExclusively() = 0;

    int TransactionDepth() const { return depth_; }

protected:
    friend class SqlTransaction;
    // Opens a transaction that may write from its first statement on.
    virtual void Begin() = 0;
    // Commits or rolls back the transaction Begin opened.
    virtual void End(bool commit) { Exec(commit ? "COMMIT" : "ROLLBACK"); }
    int depth_ = 0;
};

} // namespace kvnt::bureau
