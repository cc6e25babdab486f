#include "Database.h"

#include "BureauSchema.h"
#include "PostgresConnection.h"
#include "SqliteConnection.h"

#include <filesystem>

namespace kvnt::bureau {

std::string StoreLocation::Description() const
{
    if (!IsPostgres())
        return (std::filesystem::path(dir) / Database::SqliteFileName).string();
    // scheme://user:password@host...: the password stays out of every message.
    const std::size_t scheme = url.find("://");
    const std::size_t at = url.find('@');
    const std::size_t colon = scheme == std::string::npos ? scheme : url.find(':', scheme + 3);
    if (at == std::string::npos || colon == std::string::npos || colon > at)
        return url;
    return url.substr(0, colon) + url.substr(at);
}

Database::Database(const StoreLocation& location, bool create) : location_(location)
{
    std::unique_ptr<SqlConnection> first = Connect(create);
    BureauSchema::Migrate(*first);
    GiveBack(std::move(first));
}

std::unique_ptr<SqlConnection> Database::Connect(bool create) const
{
    if (location_.IsPostgres())
        return std::make_unique<PostgresConnection>(location_.url);
    const std::filesystem::path file = std::filesystem::path(location_.dir) / SqliteFileName;
    if (!create && !std::filesystem::exists(file))
        throw StoreError("没有税务机关数据：" + file.string());
    std::filesystem::create_directories(location_.dir);
    return std::make_unique<SqliteConnection>(file.string(), create, sqliteWriters_);
}

Database::Lease Database::Borrow()
{
    {
        std::lock_guard lock(mutex_);
        if (!idle_.empty()) {
            std::unique_ptr<SqlConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(*this, std::move(connection));
        }
    }
    return Lease(*this, Connect(false));
}

void Database::GiveBack(std::unique_ptr<SqlConnection> connection)
{
    if (!connection->Usable() || connection->TransactionDepth() != 0)
        return;
    std::lock_guard lock(mutex_);
    idle_.push_back(std::move(connection));
}

Database::Lease::Lease(Database& database, std::unique_ptr<SqlConnection> connection)
    : database_(&database), connection_(std::move(connection))
{
}

Database::Lease::~Lease()
{
    if (connection_)
        database_->GiveBack(std::move(connection_));
}

} // namespace kvnt::bureau
