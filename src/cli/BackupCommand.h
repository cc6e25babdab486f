#pragma once
#include <string>

namespace kvnt::cli {

// `kvnt backup --to FILE`: a consistent copy of the local database, also while the client has
// it open. `kvnt restore --from FILE`: the file in place of the local database, after the
// window's checks; refused while another program has the database open. Both local, no login.
// Exit status 0 done, 1 not done (and nothing changed).
int RunBackup(const std::string& file, const std::string& home, const std::string& executablePath);
int RunRestore(const std::string& file, const std::string& home, const std::string& executablePath);

} // namespace kvnt::cli
