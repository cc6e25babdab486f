/*
 * Catches the local store up with outcomes the journal still holds open, and with a fetched
 * invoice's status. SettleAll reads the taxpayer's open voids and settles them one by one, then
 * hands open red-letter entries to the red-letter reconciliation. Follow copies the bureau's
 * status and reason onto the matching local row. Each error goes to the error log instead of being
 * thrown.
 */
#include "aftercare/AftercareSettlement.h"

#include "aftercare/BureauCall.h"
#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/InvoiceStatus.h"
#include "invoicing/Reconciliation.h"
#include "server/DataPacket.h"

namespace kvnt {
namespace {

constexpr const char* ErrorTag = "开票回执日志";

} // namespace

void AftercareSettlement::SettleAll()
{
    std::vector<Journal::Entry> voids;
    try {
        // If the journal cannot be read, neither voids nor red-letter entries are settled on this
        // pass.
        voids = Journal(p_.store).Unsettled(VoidCommand, p_.login.NSRLSH);
    } catch (const std::exception& e) {
        p_.log.Write(ErrorTag, e.what());
        return;
    }
    for (const Journal::Entry& entry : voids)
        SettleVoid(entry);
    Reconciliation(p_, RedLetterCommand()).SettleAll();
}

void AftercareSettlement::SettleVoid(const Journal::Entry& entry)
{
    try {
        // A journalled reply that accepted the void is enough: the void is stored without asking
        // the bureau again.
        if (entry.state == Journal::State::Received && AcceptsVoid(entry.reply)) {
            StoreVoid(p_.store, entry);
            return;
        }
        const Journal::Request& r = entry.request;
        const BureauCall call(p_, "getfpinfo", BureauCall::Shape::Full);
        const std::string url = call.Url({{"FPZL_DM", r.kind}, {"DZFP_DM", r.code}, {"DZFP_HM", r.number}, {"CXBJ", "1"}});
        if (url.empty())
            return;
        const BureauCall::Result result = call.Get(url);
        DataSet main, detail;
        // Exactly one main row is required; anything else leaves the entry open.
        if (!result.Replied() || !ReadTwoTablePacket(result.raw, main, detail) || main.RowCount() != 1)
            return;  // asked again later
        const std::string status = main.Text(0, "FPZT");
        // The status write and the journal mark are written in one transaction.
        LocalStore::Transaction tx(p_.store);
        // Only FPZT "0" is taken as the void having happened: the local status becomes "0" with
        // the bureau's reason, and the entry is marked Stored. Any other status marks it
        // NotIssued.
        if (status == "0")
            SetInvoiceStatus(p_.store, "0", main.Text(0, "ZF_YY"), r.kind, r.code, r.number);
        Journal(p_.store).Mark(entry.id, status == "0" ? Journal::State::Stored : Journal::State::NotIssued);
        tx.Commit();
        if (status == "0")
            p_.prompter.InfoLine("★已补记作废：发票代码" + r.code + " 发票号码" + r.number + "  --" +
                                 DateTimeText(p_.clock.Now()));
    } catch (const std::exception& e) {
        p_.log.Write(ErrorTag, e.what());
    }
}

void AftercareSettlement::Follow(const DataSet& fetchedMain)
{
    if (fetchedMain.RowCount() != 1)
        return;
    const std::string status = fetchedMain.Text(0, "FPZT");
    const std::string kind = fetchedMain.Text(0, "FPZL_DM");
    const std::string code = fetchedMain.Text(0, "JD_FP_DM");
    const std::string number = fetchedMain.Text(0, "JD_FP_HM");
    try {
        const auto local = p_.store.Query(
            "SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 发票种类代码=:C AND 机打发票代码=:D AND 机打发票号码=:E",
            {{":C", kind}, {":D", code}, {":E", number}});
        // The status changes only when the bureau gave one, a local row exists, and that row's
        // status differs. No journal entry is touched.
        if (!status.empty() && !local.empty() && local.front().Text("发票状态") != status)
            SetInvoiceStatus(p_.store, status, fetchedMain.Text(0, "ZF_YY"), kind, code, number);
    } catch (const std::exception& e) {
        p_.log.Write(ErrorTag, e.what());
    }
}

} // namespace kvnt
