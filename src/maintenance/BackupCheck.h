#pragma once
#include <string>

namespace kvnt {

// What IsOneMDBfiles finds in a file offered for a restore.
enum BackupCheck : int {
    BackupAccepted = 0,
    BackupForeign = 1,     // not an SQLite database, or one whose schema our programs never make
    BackupIncomplete = 2,  // damaged or cut short, a required table missing, or a schema newer than ours
};

// Checks a restore candidate with a connection of its own, read-only and distrusting the file,
// so that neither the file nor the program's shared connection changes. Its schema may hold
// nothing our programs never make (OwnSchemaObjects); it must pass PRAGMA integrity_check, hold
// the tables 表名表, 网络发票代码表, 服务器列表 and 用户权限表, and record a schema version this
// program knows. `why` receives the reason of a refusal.
int IsOneMDBfiles(const std::string& file, std::string* why = nullptr);

} // namespace kvnt
