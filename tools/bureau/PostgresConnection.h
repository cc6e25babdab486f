#pragma once
#include "PositionalSql.h"
#include "SqlConnection.h"

#include <map>
#include <string>

struct pg_conn;
struct pg_result;

namespace kvnt::bureau {

// A connection to the bureau's PostgreSQL database, at READ COMMITTED: what a command's checks
// rely on is locked by the command (BureauStore::LockTaxpayer), every statement sees what was
// committed before it, and a deadlock or a key taken meanwhile is a StoreConflict.
class PostgresConnection : public SqlConnection {
public:
    // A libpq connection URL or key=value text; the password comes from ~/.pgpass or
    // PGPASSFILE, never from the command line.
    explicit PostgresConnection(const std::string& url);
    ~PostgresConnection() override;

    SqlDialect Dialect() const override { return SqlDialect::Postgres; }
    std::int64_t Exec(const std::string& sql, const SqlParams& params = {}) override;
    std::vector<StoreRow> Query(const std::string& sql, const SqlParams& params = {}) override;
    void ExecScript(const std::string& sql) override;
    bool Usable() const override;
    void LockExclusively() override;

protected:
    void Begin() override;

private:
    struct Prepared {
        std::string name;
        PositionalSql positional;
    };
    pg_result* Run(const std::string& sql, const SqlParams& params);
    const Prepared& Prepare(const std::string& sql, const SqlParams& params);
    [[noreturn]] void Fail(pg_result* result, const std::string& what) const;

    pg_conn* conn_ = nullptr;
    std::map<std::string, Prepared> statements_;  // prepared once per connection
};

} // namespace kvnt::bureau
