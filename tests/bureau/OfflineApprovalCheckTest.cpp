// An offline record against what the bureau sealed for its key: the demo key user's key, sealed
// an approval (3 invoices, 500.00 each, 1 000.00 offline) and its range on 2026-06-01, in a real
// SQLite state. An approval holds 365 days and a record may wait 30 days for its upload; the
// key's clock may be a day off the bureau's.
#include "TestSupport.h"

#include "Database.h"
#include "DemoSeed.h"
#include "KeyRegistry.h"
#include "OfflineApprovalCheck.h"
#include "OfflineLedger.h"

#include <gtest/gtest.h>

#include <optional>

namespace kvnt::bureau {
namespace {

// Group and key user from the demo seed that the key is registered to; the invoice and the limit
// reductions below use the same pair.
constexpr const char* Group = "420100000000002";
constexpr const char* KeyUser = "00000003";
constexpr const char* SealedOn = "2026-06-01";

// SealedKey builds a fresh seeded state for each case and seals, through the registry, what the
// bureau wrote to the key: optionally the approval, then the stock range in every case. Took and
// Range read back from that same registry.
class SealedKey {
public:
    // `approval`: whether the bureau recorded the approval it sealed (keys of earlier releases: not).
    explicit SealedKey(bool approval)
    {
        DemoSeed::Fill(store_);
        user_ = *store_.FindUser(Group, KeyUser);
        uid_ = registry_.Register(Group, KeyUser).uid;
        // The approval grants kind 0000011 three records, at most 50000 fen each and 100000 fen in
        // all; the cases at the single maximum and at the whole offline amount bear these figures
        // out.
        if (approval)
            Seal("1:" + WriteApprovalInput({{"0000011", 3, 50000, 100000, 5000000}}) + "P0");
        // The stock range, numbers 3001 to 3050, is sealed with or without the approval, so a key
        // of an earlier release still has a range and dates to check against.
        Seal("0:" + WriteStockInput({"0000011", "242012600011", 3001, 3050}));
    }

    const std::string& Uid() const { return uid_; }
    BureauStore& Store() { return store_; }
    // The first range the registry holds for the group, which is the one stock range sealed here.
    HeldRange Range() { return registry_.KeyStock(Group).front(); }
    // Records of the approval the bureau took before.
    void Took(std::int64_t count, std::int64_t fen)
    {
        const auto approval = registry_.ApprovalSealed(uid_, "0000011", SealedOn);
        // Each record gets its own id built from the key's uid, and the whole amount goes on the
        // first record. So {3, 30000} becomes three records holding 30000 fen together, and a
        // fourth record breaks the count of three.
        for (std::int64_t i = 0; i < count; ++i)
            OfflineLedger(store_).Count(uid_ + "99" + std::to_string(10000 + i), approval->id, i ? 0 : fen);
    }

private:
    void Seal(const std::string& text)
    {
        const KeyRegistry::Sealed sealed =
            registry_.SealFor(user_, uid_, "00112233445566778899AABBCCDDEEFF", text, SealedOn);
        // A refused seal aborts the case at construction, so no case runs against a key holding
        // less than it assumes.
        if (!sealed.refusal.empty())
            throw std::runtime_error(sealed.refusal);
    }

