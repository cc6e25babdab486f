#pragma once
#include <string>

namespace kvnt {

// What IsOneMDBfiles finds in a file offered for a restore.
enum BackupCheck : int {
    BackupAccepted = 0,
    BackupNotOpened = 1,   // not an SQLite database
    BackupIncomplete = 2,  // damaged or cut short, a required table missing, or a schema newer than ours
};

// Checks a restore candidate with a connection of its own, read-only, so that neither the file
// nor the program's shared connection changes. It must pass PRAGMA integrity_check, hold the
// tables 表名表, 网络发票代码表, 服务器列表 and 用户权限表, and record a schema version this
// program knows. `why` receives the reason of a refusal.
int IsOneMDBfiles(const std::string& file, std::string* why = nullptr);

} // namespace kvnt
