#pragma once
#include <string>

namespace kvnt {

// The database, its backups and the PDF copies of invoices hold payers' identity numbers: the
// files and folders made for them are their owner's alone (0600 and 0700), whatever the umask.
// What already exists keeps its mode.

// Makes `folder` and every missing folder above it with mode 0700. Throws std::system_error
// when one cannot be made.
void MakePrivateFolders(const std::string& folder);

// Makes `path` an empty file of mode 0600 to be written next: a new file, or, with `replace`,
// an existing one emptied (without it an existing file is an error, never taken over). Throws
// std::system_error.
void MakePrivateFile(const std::string& path, bool replace);

} // namespace kvnt
