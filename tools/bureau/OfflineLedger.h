#pragma once
#include "BureauStore.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvnt::bureau {

// What the records of an approval sealed for a key came to so far.
struct OfflineUsage {
    std::int64_t count = 0;
    std::int64_t fen = 0;
};

// An offline record the bureau refused and kept apart for the tax office: the key issued it
// beyond what the bureau sealed for the key. It counts as received; the invoice is not kept.
struct RefusedRecord {
    IssuedInvoice invoice;  // as it would have been kept; packet: its main row and detail rows
    std::string issueDate;  // KP_RQ as the record carries it
    std::string reason;
    std::string receivedOn;  // the bureau's date
};

// What offline uploads leave with the bureau besides the invoices: each record taken, counted
// against the approval sealed for its key, and the records refused (table refused_offline_records).
class OfflineLedger {
public:
    explicit OfflineLedger(BureauStore& store) : store_(store) {}

    void Count(const std::string& kpjlLsh, std::int64_t approvalId, std::int64_t fen);
    OfflineUsage UsageOf(std::int64_t approvalId);
    void KeepRefused(const RefusedRecord& record);
    // The reason a record was refused with, nothing when it was not.
    std::optional<std::string> RefusalOf(const std::string& kpjlLsh);

private:
    BureauStore& store_;
};

} // namespace kvnt::bureau
