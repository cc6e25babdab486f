/*
 * Writes the outcomes of void and red-letter exchanges into the local main invoice table. A void
 * names its invoice by kind and machine-printed code and number. A red-letter invoice names its
 * target by kind and by the printed code and number in the reply's YCW_FP_DM and YCW_FP_HM.
 */
#include "invoicing/InvoiceStatus.h"

#include "foundation/DataSet.h"
#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"

namespace kvnt {
namespace {

// "●" as it arrives on the wire (GBK).
constexpr const char* AcceptedMarkGbk = "\xA1\xF1";

} // namespace

void SetInvoiceStatus(LocalStore& store, const std::string& status, const std::string& reason,
                      const std::string& kind, const std::string& machineCode, const std::string& machineNumber)
{
    // The status, reason and keys go as bound parameters, so a reason text that holds quotes is
    // stored as typed.
    store.Exec("UPDATE 网络发票开票记录主表 SET 发票状态=:A,作废原因=:B WHERE 发票种类代码=:C AND 机打发票代码=:D AND "
               "机打发票号码=:E",
               {{":A", status}, {":B", reason}, {":C", kind}, {":D", machineCode}, {":E", machineNumber}});
}

StoredInvoice StoreRedLetterInvoice(LocalStore& store, const InvoiceKind& kind, const DataSet& main,
                                    const DataSet& detail, std::optional<std::int64_t> journalId)
{
    LocalStore::Transaction tx(store);
    const StoredInvoice stored = StoreIssuedInvoice(store, kind, main, detail, journalId);
    // Every main row's target is updated, including a row that StoreIssuedInvoice skipped as
    // already stored; repeating the update writes the same values.
    for (std::size_t row = 0; row < main.RowCount(); ++row)
        store.Exec("UPDATE 网络发票开票记录主表 SET 发票状态='2',作废原因='' WHERE 发票种类代码=:C AND "
                   "印刷发票代码=:D AND 印刷发票号码=:E",
                   {{":C", std::string(kind.code)},
                    {":D", main.Text(row, "YCW_FP_DM")},
                    {":E", main.Text(row, "YCW_FP_HM")}});
    tx.Commit();
    return stored;
}

bool AcceptsVoid(const std::string& raw)
{
    // rfind at position 0 only tests for a prefix: it is true when raw starts with the mark's
    // bytes, and false for an empty reply.
    return raw.rfind(AcceptedMarkGbk, 0) == 0;
}

void StoreVoid(LocalStore& store, const Journal::Entry& entry)
{
    LocalStore::Transaction tx(store);
    SetInvoiceStatus(store, "0", entry.request.note, entry.request.kind, entry.request.code, entry.request.number);
    Journal(store).Mark(entry.id, Journal::State::Stored);
    tx.Commit();
}

} // namespace kvnt
