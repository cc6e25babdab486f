#pragma once
#include <functional>
#include <string>

namespace kvnt {

class AppConfig;
class Clock;
class ErrorLog;
class LocalStore;
class Prompter;

// The rules of the backup and restore window (数据备份还原) without its widgets: the two
// addresses, the file names, the questions and messages, and the copies themselves. Every box
// carries the long title.
class BackupRestore {
public:
    static constexpr const char* DefaultFileName = "PamBakData.Bak";
    static constexpr const char* RestoredKey = "数据刚刚恢复";

    BackupRestore(LocalStore& store, const AppConfig& config, const ErrorLog& log, const Clock& clock, Prompter& prompter,
                  std::string programDir);

    // Both addresses to the default file; the default folder is made when it is missing.
    void Open();

    std::string DefaultFolder() const;  // ProgramDir + "Backup/"
    std::string DefaultFile() const;
    // "MIRDOBAK" and today as yyyymmdd: the name a new backup file is offered.
    std::string SuggestedName() const;

    const std::string& BackupAddress() const { return backupAddress_; }
    const std::string& RestoreAddress() const { return restoreAddress_; }
    std::string BackupLabel() const { return "备份地址：" + backupAddress_; }
    std::string RestoreLabel() const { return "恢复地址：" + restoreAddress_; }

    void UseDefaultBackupFile() { backupAddress_ = DefaultFile(); }
    // The name chosen in the save dialog, followed by ".Bak" whatever it ends in.
    void UseNewBackupFile(const std::string& chosen) { backupAddress_ = chosen + ".Bak"; }
    void UseDefaultRestoreFile() { restoreAddress_ = DefaultFile(); }
    void UseRestoreFile(const std::string& chosen) { restoreAddress_ = chosen; }

    // "开始备份" and "开始恢复": the question, the copy and its message. `status` shows what is
    // being done while the copy runs; it ends with the address label. True when copied.
    using Status = std::function<void(const std::string&)>;
    bool StartBackup(const Status& status);
    bool StartRestore(const Status& status);

private:
    std::string DatabasePath() const;

    LocalStore& store_;
    const AppConfig& config_;
    const ErrorLog& log_;
    const Clock& clock_;
    Prompter& prompter_;
    std::string programDir_;
    std::string backupAddress_;
    std::string restoreAddress_;
};

} // namespace kvnt
