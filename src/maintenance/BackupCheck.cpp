/*
 * Judges a restore candidate in order from cheapest to costliest: file header, read-only open,
 * objects foreign to our schema, required tables, integrity check, schema version. The first step
 * that fails decides the result and the reason. A StoreError at any step after the header counts
 * as BackupIncomplete.
 */
#include "maintenance/BackupCheck.h"

#include "foundation/LocalStore.h"
#include "maintenance/OwnSchema.h"
#include "upgrader/SchemaUpgrader.h"

namespace kvnt {

int IsOneMDBfiles(const std::string& file, std::string* why)
{
    // The reason is stored only when the caller passed `why`; the code is returned either way.
    const auto refuse = [why](int result, const std::string& reason) {
        if (why)
            *why = reason;
        return result;
    };
    if (!LocalStore::HasDatabaseHeader(file))
        return refuse(BackupForeign, "不是本系统的数据库文件：" + file);
    // A database file that then does not read is a damaged one.
    LocalStore candidate;
    try {
        candidate.OpenReadOnly(file);
        const std::string foreign = ForeignSchemaObject(candidate);
        if (!foreign.empty())
            return refuse(BackupForeign, "数据文件含有本系统不建立的对象：" + foreign);
        for (const char* table : {"表名表", "网络发票代码表", "服务器列表", "用户权限表"}) {
            if (!candidate.TableExists(table))
                return refuse(BackupIncomplete, std::string("缺少数据表") + table);
        }
        const std::string integrity = candidate.IntegrityCheck();
        if (integrity != "ok")
            return refuse(BackupIncomplete, "数据文件已损坏：" + integrity);
        // The 1e-9 margin keeps a version equal to ours from being refused by floating-point
        // rounding; anything beyond it is newer and refused.
        if (RecordedSchemaVersion(candidate) > CurrentSchemaVersion() + 1e-9)
            return refuse(BackupIncomplete, "数据文件的版本比本程序新");
    } catch (const StoreError& e) {
        return refuse(BackupIncomplete, e.what());
    }
    return BackupAccepted;
}

} // namespace kvnt
