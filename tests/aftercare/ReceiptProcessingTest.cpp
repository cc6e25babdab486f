// The processing windows' core without a bureau of its own: what LoadReceiptinfo makes of the
// target, the checks that stop a red-letter invoice or a void before anything is sent, the
// month rule, and a void's answer against a small peer.
#include "aftercare/InvoiceLookup.h"
#include "aftercare/ReceiptProcessing.h"

#include "LocalDesk.h"
#include "LocalHttpServer.h"
#include "SessionStock.h"
#include "TestSupport.h"
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/IssuingTransaction.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

#include <atomic>

namespace kvnt {
namespace {

using test::LocalHttpServer;

// The code of the stock given in SetUp and of the target's printed number; it has the twelve
// digits that the NO. one check requires.
constexpr const char* Code = "144011900111";

// An invoice of 150.00 (15000 fen) with the given status. The tests use "1" for the status the
// processing accepts, "0" for voided, "2" for red-lettered, and expect "3" on the red-letter
// invoice sent.
InvoiceRecord Target(const std::string& kind, const std::string& status)
{
    InvoiceRecord r;
    r.KPJL_LSH = "202612120000001";
    r.FPZL_DM = kind;
    r.YS_FP_DM = Code;
    r.YS_FP_HM = "00000001";
    r.JD_FP_DM = "120260001101";
    r.JD_FP_HM = "00000001";
    r.JEXX = 15000;
    r.FWM = "12345678901234567890";
    r.CXM = "20261212000000000001";
    r.FPZT = status;
    r.KPR = "王五";
    r.KP_RQ = "2026-12-12";
    r.SWJG_DM = "24201020000";
    r.FKF_MC = "澜州市付款单位";
    r.FKF_ZJHM = "420100199001011234";
    r.NSRLSH = "420100000000001";
    // The insurance extras; the insurance test expects them negated to -300.00 and -1.50.
    r.DSCCS_JE = 30000;
    r.ZNJ_JE = 150;
    return r;
}

class ReceiptProcessingTest : public ::testing::Test, protected test::LocalDesk {
protected:
    void SetUp() override
    {
        CreateStore();
        // The peer answers every GET with the text of reply, converted to GBK, and counts requests
        // so that a test can check nothing was sent.
        peer.server.Get("/kvnt/KVNTConsole", [this](const httplib::Request&, httplib::Response& res) {
            ++requests;
            res.set_content(Utf8ToGbk(reply), "text/html");
        });
        peer.Start();
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.Password = "123456";
        login.UrlUserType = "0";
        login.SaveUserType = "2";
        // 2027-01-05 becomes the red-letter invoice's date in the sign source, and lies in the
        // month after the target's 2026-12-12.
        login.ServerDate = "2027-01-05";
        login.SSGLY_DM = "24201020001";
        login.SWJG_MC = "澜州市地方税务局东湖分局";
        login.SWJG_DM = "24201020000";
        login.ProgramDir = home.Dir();
        // Stock of numbers 2 to 9 under Code for the general and the two-part insurance kinds:
        // Show offers 00000002, and 00000010 lies outside the stock.
        test::GiveStock(session, {{kind::General, Code, 2, 9}, {kind::InsuranceTwoPart, Code, 2, 9}});
    }

    // The lookup's datasets of the target with `lines` detail lines of 30.00 each.
    ReceiptProcessing Processing(ProcessingMode mode, const InvoiceRecord& target, int lines)
    {
        // FindKind gives nullptr for an unknown code; the tests pass only kinds that are in the
        // table.
        const InvoiceKind& kind = *FindKind(target.FPZL_DM);
        main.Define(MainDataSetColumns());
        detail.Define(DetailDataSetColumns(kind));
        AppendRecord(main, target);
        for (int i = 0; i < lines; ++i) {
            InvoiceDetailLine line;
            line.KPJLMX_LSH = "20261212000000" + std::to_string(i);
            line.KPJL_LSH = target.KPJL_LSH;
            // Each line is 30.00, so five lines add up to the target's 150.00. Names are numbered
            // from 1, which the red-letter test reads back as the view's fourth line.
            line.XM_MC = "饮食业-餐费" + std::to_string(i + 1);
            line.CBXZ = "交强险";
            line.JEXX = line.JE = 3000;
            AppendLine(detail, kind, line);
        }
        // Built on the datasets as the lookup would fill them, with a printer that does not print
        // and a recorder without a key.
        return ReceiptProcessing({Ports(), session, printer, keys},
                                 mode, target.FPZL_DM, main, detail, target.JD_FP_DM, target.JD_FP_HM);
    }

