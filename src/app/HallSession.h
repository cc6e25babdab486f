#pragma once
#include "app/HallTree.h"
#include "app/PictureReply.h"
#include "invoicing/InvoiceSession.h"

#include <string>
#include <vector>

namespace kvnt {

class AppConfig;
class CaFunctions;
class Clock;
class ErrorLog;
class HallKeyReads;
class HttpClient;
class LocalStore;
class Prompter;
class TaxKeyPorts;
struct LoginContext;

// What the hall and the windows it opens share for the whole session.
struct HallPorts {
    LocalStore& store;
    const AppConfig& config;
    LoginContext& login;
    Prompter& prompter;
    const Clock& clock;
    ErrorLog& log;
    CaFunctions& ca;
    TaxKeyPorts* key = nullptr;  // the program's tax key; without it every key read fails
};

// The hall without its widgets: what it refreshes when it opens, the values it keeps while it
// is open (stock, limits, pictures, bulletin marks, backup flags) and its closing rule.
class HallSession {
public:
    static constexpr const char* BackupReminderKey = "备份提醒";
    static constexpr const char* ExitBackupKey = "退出备份";

    explicit HallSession(const HallPorts& services);

    bool IsOfficer() const;
    // "纳税人名称：" + name, or "当前登录人:" + name for a tax officer.
    std::string UserLabel() const;
    std::vector<HallGroup> Tree() const;

    // A taxpayer's refresh at display: industries reset, approval data from the key, stock,
    // limits and pictures from the server (online) or the key (offline), the journal's unsettled
    // exchanges settled with the bureau (online), industries marked, the records the key has still
    // to take written into it. False after a connection failure: the hall closes.
    bool Refresh(HttpClient& client);

    // The bulletin opens by itself while its announced mark has not been shown yet.
    bool BulletinDue() const;
    // The page has been shown: the announced mark counts as shown, here and on disk.
    void BulletinShown();
    const std::string& ReadMark() const { return readMark_; }
    const std::string& NoticeMark() const { return noticeMark_; }

    bool BackupReminder() const;
    void SetBackupReminder(bool on) const;
    bool ExitBackup() const;
    void SetExitBackup(bool on) const;
    // Closing by the user: true when the backup window is to be opened first.
    bool AskBackupOnClose() const;

    InvoiceSession invoices;
    AdvertPictures pictures;

private:
    void ReadApproval();
    void RefreshOffline();
    bool RefreshOnline(HttpClient& client);

    HallPorts services_;
    HallKeyReads* keys_;
    std::string readMark_;
    std::string noticeMark_;
};

} // namespace kvnt
