/*
 * Keeps the bureau's offline-upload bookkeeping in two tables of BureauStore's database:
 * offline_receipts holds one row per counted record (serial, approval, fen), which UsageOf sums
 * per approval, and refused_offline_records holds each refused record with its reason and packet,
 * which RefusalOf finds again by serial.
 */
#include "OfflineLedger.h"

namespace kvnt::bureau {

void OfflineLedger::Count(const std::string& kpjlLsh, std::int64_t approvalId, std::int64_t fen)
{
    store_.Db().Exec("INSERT INTO offline_receipts VALUES (:l, :a, :f)",
                     {{":l", kpjlLsh}, {":a", approvalId}, {":f", fen}});
}

OfflineUsage OfflineLedger::UsageOf(std::int64_t approvalId)
{
    // An aggregate without GROUP BY yields exactly one row, so front() has a row even for an
    // approval with no receipts; COALESCE turns that case's null sum into 0, which gives {0, 0}.
    const StoreRow row = store_.Db()
                             .Query("SELECT COUNT(*) AS n, COALESCE(SUM(jexx_fen), 0) AS fen FROM offline_receipts"
                                    " WHERE approval_id = :a",
                                    {{":a", approvalId}})
                             .front();
    return {row.Integer("n"), row.Integer("fen")};
}

void OfflineLedger::KeepRefused(const RefusedRecord& r)
{
    const IssuedInvoice& i = r.invoice;
    store_.Db().Exec("INSERT INTO refused_offline_records VALUES (:l, :n, :f, :k, :yd, :yh, :d, :a, :why, :on, :p)",
                     {{":l", i.kpjlLsh}, {":n", i.nsrlsh}, {":f", i.fyhh}, {":k", i.kind}, {":yd", i.printedCode},
                      {":yh", i.printedNumber}, {":d", r.issueDate}, {":a", i.amountFen}, {":why", r.reason},
                      {":on", r.receivedOn}, {":p", SqlBytes{i.packet}}});
}

std::optional<std::string> OfflineLedger::RefusalOf(const std::string& kpjlLsh)
{
    const auto rows =
        store_.Db().Query("SELECT reason FROM refused_offline_records WHERE kpjl_lsh = :l", {{":l", kpjlLsh}});
    if (rows.empty())
        return std::nullopt;
    return rows.front().Text("reason");
}

} // namespace kvnt::bureau
