#pragma once
#include "Database.h"

#include <string>

namespace kvnt::bureau {

// kvnt-bureau (--state DIR | --db URL) issue-key --nsrlsh N [--fyhh F] --password P --out FILE [--activate]
struct IssueKeyOptions {
    StoreLocation location;
    std::string nsrlsh;
    std::string fyhh = "00000001";
    std::string password;  // the user's network password, which the key then checks
    std::string out;
    bool activate = false;
};

// argv[at] is "issue-key"; wrong arguments end the program with status 2.
IssueKeyOptions ParseIssueKey(int argc, char** argv, int at);

// Issues a software tax key for the user into a new file: identity, items, pictures from the
// bureau's data, its secret registered in the state, and the user's offline approval written
// through the sealed texts activation uses. With activate, also the upper half of the user's
// last online range of every approved kind (taken out of the online stock) and item "6" "1".
// Returns the key's identifier; throws std::runtime_error with the reason. Works while servers
// run on the same state.
std::string IssueKey(const IssueKeyOptions& options);

} // namespace kvnt::bureau
