/*
 * Checks one offline invoice record at a time against the dates, approvals and limits the bureau
 * holds for the key that issued it. Witness must see a key's records before Check does, because
 * Check looks up the key's oldest witnessed date with map::at, which throws for a key never
 * witnessed. Check tests the dates first, then the sealed approval if the key has recorded
 * approvals, and the remaining limit last. ApprovalRefusal adds the ledger's earlier usage of the
 * approval.
 */
#include "OfflineApprovalCheck.h"

#include "values/DateText.h"

#include "taxkey/KeyFile.h"

#include <stdexcept>

namespace kvnt::bureau {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// How far the key's clock may be from the bureau's.
constexpr days KeyClockTolerance{1};

std::string KeyOf(const std::string& kpjlLsh)
{
    // The first eight characters of the record serial name its key, the length of the "9" and
    // seven digits of an issued uid.
    return kpjlLsh.substr(0, 8);
}

} // namespace

OfflineApprovalCheck::OfflineApprovalCheck(BureauStore& store, const std::string& today)
    : store_(store), registry_(store), ledger_(store)
{
    const std::optional<sys_days> day = ParseDay(today);
    if (!day)
        throw std::invalid_argument("not a date: " + today);
    today_ = *day;
}

void OfflineApprovalCheck::Witness(const std::string& uid, const std::string& issueDate)
{
    const std::optional<sys_days> day = ParseDay(issueDate);
    if (!day)
        return;
    // emplace leaves a known key's entry in place, so the earlier of the two dates is kept; dates
    // that do not parse are ignored.
    const auto [at, added] = oldest_.emplace(uid, *day);
    if (!added && *day < at->second)
        at->second = *day;
}

OfflineApprovalCheck::Verdict OfflineApprovalCheck::Check(const IssuedInvoice& invoice, const std::string& issueDate,
                                                          const HeldRange& range)
{
    const std::optional<sys_days> day = ParseDay(issueDate);
    if (!day)
        return {"开票日期不是有效的日期！", {}};
    if (*day > today_ + KeyClockTolerance)
        return {"开票日期晚于税务机关的日期！", {}};
    const std::optional<sys_days> sealed = ParseDay(range.sealedOn);
    if (sealed && *day < *sealed - KeyClockTolerance)
        return {"开票日期早于该发票号码段写入ukey的日期！", {}};
    const std::string uid = KeyOf(invoice.kpjlLsh);
    const KeyFileContents keyRules;
    if (*day > oldest_.at(uid) + days{keyRules.offlineDays})
        return {"开票日期超出离线开票期限！", {}};
    std::optional<SealedApproval> approval;
    if (registry_.ApprovalsRecorded(uid)) {
        // The approval is looked up as of the issue date plus the day of tolerance, so one sealed
        // up to a day after the key's date still applies.
        approval = registry_.ApprovalSealed(uid, invoice.kind, DayText(*day + KeyClockTolerance));
        if (!approval)
            return {"该ukey在开票日期没有该种类发票的离线核定信息！", {}};
        if (std::string refusal = ApprovalRefusal(*approval, *day, invoice.amountFen); !refusal.empty())
            return {refusal, {}};
    }
    const std::optional<KindLimits> limits = store_.LimitsOf(invoice.nsrlsh, invoice.fyhh, invoice.kind);
    if (!limits || invoice.amountFen > limits->remainingFen)
        return {"开票金额超过剩余可开具金额！", {}};
    return {{}, approval ? std::optional(approval->id) : std::nullopt};
}

std::string OfflineApprovalCheck::ApprovalRefusal(const SealedApproval& approval, sys_days day, std::int64_t fen)
{
    const KeyFileContents keyRules;
    if (day > *ParseDay(approval.sealedOn) + days{keyRules.validDays} + KeyClockTolerance)
        return "开票日期超出离线核定信息的有效期！";
    if (fen > approval.singleMaxFen)
        return "开票金额超过单张最大金额！";
    const OfflineUsage used = ledger_.UsageOf(approval.id);
    // This record is counted with those already taken: with 50 approved and 50 used, the 51st is
    // refused.
    if (used.count + 1 > approval.maxCount)
        return "离线开票张数超过核定的张数！";
    if (used.fen + fen > approval.offlineFen)
        return "离线开票金额超过核定的离线限额！";
    return {};
}

} // namespace kvnt::bureau
