#pragma once
#include "BureauStore.h"
#include "KeyRegistry.h"
#include "OfflineLedger.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace kvnt::bureau {

// An offline record against what the bureau sealed for the key that issued it, by the rules the
// key itself keeps: a real issue date, not after the bureau's date and not before the key got the
// number's range (both give the key's clock a day), within the validity of the approval sealed for
// the kind by then and within the offline period counted from the oldest record of the upload,
// at most the single maximum, the approved count and offline amount of that approval counting
// what it already took, and at most the remaining limit, which thus never goes below zero. Keys
// issued before the bureau recorded its approvals are held to the dates and the remaining limit.
class OfflineApprovalCheck {
public:
    OfflineApprovalCheck(BureauStore& store, const std::string& today);

    struct Verdict {
        std::string refusal;                   // "" when the record may be taken
        std::optional<std::int64_t> approval;  // what it counts against
    };
    // Each record of the upload that holds together, before it is checked: the oldest of a key's
    // dates so far starts its offline period (a key uploads its records in the order it issued
    // them, so this is the oldest of the upload).
    void Witness(const std::string& uid, const std::string& issueDate);
    // The record's invoice, its issue date as it carries it (yyyymmdd) and the key range that
    // holds its number.
    Verdict Check(const IssuedInvoice& invoice, const std::string& issueDate, const HeldRange& range);

private:
    std::string ApprovalRefusal(const SealedApproval& approval, std::chrono::sys_days day, std::int64_t fen);

    BureauStore& store_;
    KeyRegistry registry_;
    OfflineLedger ledger_;
    std::chrono::sys_days today_;
    std::map<std::string, std::chrono::sys_days> oldest_;  // by key
};

} // namespace kvnt::bureau
