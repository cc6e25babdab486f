/*
 * Implements the local backup and restore commands. Both find the program folder, optionally by
 * setting KVNT_HOME first. Backup opens the local store and copies it to the file. Restore checks
 * that the file is a regular file and hands it to DatabaseRestore, which does all the work. Only
 * after a Done outcome does restore record in the configuration that a restore happened.
 */
#include "cli/BackupCommand.h"

#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "foundation/ProgramDir.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/DatabaseRestore.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace kvnt::cli {
namespace {

std::string ProgramDir(const std::string& home, const std::string& executablePath)
{
    // Changes the process environment so that ResolveProgramDir sees the given home; an empty home
    // leaves any KVNT_HOME already set in force.
    if (!home.empty())
        setenv("KVNT_HOME", home.c_str(), 1);
    return ResolveProgramDir(executablePath);
}

// The program folder, or "" (said on stderr) when it holds no database.
std::string ProgramDirWithDatabase(const std::string& home, const std::string& executablePath)
{
    const std::string dir = ProgramDir(home, executablePath);
    if (!std::filesystem::exists(dir + LocalStore::FileName)) {
        std::cerr << "kvnt: 本地数据库不存在：" << dir + LocalStore::FileName << std::endl;
        return {};
    }
    return dir;
}

} // namespace

int RunBackup(const std::string& file, const std::string& home, const std::string& executablePath)
{
    const std::string dir = ProgramDirWithDatabase(home, executablePath);
    // The missing database has already been reported on stderr.
    if (dir.empty())
        return 1;
    try {
        LocalStore store;
        store.Open(dir + LocalStore::FileName);
        store.BackupTo(file);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: 数据备份失败！" << e.what() << std::endl;
        return 1;
    }
    std::cerr << "kvnt: 数据备份成功！" << file << std::endl;
    return 0;
}

// A folder without a database yet takes the restored one as its first.
int RunRestore(const std::string& file, const std::string& home, const std::string& executablePath)
{
    const std::string dir = ProgramDir(home, executablePath);
    std::error_code ec;
    // The error-code overload makes an absent or unreadable path give false rather than throw.
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::cerr << "kvnt: 原备份数据读取不成功，恢复失败！" << file << std::endl;
        return 1;
    }
    const AppConfig config(dir);
    const SystemClock clock;
    LocalStore closed;  // the command holds no connection of its own
    RestoreOutcome outcome;
    try {
        outcome = DatabaseRestore(closed, dir, config, clock).Restore(file);
    } catch (const std::exception& e) {
        // An exception becomes a Failed outcome whose detail is its message, so it is reported in
        // the same way as a refusal.
        outcome = {RestoreOutcome::Failed, e.what()};
    }
    std::cerr << "kvnt: " << RestoreOutcomeText(outcome.kind);
    if (!outcome.detail.empty())
        std::cerr << "（" << outcome.detail << "）";
    std::cerr << std::endl;
    if (outcome.kind != RestoreOutcome::Done)
        return 1;
    // The key is written only after a Done outcome, never for a refused or failed restore.
    config.Write(BackupRestore::RestoredKey, "1");
    return 0;
}

} // namespace kvnt::cli
