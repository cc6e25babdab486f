/*
 * Decides whose tax key takes an invoice's online record, and writes the records still due to the
 * logged-in key. Write reads the due entries from the journal and rebuilds each invoice from its
 * stored reply. WriteOne then has the key write the record, and Took notes the entry as taken. A
 * failure to read the journal or to note an entry goes only to the error log and does not stop the
 * run.
 */
#include "invoicing/KeyRecordsDue.h"

#include "foundation/ErrorLog.h"
#include "foundation/FaultPoint.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuedReply.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "invoicing/JournalledCommand.h"

namespace kvnt {
namespace {

constexpr const char* ErrorTag = "开票回执日志";

} // namespace

std::string KeyHolderFor(const LoginContext& login, const InvoiceSession& session, const std::string& kind)
{
    // Only a key login names a holder, and only when the kind appears under FPZL_DM in a row of
    // the session's ClientlxNsrHdxx set; otherwise the result is empty.
    if (!login.IsKeyLogin())
        return {};
    const DataSet& approval = session.ClientlxNsrHdxx;
    for (std::size_t row = 0; row < approval.RowCount(); ++row)
        if (approval.Text(row, "FPZL_DM") == kind)
            return login.FYHH;
    return {};
}

bool KeyRecordsDue::Write()
{
    // Only a login that has opened its key reaches it; the records wait for the next such login.
    if (!keys_.Available() || !(login_.IsKeyLogin() || login_.Offline()))
        return true;
    std::vector<Journal::Entry> due;
    try {
        due = Journal(store_).KeyRecordsDue(login_.NSRLSH, login_.FYHH);
    } catch (const std::exception& e) {
        log_.Write(ErrorTag, e.what());
        return true;
    }
    for (auto entry = due.begin(); entry != due.end(); ++entry) {
        const JournalledCommand* command = FindJournalledCommand(entry->request.command);
        const std::optional<IssuedReply> reply =
            command ? ReadIssuedReply(entry->request, entry->reply) : std::optional<IssuedReply>();
        // An entry whose command has no invoice reply, or whose reply cannot be read, is logged
        // and still marked taken below, so it is not tried again.
        if (!reply) {
            log_.Write(ErrorTag, "entry " + std::to_string(entry->id) + ": no invoice for the tax key to take");
        } else if (!WriteOne(command->keyRecord(RecordFromRow(reply->main, 0)))) {
            keys_.Deactivate();
            login_.KeyState = "0";
            prompter_.ShowWarning("请激活ukey，否则不能开票！");
            // Marks the refused entry and every one after it as taken.
            for (; entry != due.end(); ++entry)
                Took(entry->id);
            return false;
        }
        Took(entry->id);
    }
    return true;
}

bool KeyRecordsDue::WriteOne(const std::string& text)
{
    FaultPoint("before-key-record");
    const bool taken = keys_.WriteOnlineRecord(text);
    FaultPoint("after-key-record");
    return taken;
}

// A note that fails leaves the record due: the next start writes it again, and the key keeps it once.
void KeyRecordsDue::Took(std::int64_t entry)
{
    try {
        Journal(store_).KeyTook(entry);
    } catch (const std::exception& e) {
        log_.Write(ErrorTag, e.what());
    }
}

} // namespace kvnt
