/*
 * Opens a real transaction at the connection's outermost level and a savepoint inside another one.
 * Depth is counted on the connection so that each object knows which kind it is, and the
 * destructor rolls back whatever was not ended.
 */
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
        End(false);
    } catch (const std::exception&) {
        // A broken connection rolls back by itself; the pool drops it.
    }
}

void SqlTransaction::Commit()
{
    End(true);
}

void SqlTransaction::End(bool commit)
{
    // Done is marked and depth lowered before the SQL runs, so that a failing COMMIT or rollback
    // still leaves the depth right and the destructor does not end it a second time.
    done_ = true;
    --connection_.depth_;
    if (!nested_)
        connection_.End(commit);
    else if (commit)
        connection_.Exec("RELEASE SAVEPOINT bureau_nested");
    else
        connection_.ExecScript("ROLLBACK TO SAVEPOINT bureau_nested; RELEASE SAVEPOINT bureau_nested");
}

} // namespace kvnt::bureau
