/*
 * A test fixture holding a temporary program folder, a fixed clock and a store. The store is
 * opened on a database created at the current schema. home and clock are declared first, so they
 * exist before the constructor body creates the database.
 */
#pragma once
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaUpgrader.h"

#include <set>
#include <string>

namespace kvnt::test {

// A program folder with a database at the current schema, open.
struct InvoicingDatabase {
    InvoicingDatabase()
    {
        CreateDatabase(home.Dir(), AppConfig(home.Dir()), clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
    }

    std::set<std::string> Columns(const std::string& table)
    {
        std::set<std::string> names;
        // The table name is bound as a parameter, and a table that does not exist yields an empty
        // set.
        for (const StoreRow& row : store.Query("SELECT name FROM pragma_table_info(:t)", {{":t", table}}))
            names.insert(row.Text("name"));
        return names;
    }

    TempHome home;
    FixedClock clock;
    LocalStore store;
};

} // namespace kvnt::test
