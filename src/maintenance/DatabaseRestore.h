#pragma once
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class LocalStore;

struct RestoreOutcome {
    enum Kind {
        Done,
        Foreign,     // IsOneMDBfiles 1
        Incomplete,  // IsOneMDBfiles 2, or the schema steps failed on it
        InUse,       // another program has the database open
        Failed,
    };
    Kind kind = Done;
    std::string detail;  // why, for the error log and the command line
};

// What the person is told about a restore that ended so.
const char* RestoreOutcomeText(RestoreOutcome::Kind kind);

// Puts a backup in place of the program's database, all or nothing. The candidate is checked
// (IsOneMDBfiles), copied beside the database and brought to the current schema there; only
// then is the database closed, held against every other connection, kept under a name of its
// own and replaced by one rename. The kept database goes once the new one has opened. A power
// cut at any moment leaves either the old or the new database, complete.
class DatabaseRestore {
public:
    // `live` is the program's shared connection on programDir's database, open or closed; it is
    // open again afterwards when it was open before.
    DatabaseRestore(LocalStore& live, std::string programDir, const AppConfig& config, const Clock& clock);

    RestoreOutcome Restore(const std::string& candidate);

    std::string DatabasePath() const;
    // Where the copy is prepared, and where the replaced database waits until the new one opened.
    std::string StagingPath() const { return DatabasePath() + ".restore"; }
    std::string KeptPath() const { return DatabasePath() + ".replaced"; }

private:
    void Stage(const std::string& candidate);
    void Swap();
    void RemoveLeftovers();

    LocalStore& live_;
    std::string programDir_;
    const AppConfig& config_;
    const Clock& clock_;
    bool reopen_ = false;
};

} // namespace kvnt
