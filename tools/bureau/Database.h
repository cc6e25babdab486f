#pragma once
#include "SqlConnection.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kvnt::bureau {

// Where the bureau keeps its state: a PostgreSQL database (url) or, by default, the SQLite file
// bureau.db in a folder.
struct StoreLocation {
    std::string url;  // "postgresql://..." or "postgres://..."; empty: SQLite
    std::string dir;  // the SQLite state's folder; also where published updates live (UpdatePublisher)

    bool IsPostgres() const { return !url.empty(); }
    // What messages call it, without a password the url may carry.
    std::string Description() const;
};

// The bureau's database and its pool of connections: a request borrows one for its whole run
// and gives it back, so requests run side by side, each on its own connection.
class Database {
public:
    static constexpr const char* SqliteFileName = "bureau.db";

    // Opens the database and brings its schema up to date (BureauSchema). An SQLite state that
    // does not exist is created only when `create`; otherwise StoreError.
    Database(const StoreLocation& location, bool create);
    const StoreLocation& Location() const { return location_; }

    // A borrowed connection, back in the pool when the lease ends (dropped when it broke).
    class Lease {
    public:
        Lease(Database& database, std::unique_ptr<SqlConnection> connection);
        ~Lease();
        Lease(Lease&&) = default;
        SqlConnection& operator*() const { return *connection_; }
        SqlConnection* operator->() const { return connection_.get(); }

    private:
        Database* database_;
        std::unique_ptr<SqlConnection> connection_;
    };
    Lease Borrow();

private:
    std::unique_ptr<SqlConnection> Connect(bool create) const;
    void GiveBack(std::unique_ptr<SqlConnection> connection);

    StoreLocation location_;
    std::shared_ptr<std::mutex> sqliteWriters_ = std::make_shared<std::mutex>();  // SqliteConnection
    std::mutex mutex_;
    std::vector<std::unique_ptr<SqlConnection>> idle_;
};

} // namespace kvnt::bureau
