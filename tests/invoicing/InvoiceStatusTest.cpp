// The journal's replay of what the bureau accepted for voids and red-letter invoices: the local
// store is brought in line once, and a kept reply keeps a void's reason across its file.
#include "InvoicingDatabase.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/InvoiceStatus.h"
#include "invoicing/Journal.h"
#include "invoicing/ReplySpool.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

namespace kvnt::test {
namespace {

// The taxpayer shared by every invoice and every journal request in these tests.
constexpr const char* Taxpayer = "420100000000001";

// Builds a General-kind invoice whose machine number equals its printed number. The status is
// passed in, so the fixture can store an invoice with status "1".
InvoiceRecord Invoice(const std::string& serial, const std::string& number, Fen amount, const std::string& status)
{
    InvoiceRecord r;
    r.KPJL_LSH = serial;
    r.FPZL_DM = kind::General;
    r.YS_FP_DM = "144011900111";
    r.YS_FP_HM = number;
    r.JD_FP_DM = "120260001101";
    r.JD_FP_HM = number;
    r.JEXX = amount;
    r.FPZT = status;
    r.NSRLSH = Taxpayer;
    r.FYHH = "00000001";
    r.KP_RQ = "2026-12-12";
    return r;
}

// The two datasets of one invoice with one line of its whole amount.
void Datasets(const InvoiceRecord& r, DataSet& main, DataSet& detail)
{
    const InvoiceKind& kind = *FindKind(kind::General);
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    AppendRecord(main, r);
    InvoiceDetailLine line;
    // The line serial is the record serial with "1" appended, which keeps it unique per invoice.
    line.KPJLMX_LSH = r.KPJL_LSH + "1";
    line.KPJL_LSH = r.KPJL_LSH;
    line.XM_MC = "饮食业-餐费";
    line.JEXX = r.JEXX;
    AppendLine(detail, kind, line);
}

// Encodes both datasets as one packet with "query" actions. The red-letter test journals this
// packet as the bureau's reply.
std::string Packet(const InvoiceRecord& r)
{
    DataSet main, detail;
    Datasets(r, main, detail);
    RecordingPrompter prompter;
    return WriteTwoTablePacket(main, detail, MainPacketTable, "T_KVNT_TYFWYMX_", "query", "query", std::nullopt,
                               prompter);
}

struct Fixture {
    Fixture()
    {
        DataSet main, detail;
        // Every test starts with one stored General invoice: number 00000001, amount 2000, status
        // "1". The void and red-letter replies act on this invoice.
        Datasets(Invoice("202612120000001", "00000001", 2000, "1"), main, detail);
        StoreIssuedInvoice(db.store, *FindKind(kind::General), main, detail, std::nullopt);
    }
    std::string Status(const std::string& serial)
    {
        return db.store.Query("SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A", {{":A", serial}})
            .front()
            .Text("发票状态");
    }
    // ReplayJournal returns how many journalled replies it stored. The red-letter test expects 1
    // the first time and 0 the second.
    int Replay() { return ReplayJournal(db.store, log, db.clock, prompter); }

    InvoicingDatabase db;
    ErrorLog log{db.home.Dir(), db.clock};
    RecordingPrompter prompter;
};

TEST(InvoiceStatusTest, JournalledRedLetterInvoiceIsStoredWithItsTargetRedLetteredOnce)
{
    Fixture f;
    // The red-letter invoice has amount -2000 and status "3". Its YCW_FP_DM and YCW_FP_HM name the
    // fixture invoice by its printed code and number.
    InvoiceRecord red = Invoice("202701050000002", "00000002", -2000, "3");
    red.YCW_FP_DM = "144011900111";
    red.YCW_FP_HM = "00000001";
    red.JD_FP_HM = "00000002";
    const Journal::Request request{"savecominhzfo", kind::General, red.YS_FP_DM, red.YS_FP_HM, Taxpayer, -2000};
    Journal(f.db.store).Record(request, Packet(red), "2027-01-05 10:00:00");

    EXPECT_EQ(f.Replay(), 1);
    // The target's status moves from "1" to "2", and the new invoice keeps its own "3".
    EXPECT_EQ(f.Status("202612120000001"), "2");
    EXPECT_EQ(f.Status("202701050000002"), "3");
    EXPECT_TRUE(Journal(f.db.store).Pending().empty());
    // A second replay finds nothing pending, and the row count stays at two, so no duplicate was
    // stored.
    EXPECT_EQ(f.Replay(), 0);
    EXPECT_EQ(f.db.store.Query("SELECT 1 FROM 网络发票开票记录主表").size(), 2u);
}

TEST(InvoiceStatusTest, JournalledVoidSetsStatusAndReasonOnlyWhenTheBureauAccepted)
{
    const struct {
        const char* reply;
        const char* status;
    } cases[] = {{"●作废成功", "0"}, {"■该发票已经作废！", "1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        Fixture f;
        // The void names the fixture invoice by its machine code and number (the JD fields) and
        // carries a two-line reason.
        const Journal::Request request{VoidCommand, kind::General, "120260001101", "00000001", Taxpayer, 0,
                                       "开错金额\n重开"};
        // Replies are journalled as GBK bytes, so the literal is converted first.
        Journal(f.db.store).Record(request, Utf8ToGbk(c.reply), "2026-12-12 11:00:00");
        f.Replay();
        EXPECT_EQ(f.Status("202612120000001"), c.status);
        // Both replies are settled: nothing stays pending, whether or not the void was accepted.
        EXPECT_TRUE(Journal(f.db.store).Pending().empty());
        if (std::string(c.status) == "0") {
            EXPECT_EQ(f.db.store.Query("SELECT 作废原因 FROM 网络发票开票记录主表").front().Text("作废原因"),
                      "开错金额\n重开");
        }
    }
}

TEST(InvoiceStatusTest, ReplyKeptBesideTheDatabaseKeepsTheNoteWithItsLineBreaks)
{
    InvoicingDatabase db;
    // This note holds a line feed, a carriage return and text shaped like a field, and it must
    // come back equal. So the kept file cannot split the note on lines or on '='.
    const Journal::Request request{VoidCommand, kind::General, "120260001101", "00000001", Taxpayer, 0,
                                   "第一行\nreason=x\r\n"};
    ReplySpool spool(db.store.Path());
    spool.Keep(7, request, "\xA1\xF1ok", "2026-12-12 11:00:00");
    const auto kept = spool.Files();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.front().request, request);
    // The reply bytes are not UTF-8, and they must come back byte for byte.
    EXPECT_EQ(kept.front().reply, "\xA1\xF1ok");
}

} // namespace
} // namespace kvnt::test
