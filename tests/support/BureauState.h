#pragma once
#include "foundation/LocalStore.h"

#include <string>
#include <vector>

namespace kvnt::test {

// Where the bureaus of the tests keep their state: SQLite files in the state folders (default),
// or, when KVNT_TEST_POSTGRES names the folder of a running cluster (postgres-cluster.sh), one
// PostgreSQL database per state folder there, the folder keeping only published updates.
bool BureauOnPostgres();

// The arguments that point kvnt-bureau at the state of the folder: "--state DIR", or
// "--db URL --state DIR" with the folder's database created when missing.
std::vector<std::string> BureauStateArgs(const std::string& stateDir);
// The same as shell words.
std::string BureauStateCommandArgs(const std::string& stateDir);
// The PostgreSQL URL of the folder's database (created when missing); "" with SQLite.
std::string BureauStateUrl(const std::string& stateDir);

// The rows of a query on the folder's state, in either store.
std::vector<StoreRow> BureauStateQuery(const std::string& stateDir, const std::string& sql);

} // namespace kvnt::test
