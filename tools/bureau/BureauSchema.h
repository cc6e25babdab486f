#pragma once
#include "SqlConnection.h"

#include <string>
#include <vector>

namespace kvnt::bureau {

// The bureau's schema: one ordered list of migrations for SQLite and PostgreSQL alike, each
// applied once and recorded in schema_versions. A new table or column is a new migration at the
// end of the list (BureauSchema.cpp); a recorded migration is never changed.
class BureauSchema {
public:
    // Applies the migrations the database has not recorded yet, all in one transaction under
    // the exclusive lock, so that processes starting together migrate once. Also adopts an
    // SQLite state made before versions were recorded.
    static void Migrate(SqlConnection& connection);
    // The tables that hold the bureau's data, in an order that keeps every reference valid.
    static const std::vector<std::string>& Tables();
};

} // namespace kvnt::bureau
