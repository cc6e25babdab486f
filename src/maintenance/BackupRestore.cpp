/*
 * Backs the backup and restore window. Open resets both addresses to the default file, and the
 * Use* setters change them. StartBackup copies the database with the store's online backup;
 * StartRestore hands the whole swap to DatabaseRestore and turns its outcome into messages. Both
 * report progress through `status` and finish with the address label, whatever the result.
 */
#include "maintenance/BackupRestore.h"

#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/PrivateFiles.h"
#include "foundation/Prompter.h"
#include "maintenance/DatabaseRestore.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

constexpr const char* BackupTag = "数据备份";
constexpr const char* RestoreTag = "数据还原";

bool IsFile(const std::string& path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

} // namespace

// Keeps the reference LongTitled returns, so every box this class shows carries the long title.
BackupRestore::BackupRestore(LocalStore& store, const AppConfig& config, const ErrorLog& log, const Clock& clock,
                             Prompter& prompter, std::string programDir)
    : store_(store), config_(config), log_(log), clock_(clock), prompter_(prompter.LongTitled()),
      programDir_(std::move(programDir))
{
}

std::string BackupRestore::DefaultFolder() const
{
    return programDir_ + "Backup/";
}

std::string BackupRestore::DefaultFile() const
{
    return DefaultFolder() + DefaultFileName;
}

// Always eight zero-padded digits after the prefix; the 16-byte buffer leaves room for them and
// the terminator.
std::string BackupRestore::SuggestedName() const
{
    const LocalDateTime today = clock_.Now();
    char date[16];
    std::snprintf(date, sizeof date, "%04d%02d%02d", today.year, today.month, today.day);
    return std::string("MIRDOBAK") + date;
}

std::string BackupRestore::DatabasePath() const
{
    return programDir_ + LocalStore::FileName;
}

// A failure to create the folder only warns; both addresses still point at the default file.
void BackupRestore::Open()
{
    UseDefaultBackupFile();
    UseDefaultRestoreFile();
    try {
        MakePrivateFolders(DefaultFolder());
    } catch (const std::system_error&) {
        prompter_.ShowWarning("默认备份地址不存在，并且建立失败！");
    }
}

bool BackupRestore::StartBackup(const Status& status)
{
    if (!prompter_.AskConfirm("确定备份当前数据到如下地址\r" + backupAddress_ + "\r" + "的文件中吗？"))
        return false;
    // The database file must exist even when the shared connection is open; otherwise the backup
    // stops before copying.
    if (!IsFile(DatabasePath())) {
        prompter_.ShowWarning("源数据读取不成功，备份失败！");
        return false;
    }
    bool copied = false;
    try {
        // The shared connection when it is open: the online backup copies a consistent state
        // while the program keeps its database open.
        LocalStore own;
        // A private connection is opened only when the shared one is closed, and it closes when
        // the try block ends.
        if (!store_.IsOpen())
            own.Open(DatabasePath());
        LocalStore& source = store_.IsOpen() ? store_ : own;
        status("正在做备份前的数据整理，请等待......");
        // A passive checkpoint moves what it can from the write-ahead log into the main file
        // without waiting for other connections.
        source.Exec("PRAGMA wal_checkpoint(PASSIVE)");
        status("正在备份，请等待......");
        source.BackupTo(backupAddress_);
        copied = true;
    } catch (const std::exception& e) {
        // Any exception, from opening to copying, is logged under the backup tag; the user sees
        // only the generic failure box.
        log_.Write(BackupTag, e.what());
    }
    status(BackupLabel());
    if (copied)
        prompter_.ShowInfo("数据备份成功！");
    else
        prompter_.ShowError("数据备份失败！");
    return copied;
}

bool BackupRestore::StartRestore(const Status& status)
{
    if (!prompter_.AskConfirm("确定恢复如下地址\r" + restoreAddress_ + "\r" + "的数据到当前系统吗？"))
        return false;
    if (!IsFile(restoreAddress_)) {
        prompter_.ShowWarning("原备份数据读取不成功，恢复失败！");
        return false;
    }
    status("正在恢复，请等待......");
    RestoreOutcome outcome;
    try {
        // Exceptions escaping DatabaseRestore are treated as a Failed outcome carrying their
        // message.
        outcome = DatabaseRestore(store_, programDir_, config_, clock_).Restore(restoreAddress_);
    } catch (const std::exception& e) {
        outcome = {RestoreOutcome::Failed, e.what()};
    }
    status(RestoreLabel());
    if (outcome.kind == RestoreOutcome::Done) {
        prompter_.ShowInfo(RestoreOutcomeText(outcome.kind));
        // The flag is written only after a successful restore.
        config_.Write(RestoredKey, "1");
        return true;
    }
    // A file of another program is worth a trace too: what it held.
    if (outcome.kind == RestoreOutcome::InUse || outcome.kind == RestoreOutcome::Failed ||
        outcome.kind == RestoreOutcome::Foreign)
        log_.Write(RestoreTag, outcome.detail);
    prompter_.ShowError(RestoreOutcomeText(outcome.kind));
    return false;
}

} // namespace kvnt