    // Declaration order is construction order: the folder exists before the database file inside
    // it, the lease before the store, and the store before the registry built on it.
    test::TempHome home_;
    Database database_{{"", home_.File("state")}, true};
    Database::Lease connection_ = database_.Borrow();
    BureauStore store_{*connection_, ""};
    KeyRegistry registry_{store_};
    UserAccount user_;
    std::string uid_;
};

TEST(OfflineApprovalCheckTest, ARecordIsTakenOnlyWithinWhatTheKeyWasSealed)
{
    // The defaults describe an accepted record: 10000 fen of the approved kind, nothing taken
    // before, the limit untouched, and the approval recorded.
    struct Knobs {
        std::int64_t fen = 10000;
        std::string kind = "0000011";
        std::optional<std::string> oldest;                 // an earlier record of the same upload
        std::pair<std::int64_t, std::int64_t> took{0, 0};  // count and fen taken before
        std::optional<std::int64_t> remaining;             // the user's remaining limit
        bool recorded = true;                              // the bureau recorded the approval
    };
    struct Case {
        const char* what;
        std::string today, issued, refusal;
        Knobs knobs;
    };
    const Case cases[] = {
        {"within everything", "2026-06-10", "20260605", "", {}},
        {"not a real date", "2026-06-10", "20260231", "开票日期不是有效的日期！", {}},
        {"the key's clock a day ahead", "2026-06-10", "20260611", "", {}},
        {"two days ahead", "2026-06-10", "20260612", "开票日期晚于税务机关的日期！", {}},
        {"a day before its range was sealed", "2026-06-10", "20260531", "", {}},
        {"two days before", "2026-06-10", "20260530", "开票日期早于该发票号码段写入ukey的日期！", {}},
        {"30 days after the oldest of the upload", "2026-07-10", "20260701", "", {.oldest = "20260601"}},
        {"31 days after it", "2026-07-10", "20260702", "开票日期超出离线开票期限！", {.oldest = "20260601"}},
        {"366 days after the approval", "2027-06-10", "20270602", "", {}},
        {"367 days after it", "2027-06-10", "20270603", "开票日期超出离线核定信息的有效期！", {}},
        {"a kind the key was not approved for", "2026-06-10", "20260605",
         "该ukey在开票日期没有该种类发票的离线核定信息！", {.kind = "0002011"}},
        {"the single maximum", "2026-06-10", "20260605", "", {.fen = 50000}},
        {"a cent over it", "2026-06-10", "20260605", "开票金额超过单张最大金额！", {.fen = 50001}},
        {"the fourth of three", "2026-06-10", "20260605", "离线开票张数超过核定的张数！", {.took = {3, 30000}}},
        {"the whole offline amount", "2026-06-10", "20260605", "", {.fen = 40000, .took = {1, 60000}}},
        {"a cent over it", "2026-06-10", "20260605", "离线开票金额超过核定的离线限额！",
         {.fen = 40001, .took = {1, 60000}}},
        {"over the remaining limit", "2026-06-10", "20260605", "开票金额超过剩余可开具金额！", {.remaining = 9999}},
        {"an unrecorded approval holds to the dates and the remaining limit alone", "2026-06-10", "20260605", "",
         {.fen = 60000, .recorded = false}},
        {"an unrecorded approval and a date after the bureau's", "2026-06-10", "20260612",
         "开票日期晚于税务机关的日期！", {.recorded = false}},
    };
    // Every case builds its own key and state, so records taken or limits reduced in one case
    // never reach the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Knobs& k = c.knobs;
        SealedKey key(k.recorded);
        key.Took(k.took.first, k.took.second);
        // Reduces the remaining limit by its current value less the target, which leaves exactly
        // the target. 9999 fen is one below the 10000-fen invoice.
        if (k.remaining)
            key.Store().ReduceRemaining(Group, KeyUser, "0000011",
                                        key.Store().LimitsOf(Group, KeyUser, "0000011")->remainingFen - *k.remaining);
        OfflineApprovalCheck check(key.Store(), c.today);
        const IssuedInvoice invoice{key.Uid() + "0000001", Group, KeyUser, k.kind, "242012600011", "00003001",
                                    "", "", "", k.fen, ""};
        // The older record is witnessed first, so the upload's waiting time counts from it.
        // Records 30 days apart pass; 31 days apart are refused.
        if (k.oldest)
            check.Witness(key.Uid(), *k.oldest);
        check.Witness(key.Uid(), c.issued);
        const OfflineApprovalCheck::Verdict verdict = check.Check(invoice, c.issued, key.Range());
        EXPECT_EQ(verdict.refusal, c.refusal);
        // A verdict carries the approval only when the record is accepted against a recorded
        // approval. An unrecorded approval accepts with none, even at 60000 fen, above the single
        // maximum.
        EXPECT_EQ(verdict.approval.has_value(), c.refusal.empty() && k.recorded);
    }
}

} // namespace
} // namespace kvnt::bureau
