#include "maintenance/DatabaseRestore.h"

#include "foundation/FaultPoint.h"
#include "foundation/LocalStore.h"
#include "maintenance/BackupCheck.h"
#include "maintenance/OwnSchema.h"
#include "upgrader/SchemaUpgrader.h"

#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

// A failure after which the database is as it was.
struct Refused {
    RestoreOutcome::Kind kind;
    std::string detail;
};

void SyncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void RemoveFile(const std::string& path)
{
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(path + suffix, ec);
}

// A second name for the held database, so that it survives the rename that replaces it; where
// the file system has no links, a copy read through the holding connection (opening the file
// any other way would drop that connection's locks).
void Keep(LocalStore& hold, const std::string& database, const std::string& kept)
{
    RemoveFile(kept);
    if (::link(database.c_str(), kept.c_str()) == 0)
        return;
    try {
        hold.BackupTo(kept);
    } catch (const StoreError& e) {
        throw Refused{RestoreOutcome::Failed, std::string("不能保留原数据库：") + e.what()};
    }
}

} // namespace

const char* RestoreOutcomeText(RestoreOutcome::Kind kind)
{
    switch (kind) {
    case RestoreOutcome::Done:
        return "数据恢复成功！";
    case RestoreOutcome::Foreign:
        return "选择的数据备份文件不合法，不能恢复！";
    case RestoreOutcome::Incomplete:
        return "选择的数据备份文件已经不完整或版本错误，不能恢复！";
    case RestoreOutcome::InUse:
        return "数据库正被其他程序使用，不能恢复！请关闭其他程序后再试。";
    case RestoreOutcome::Failed:
        break;
    }
    return "由于未知的原因恢复操作失败！";
}

DatabaseRestore::DatabaseRestore(LocalStore& live, std::string programDir, const AppConfig& config,
                                 const Clock& clock)
    : live_(live), programDir_(std::move(programDir)), config_(config), clock_(clock)
{
}

std::string DatabaseRestore::DatabasePath() const
{
    return (fs::path(programDir_) / LocalStore::FileName).string();
}

RestoreOutcome DatabaseRestore::Restore(const std::string& candidate)
{
    reopen_ = live_.IsOpen();
    try {
        RemoveLeftovers();
        std::string why;
        switch (IsOneMDBfiles(candidate, &why)) {
        case BackupForeign:
            throw Refused{RestoreOutcome::Foreign, why};
        case BackupIncomplete:
            throw Refused{RestoreOutcome::Incomplete, why};
        default:
            break;
        }
        Stage(candidate);
        Swap();
    } catch (const Refused& refused) {
        RemoveFile(StagingPath());
        if (reopen_ && !live_.IsOpen())
            live_.Open(DatabasePath());
        return {refused.kind, refused.detail};
    }
    return {};
}

// Leftovers of a restore that a power cut ended: the database in place is complete either way.
void DatabaseRestore::RemoveLeftovers()
{
    RemoveFile(StagingPath());
    RemoveFile(KeptPath());
}

void DatabaseRestore::Stage(const std::string& candidate)
{
    try {
        LocalStore source;
        source.OpenReadOnly(candidate);
        source.BackupTo(StagingPath());
    } catch (const StoreError& e) {
        throw Refused{RestoreOutcome::Failed, e.what()};
    }
    FaultPoint("restore-staged");
    LocalStore staged;
    try {
        staged.OpenExclusive(StagingPath(), LocalStore::Origin::Outside);
    } catch (const StoreError& e) {
        throw Refused{RestoreOutcome::Failed, e.what()};
    }
    // The candidate may have changed since it was checked: the copy is what the upgrade runs on.
    const std::string foreign = ForeignSchemaObject(staged);
    if (!foreign.empty())
        throw Refused{RestoreOutcome::Foreign, "数据文件含有本系统不建立的对象：" + foreign};
    // An older backup is brought to this program's schema before anyone uses it. The print
    // settings in the configuration belong to this installation and are already current.
    SchemaUpgrader upgrader(staged, config_, clock_, {}, programDir_);
    upgrader.SetAdjustPrintSettings(false);
    const UpgradeOutcome upgrade = upgrader.Run({});
    if (!upgrade.ok)
        throw Refused{RestoreOutcome::Incomplete, "数据库升级失败：" + upgrade.error};
    staged.Close();
    FaultPoint("restore-upgraded");
}

void DatabaseRestore::Swap()
{
    const std::string database = DatabasePath();
    live_.Close();
    // Held alone until the rename: no other program may open the old file in between and
    // leave a write-ahead log that would then belong to the new one.
    LocalStore hold;
    std::error_code ec;
    if (fs::exists(database, ec)) {
        try {
            hold.OpenExclusive(database);
        } catch (const StoreError& e) {
            throw Refused{RestoreOutcome::InUse, e.what()};
        }
        FaultPoint("restore-held");
        Keep(hold, database, KeptPath());
        FaultPoint("restore-kept");
    }
    fs::rename(StagingPath(), database, ec);
    if (ec)
        throw Refused{RestoreOutcome::Failed, "不能替换数据库：" + ec.message()};
    SyncFolder(programDir_);
    FaultPoint("restore-swapped");
    hold.Close();
    LocalStore check;
    LocalStore& opened = reopen_ ? live_ : check;
    try {
        opened.Open(database);
    } catch (const StoreError& e) {
        // The new file does not open after all: the kept one goes back.
        if (fs::exists(KeptPath(), ec))
            fs::rename(KeptPath(), database, ec);
        SyncFolder(programDir_);
        throw Refused{RestoreOutcome::Failed, e.what()};
    }
    FaultPoint("restore-opened");
    RemoveFile(KeptPath());
}

} // namespace kvnt