    InvoiceSession session;
    NotPrintingInvoicePrinter printer;
    NoKeyRecorder keys;
    DataSet main, detail;
    LocalHttpServer peer;
    std::atomic<int> requests{0};
    std::string reply;
};

TEST_F(ReceiptProcessingTest, RedLetterInvoiceNegatesEveryLineAndShowsFour)
{
    ReceiptProcessing p = Processing(ProcessingMode::RedLetter, Target(kind::General, "1"), 5);
    const ReceiptView view = p.LoadReceiptinfo();
    EXPECT_EQ(view.amount, "-150.00");
    EXPECT_EQ(view.capitals, "负壹佰伍拾元整");
    // Five lines, but a general page shows four (maxLines 4 in the kind table), while the detail
    // dataset keeps all five.
    ASSERT_EQ(view.lines.size(), 4u);
    EXPECT_EQ(view.lines[3], (std::vector<std::string>{"饮食业-餐费4", "-30.00"}));
    ASSERT_EQ(p.Detail().RowCount(), 5u);
    for (std::size_t row = 0; row < 5; ++row) {
        EXPECT_EQ(p.Detail().Text(row, "JEXX"), "-30.00");
        // The detail's serial numbers become placeholders such as "@KPJL_LSH@" instead of the
        // target's values.
        EXPECT_EQ(p.Detail().Text(row, "KPJLMX_LSH") + p.Detail().Text(row, "KPJL_LSH"), "@KPJLMX_LSH@@KPJL_LSH@");
    }
    // The corrected invoice's printed code and number move into the original-invoice fields.
    EXPECT_EQ(p.Main().Text(0, "YCW_FP_DM") + p.Main().Text(0, "YCW_FP_HM"), std::string(Code) + "00000001");
    EXPECT_EQ(p.Main().Text(0, "SSGLY_DM"), "24201020001");
    EXPECT_TRUE(view.codes.empty());  // the new invoice's codes come from the bureau

    const ShowState shown = p.Show();
    EXPECT_EQ(shown.confirmCaption, "确定红字");
    // Show proposes 00000002, the first number of the stock under Code.
    EXPECT_EQ(shown.partOne + shown.partTwo, std::string(Code) + "00000002");

    // The drawer enters 00000003 rather than the proposed number; the sign source carries what was
    // entered.
    const InvoiceRecord sent = p.LoadCommonReceipt({Code, "00000003", "李四"});
    EXPECT_EQ(sent.KPJL_LSH + sent.JD_FP_DM + sent.JD_FP_HM + sent.FWM + sent.CXM + sent.KP_RQ,
              "@KPJL_LSH@@JDDM@@JDHM@@FWM@@CXM@@KP_RQ@");
    EXPECT_EQ(sent.FPZT, "3");
    EXPECT_EQ(sent.JEXX, -15000);
    EXPECT_EQ(sent.JEDX, "负壹佰伍拾元整");
    // The sign source joins NO. one, NO. two, payer id, taxpayer serial, amount, server date,
    // drawer and office code with "|", with a trailing "|" at the end.
    EXPECT_EQ(p.SignSourceOf(sent),
              std::string(Code) + "|00000003|420100199001011234|420100000000001|-150.00|2027-01-05|李四|24201020000|");
}

TEST_F(ReceiptProcessingTest, InsuranceRedLetterNegatesItsExtraAmountsAndShowsThreeLines)
{
    ReceiptProcessing p = Processing(ProcessingMode::RedLetter, Target(kind::InsuranceTwoPart, "1"), 4);
    const ReceiptView view = p.LoadReceiptinfo();
    EXPECT_EQ(view.title, "澜 州 省 保 险 业 统 一 网 络 发 票（两联）");
    // Insurance pages show three lines, so four lines give three in the view, while the detail's
    // fourth row is still negated.
    EXPECT_EQ(view.lines.size(), 3u);
    // 30000 fen gives -300.00, and 150 fen gives -1.50.
    EXPECT_EQ(view.extras.at("DSCCS_JE"), "-300.00");
    EXPECT_EQ(view.extras.at("ZNJ_JE"), "-1.50");
    EXPECT_EQ(p.Main().Text(0, "DSCCS_JE"), "-300.00");
    EXPECT_EQ(p.Detail().Text(3, "JE"), "-30.00");
}

TEST_F(ReceiptProcessingTest, RefusedBeforeAnythingIsSent)
{
    const struct {
        const char* what;
        std::string status;
        ProcessingMode mode;
        RedLetterInput input;
        std::string warning;
        ProcessingField focus;
    } cases[] = {
        {"NO. one of 11 digits", "1", ProcessingMode::RedLetter, {"14401190011", "00000003", "李四"},
         "NO.码一必须为十二位", ProcessingField::PartOne},
        {"NO. two of 7 digits", "1", ProcessingMode::RedLetter, {Code, "0000003", "李四"}, "NO.码二必须为八位",
         ProcessingField::PartTwo},
        {"no drawer", "1", ProcessingMode::RedLetter, {Code, "00000003", " "}, "[开票人]不能为空，请输入信息！",
         ProcessingField::Drawer},
        {"NO. not in stock", "1", ProcessingMode::RedLetter, {Code, "00000010", "李四"},
         "你输入的NO.码错误，请重新输入！", ProcessingField::PartOne},
        {"red-letter of a voided invoice", "0", ProcessingMode::RedLetter, {Code, "00000003", "李四"},
         "该发票已经作废，不能再做作废或红字处理！", ProcessingField::None},
        {"red-letter of a red-lettered invoice", "2", ProcessingMode::RedLetter, {Code, "00000003", "李四"},
         "该发票已经红字处理，不能再做作废或红字处理！", ProcessingField::None},
        {"void of a voided invoice", "0", ProcessingMode::Void, {}, "该发票已经作废，不能再做作废或红字处理！",
         ProcessingField::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each case, so that Last reports this case's warning alone.
        prompter.messages.clear();
        ReceiptProcessing p = Processing(c.mode, Target(kind::General, c.status), 1);
        p.LoadReceiptinfo();
        p.Show();
        // Confirm takes a void reason and the red-letter entry. Each case stops at the first check
        // it fails, naming the field to focus, or None when the status refuses.
        const ProcessingOutcome out = p.Confirm("", c.input);
        EXPECT_EQ(out.result, ProcessingResult::Invalid);
        EXPECT_EQ(out.focus, c.focus);
        EXPECT_FALSE(out.closeWindow);
        EXPECT_EQ(prompter.Last(), "warning:" + c.warning);
    }
    // None of these refusals may reach the peer.
    EXPECT_EQ(requests, 0);
}

TEST_F(ReceiptProcessingTest, LocalStatusAheadOfTheFetchedCopyAlsoRefuses)
{
    ReceiptProcessing p = Processing(ProcessingMode::Void, Target(kind::General, "1"), 1);
    StoreIssuedInvoice(store, *FindKind(kind::General), main, detail, std::nullopt);
    // The stored copy becomes red-lettered while the fetched copy still says "1", so the local
    // status alone must stop the void.
    store.Exec("UPDATE 网络发票开票记录主表 SET 发票状态='2'");
    p.LoadReceiptinfo();
    p.Show();
    EXPECT_EQ(p.Confirm("重开", {}).result, ProcessingResult::Invalid);
    EXPECT_EQ(prompter.Last(), "warning:该发票已经红字处理，不能再做作废或红字处理！");
    EXPECT_EQ(requests, 0);
}

TEST_F(ReceiptProcessingTest, VoidChangesTheLocalStatusOnlyWhenTheBureauAccepts)
{
    const struct {
        const char* what;
        const char* reply;
        bool storeFails;
        ProcessingResult result;
        const char* status;
        std::vector<std::string> said;  // the last messages
    } cases[] = {
        {"refused", "■只有本月的发票才能作废！", false, ProcessingResult::NotDone, "1",
         {"warning:■只有本月的发票才能作废！", "line:■只有本月的发票才能作废！2026-12-12 10:30:00"}},
        {"accepted", "●作废成功！", false, ProcessingResult::Done, "0", {"line:●作废成功！"}},
        // The bureau's answer is shown even when the local store cannot follow it.
        {"accepted, store failing", "●作废成功！", true, ProcessingResult::Unstored, "1",
         {"line:●作废成功！", "line:★作废失败！  --2026-12-12 10:30:00"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty main table, so the single-row query below reads this
        // case's invoice.
        store.Exec("DELETE FROM 网络发票开票记录主表");
        reply = c.reply;
        ReceiptProcessing p = Processing(ProcessingMode::Void, Target(kind::General, "1"), 1);
        StoreIssuedInvoice(store, *FindKind(kind::General), main, detail, std::nullopt);
        const ReceiptView view = p.LoadReceiptinfo();
        EXPECT_EQ(view.partOne + view.partTwo, std::string(Code) + "00000001");
        EXPECT_EQ(view.drawer, "王五");
        EXPECT_EQ(view.amount, "150.00");
        EXPECT_EQ(view.codeLabel, "发票代码120260001101");
        EXPECT_EQ(p.Show().advert, (std::vector<std::string>{"诚信经营", "依法纳税"}));
        // The trigger makes every UPDATE of the main table fail after the bureau has answered,
        // which gives the Unstored result.
        if (c.storeFails)
            store.Exec("CREATE TRIGGER 写入失败 BEFORE UPDATE ON 网络发票开票记录主表 BEGIN SELECT RAISE(ABORT, 'disk I/O "
                       "error'); END");
        const ProcessingOutcome out = p.Confirm("开错金额", {});
        // Dropped at once so that the next case can update the table again.
        store.Exec("DROP TRIGGER IF EXISTS 写入失败");
        EXPECT_EQ(out.result, c.result);
        EXPECT_TRUE(out.closeWindow);
        ASSERT_GE(prompter.messages.size(), c.said.size());
        // Only the trailing messages are compared, as many as the case lists.
        EXPECT_EQ(std::vector<std::string>(prompter.messages.end() - static_cast<std::ptrdiff_t>(c.said.size()),
                                           prompter.messages.end()),
                  c.said);
        const StoreRow row = store.Query("SELECT 发票状态, 作废原因 FROM 网络发票开票记录主表").front();
        EXPECT_EQ(row.Text("发票状态"), c.status);
        // The void reason is stored only when the status has become "0".
        EXPECT_EQ(row.Text("作废原因"), std::string(c.status) == "0" ? "开错金额" : "");
    }
}

// The key's part: a key that records what it is given, or refuses.
class RecordingKey final : public OnlineKeyRecorder {
public:
    bool Available() override { return true; }
    // Keeps every text it is given and answers with accepts, so a test can check both the record
    // written and the reaction to a refusal.
    bool WriteOnlineRecord(const std::string& text) override
    {
        written.push_back(text);
        return accepts;
    }
    // The test expects this to be set exactly when the key refuses.
    void Deactivate() override { deactivated = true; }

    bool accepts = true;
    bool deactivated = false;
    std::vector<std::string> written;
};

TEST_F(ReceiptProcessingTest, KeyUsersRedLetterInvoiceIsStoredThenWrittenIntoTheKeyAsKindTwo)
{
    // Both key flags on, together with KeyState "1" set in each round, make this a key user's run.
    login.KeyFlagA = login.KeyFlagB = true;
    // The session's kind list holds a single row: the general kind.
    session.ClientlxNsrHdxx.Define({{"FPZL_DM", ColumnType::Text, 7}});
    session.ClientlxNsrHdxx.SetText(session.ClientlxNsrHdxx.AppendRow(), "FPZL_DM", kind::General);
    InvoiceRecord issued = Target(kind::General, "3");
    issued.KPJL_LSH = "202701050000002";
    issued.YS_FP_HM = "00000003";
    issued.JD_FP_DM = "120270001101";
    issued.JEXX = -15000;
    issued.KP_RQ = "2027-01-05";
    issued.YCW_FP_DM = Code;
    issued.YCW_FP_HM = "00000001";
    issued.SWJG_DM = "24201020000";
    {
        const InvoiceKind& kind = *FindKind(kind::General);
        DataSet replyMain, replyDetail;
        replyMain.Define(MainDataSetColumns());
        replyDetail.Define(DetailDataSetColumns(kind));
        AppendRecord(replyMain, issued);
        InvoiceDetailLine line;
        line.KPJLMX_LSH = "202701050000001";
        line.KPJL_LSH = issued.KPJL_LSH;
        line.JEXX = -15000;
        AppendLine(replyDetail, kind, line);
        test::RecordingPrompter quiet;
        reply = WriteTwoTablePacket(replyMain, replyDetail, MainPacketTable, "T_KVNT_TYFWYMX_", "query", "query",
                                    std::nullopt, quiet);
    }
    // POST answers carry the packet text unconverted, unlike the GBK text of the GET handler.
    peer.server.Post("/kvnt/KVNTConsole", [this](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(reply, "text/xml");
    });
    const struct {
        const char* what;
        bool accepts;
        bool counted;  // the stock rows carry SL
    } cases[] = {
        {"key accepts", true, true},
        {"key refuses", false, true},
        // Dropping the NO. from a stock picture without counts fails; the key is written all the same.
        {"stock without counts", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store.Exec("DELETE FROM 网络发票开票记录主表");
        store.Exec("DELETE FROM 澜州省税收通用发票明细");
        test::GiveStock(session, {{kind::General, Code, 2, 9}});  // the NO. taken by the last round back
        if (!c.counted)
            session.ClientDSNSRJC = test::WithoutCounts(session.ClientDSNSRJC);
        login.KeyState = "1";
        RecordingKey key;
        key.accepts = c.accepts;
        const InvoiceRecord target = Target(kind::General, "1");
        // Called only to fill main and detail; the ReceiptProcessing it returns is dropped.
        Processing(ProcessingMode::RedLetter, target, 5);  // the lookup's datasets
        // A second processing over the same datasets, built with the recording key and a callback
        // that returns true.
        ReceiptProcessing withKey({Ports(), session, printer, key, [] { return true; }}, ProcessingMode::RedLetter,
                                  kind::General, main, detail, target.JD_FP_DM, target.JD_FP_HM);
        withKey.LoadReceiptinfo();
        withKey.Show();
        const ProcessingOutcome out = withKey.Confirm("", {Code, "00000003", "李四"});
        EXPECT_EQ(out.result, ProcessingResult::Done);
        // The key record holds kind, code, number, amount in fen, date without dashes, and 2,
        // joined by "~~" and closed by "@@".
        EXPECT_EQ(key.written, (std::vector<std::string>{"0000011~~144011900111~~00000003~~-15000~~20270105~~2@@"}));
        EXPECT_EQ(key.deactivated, !c.accepts);
        // A refusal deactivates the key and sets KeyState to "0", yet the result stays Done.
        EXPECT_EQ(login.KeyState, c.accepts ? "1" : "0");
        // Stored before the key was asked: a refusal leaves the bureau and the local store agreeing.
        EXPECT_EQ(store.Query("SELECT 1 FROM 网络发票开票记录主表 WHERE 发票状态='3'").size(), 1u);
    }
}

TEST_F(ReceiptProcessingTest, MonthRuleAdmitsVoidsInTheMonthAndRedLettersAfterIt)
{
    const struct {
        const char* issued;
        const char* today;
        bool voidRefused, redRefused;
    } cases[] = {
        {"2026-12-01", "2026-12-31", false, true},
        {"2026-11-30", "2026-12-01", true, false},
        {"2026-12-31", "2027-01-02", true, false},  // another year counts as another month
        {"", "2026-12-01", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.issued);
        login.ServerDate = c.today;
        DataSet fetched;
        fetched.Define(MainDataSetColumns());
        // Only KP_RQ is set; an empty date is refused in both modes.
        fetched.SetText(fetched.AppendRow(), "KP_RQ", c.issued);
        const InvoiceLookup lookup(Ports());
        // returnYORN is true when the mode is refused. A void needs the issue month to be the
        // server date's month; a red letter needs an earlier month.
        EXPECT_EQ(lookup.returnYORN(ProcessingMode::Void, fetched), c.voidRefused);
        EXPECT_EQ(lookup.returnYORN(ProcessingMode::RedLetter, fetched), c.redRefused);
    }
}

} // namespace
} // namespace kvnt
