#pragma once
#include "SqlConnection.h"

namespace kvnt::bureau {

// Writes that belong together: commits in Commit(), rolls back when destroyed uncommitted.
// Inside another transaction it becomes a savepoint of that one.
class SqlTransaction {
public:
    explicit SqlTransaction(SqlConnection& connection);
    ~SqlTransaction();
    SqlTransaction(const SqlTransaction&) = delete;
    SqlTransaction& operator=(const SqlTransaction&) = delete;

    void Commit();

private:
    void End(bool commit);
    SqlConnection& connection_;
    bool nested_ = false;
    bool done_ = false;
};

} // namespace kvnt::bureau
