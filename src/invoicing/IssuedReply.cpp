/*
 * Decides whether a decoded reply is the invoice a journalled request asked for. ReadIssuedReply
 * looks up the request's kind, decodes the two datasets and hands them to AnswersRequest; a
 * failure at any step gives nullopt, so a caller never gets a partial reply.
 */
#include "invoicing/IssuedReply.h"

#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"

namespace kvnt {

bool AnswersRequest(const Journal::Request& sent, const InvoiceKind& kind, const DataSet& main, const DataSet& detail)
{
    if (main.RowCount() != 1 || detail.RowCount() == 0)
        return false;
    const InvoiceRecord record = RecordFromRow(main, 0);
    if (record.KPJL_LSH.empty() || record.FPZL_DM != kind.code)
        return false;
    // An empty NO. marks an entry journalled without its request. Such an entry skips the field
    // comparison but still gets the serial, kind, line-serial and line-total checks.
    const bool legacyEntry = sent.number.empty();
    if (!legacyEntry && (record.FPZL_DM != sent.kind || record.YS_FP_DM != sent.code ||
                         record.YS_FP_HM != sent.number || record.NSRLSH != sent.taxpayer || record.JEXX != sent.fen))
        return false;
    // Worked case: lines of 100.00 and 50.50 sum to 10000 + 5050 = 15050 fen, which must equal
    // JEXX exactly. A line carrying another record's serial fails at once.
    Fen lines = 0;
    for (std::size_t row = 0; row < detail.RowCount(); ++row) {
        const InvoiceDetailLine line = LineFromRow(detail, kind, row);
        if (line.KPJL_LSH != record.KPJL_LSH)
            return false;
        lines += LineAmount(kind, line);
    }
    return lines == record.JEXX;
}

std::optional<IssuedReply> ReadIssuedReply(const Journal::Request& sent, const std::string& raw)
{
    IssuedReply reply;
    reply.kind = FindKind(sent.kind);
    if (!reply.kind || !reply.kind->Issuable() || !ReadTwoTablePacket(raw, reply.main, reply.detail) ||
        !AnswersRequest(sent, *reply.kind, reply.main, reply.detail))
        return std::nullopt;
    return reply;
}

} // namespace kvnt
