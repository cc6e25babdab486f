#include "invoicing/Journal.h"

#include "foundation/Clock.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/Prompter.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/IssuingTransaction.h"
#include "server/DataPacket.h"

namespace kvnt {
namespace {

constexpr const char* ErrorTag = "开票回执日志";

} // namespace

Journal::Journal(LocalStore& store) : store_(store)
{
    store_.Exec("CREATE TABLE IF NOT EXISTS 开票回执日志 (编号 INTEGER PRIMARY KEY AUTOINCREMENT,"
                " 发票种类代码 varchar(7) NOT NULL, 回执 BLOB NOT NULL, 接收时间 varchar(19) NOT NULL,"
                " 状态 INTEGER NOT NULL)");
}

std::int64_t Journal::Record(const std::string& kind, const std::string& reply, const std::string& time)
{
    store_.Exec("INSERT INTO 开票回执日志 (发票种类代码, 回执, 接收时间, 状态) VALUES (:A, :B, :C, 0)",
                {{":A", kind}, {":B", reply}, {":C", time}});
    return store_.Query("SELECT last_insert_rowid() AS id").front().Integer("id");
}

void Journal::Mark(std::int64_t id, State state)
{
    store_.Exec("UPDATE 开票回执日志 SET 状态=:A WHERE 编号=:id",
                {{":A", static_cast<std::int64_t>(state)}, {":id", id}});
}

std::vector<Journal::Entry> Journal::Pending()
{
    std::vector<Entry> entries;
    for (const StoreRow& row : store_.Query("SELECT * FROM 开票回执日志 WHERE 状态=0 ORDER BY 编号"))
        entries.push_back({row.Integer("编号"), row.Text("发票种类代码"), row.Text("回执"), row.Text("接收时间")});
    return entries;
}

int ReplayJournal(LocalStore& store, const ErrorLog& log, const Clock& clock, Prompter& prompter)
{
    int stored = 0;
    Journal journal(store);
    for (const Journal::Entry& entry : journal.Pending()) {
        try {
            const InvoiceKind* kind = FindKind(entry.kind);
            DataSet main, detail;
            if (!kind || !kind->Issuable() || !ReadTwoTablePacket(entry.reply, main, detail) || !HoldsInvoice(main)) {
                journal.Mark(entry.id, Journal::State::Unusable);
                continue;
            }
            StoreIssuedInvoice(store, *kind, main, detail, entry.id);
            ++stored;
            const std::size_t last = main.RowCount() - 1;
            prompter.InfoLine("★已补存发票：发票代码" + main.Text(last, "JD_FP_DM") + " 发票号码" +
                              main.Text(last, "JD_FP_HM") + "  --" + DateTimeText(clock.Now()));
        } catch (const std::exception& e) {
            log.Write(ErrorTag, e.what());  // the entry stays for the next start
        }
    }
    return stored;
}

} // namespace kvnt
