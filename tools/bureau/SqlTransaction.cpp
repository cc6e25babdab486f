#include "SqlTransaction.h"

namespace kvnt::bureau {

SqlTransaction::SqlTransaction(SqlConnection& connection) : connection_(connection), nested_(connection.depth_ > 0)
{
    if (nested_)
        connection_.Exec("SAVEPOINT bureau_nested");
    else
        connection_.Begin();
    ++connection_.depth_;
}

SqlTransaction::~SqlTransaction()
{
    if (done_)
        return;
    try {
        End("ROLLBACK", "ROLLBACK TO SAVEPOINT bureau_nested");
        if (nested_)
            connection_.Exec("RELEASE SAVEPOINT bureau_nested");
    } catch (const std::exception&) {
        // A broken connection rolls back by itself; the pool drops it.
    }
}

void SqlTransaction::Commit()
{
    End("COMMIT", "RELEASE SAVEPOINT bureau_nested");
}

void SqlTransaction::End(const char* outer, const char* nested)
{
    done_ = true;
    --connection_.depth_;
    connection_.Exec(nested_ ? nested : outer);
}

} // namespace kvnt::bureau
