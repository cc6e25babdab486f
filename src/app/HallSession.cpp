/*
 * Builds the hall's tree and runs its refresh when the hall opens, then keeps the session's
 * bulletin marks and backup flags. Refresh first resets the industry flags, then takes the online
 * path (stock, pictures, settlement of earlier exchanges, industries from limits) or the offline
 * path (approval, industries and pictures from the key), and finally writes the records the key
 * still has to take. Both bulletin marks are read from the configuration once, at construction;
 * BulletinShown keeps memory and disk in step. The backup flags live only in the configuration,
 * stored as "1" or "0".
 */
#include "app/HallSession.h"

#include "aftercare/AftercareSettlement.h"
#include "app/TaxKeyPorts.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/KeyRecordsDue.h"
#include "invoicing/Reconciliation.h"
#include "invoicing/StockDownload.h"
#include "maintenance/Bulletin.h"

#include <array>

namespace kvnt {
namespace {

// The kind whose row in the approval data lets the offline refresh read the key's industries.
constexpr const char* GeneralKind = "0000011";

// A linear scan of the FPZL_DM column; an empty dataset gives false.
bool HasKindRow(const DataSet& data, const std::string& kind)
{
    for (std::size_t row = 0; row < data.RowCount(); ++row) {
        if (data.Text(row, "FPZL_DM") == kind)
            return true;
    }
    return false;
}

} // namespace

HallSession::HallSession(const HallPorts& services)
    : services_(services), keys_(services.key), readMark_(services.config.Read(Bulletin::ReadMarkKey)),
      noticeMark_(services.config.Read(Bulletin::NoticeMarkKey))
{
}

bool HallSession::IsOfficer() const
{
    return services_.login.UserKind == LoginKind::TaxOfficer;
}

std::string HallSession::UserLabel() const
{
    return (IsOfficer() ? "当前登录人:" : "纳税人名称：") + services_.login.NSR_MC;
}

std::vector<HallGroup> HallSession::Tree() const
{
    return BuildHallTree(services_.store, services_.login);
}

bool HallSession::Refresh(HttpClient& client)
{
    try {
        // A store failure here is only logged, so the refresh still goes on.
        ResetIndustryFlags(services_.store);
    } catch (const StoreError& e) {
        services_.log.Write("InHallForm", e.what());
    }
    // Stays true offline, so only a failed online connection closes the hall.
    bool connected = true;
    if (!services_.login.Offline())
        connected = RefreshOnline(client);
    else
        RefreshOffline();
    // Records the key has still to take of invoices stored before: an earlier run that ended
    // before its key took them, or exchanges settled just now.
    if (services_.key)
        KeyRecordsDue(services_.store, *services_.key, services_.login, services_.prompter, services_.log).Write();
    return connected;
}

void HallSession::ReadApproval()
{
    if (!keys_ || !keys_->getNsrHdxx(invoices.ClientlxNsrHdxx))
        services_.prompter.ShowWarning("从硬件读取纳税人核定信息失败！");
}

bool HallSession::RefreshOnline(HttpClient& client)
{
    const LoginContext& login = services_.login;
    // Online, only key logins read the approval data; the offline path always reads it.
    if (login.IsKeyLogin())
        ReadApproval();
    const StockDownloadOutcome outcome =
        StockDownload(login, services_.config, services_.prompter, services_.clock, client)
            .GetFpSpInfo(invoices, login.NSRLSH, login.FYHH, login.Password);
    // The picture reply is applied before the connection is checked, so it counts even when the
    // connection failed.
    LoadPictureReply(outcome.pictureReply, pictures);
    // Without a connection, settlement and industry marking are skipped.
    if (!outcome.connected)
        return false;
    // Exchanges of an earlier run whose outcome was never known are settled before anything is issued.
    Reconciliation({services_.login, services_.config, services_.store, services_.prompter, services_.clock,
                    services_.log, client, services_.ca})
        .SettleAll();
    // Runs after the invoice reconciliation, with the same ports.
    AftercareSettlement({services_.login, services_.config, services_.store, services_.prompter, services_.clock,
                         services_.log, client, services_.ca})
        .SettleAll();
    // Uses the limits that GetFpSpInfo filled into the invoice session.
    MarkIndustriesFromLimits(services_.store, services_.log, invoices.ClientDSNSRXKJE);
    return true;
}

void HallSession::RefreshOffline()
{
    ReadApproval();
    // Without a key, the offline refresh stops after the warning and the pictures keep their
    // earlier values.
    if (!keys_)
        return;
    if (HasKindRow(invoices.ClientlxNsrHdxx, GeneralKind))
        keys_->getHYXX(services_.store);
    // Picture "4" serves both insurance forms here; the offline insurance page reads "4" or "5".
    const std::array<std::string*, 4> slots{&pictures.general, &pictures.construction, &pictures.realEstate,
                                            &pictures.insuranceTwo};
    // Key number N fills slot N-1, so "1" goes to general and "4" to insuranceTwo; an empty reply
    // leaves its slot unchanged.
    for (int index = 1; index <= 4; ++index) {
        const std::string picture = keys_->getAdPicture(std::to_string(index));
        if (!picture.empty())
            *slots[index - 1] = picture;
    }
    // Copied even when picture "4" was empty, in which case both keep insuranceTwo's earlier
    // value.
    pictures.insuranceOne = pictures.insuranceTwo;
}

bool HallSession::BulletinDue() const
{
    return Bulletin::Due(readMark_, noticeMark_);
}

void HallSession::BulletinShown()
{
    noticeMark_ = readMark_;
    services_.config.Write(Bulletin::NoticeMarkKey, readMark_);
}

bool HallSession::BackupReminder() const
{
    // Only the exact text "1" counts as on; a missing key or any other text is off.
    return services_.config.Read(BackupReminderKey) == "1";
}

void HallSession::SetBackupReminder(bool on) const
{
    services_.config.Write(BackupReminderKey, on ? "1" : "0");
}

bool HallSession::ExitBackup() const
{
    return services_.config.Read(ExitBackupKey) == "1";
}

void HallSession::SetExitBackup(bool on) const
{
    services_.config.Write(ExitBackupKey, on ? "1" : "0");
}

bool HallSession::AskBackupOnClose() const
{
    // The question is asked only when the reminder is on.
    return BackupReminder() && services_.prompter.AskConfirm("请您备份数据！如果已经备份请选择【取消】按钮！");
}

} // namespace kvnt
