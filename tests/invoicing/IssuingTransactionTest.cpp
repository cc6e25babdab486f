/*
 * Drives IssuingTransaction from draft to stored invoice. It covers each kind's validation order,
 * the outgoing record, the exchange with a local HTTP peer, and what the store, stock, limits,
 * journal, reply spool and tax key hold after each kind of reply. Session wires login, stock and
 * limits, database, prompter, log, client, CA, a printer that does not print and a key recorder
 * into one transaction, and each test builds its own. Peer answers each request by its command, so
 * a test can return an issued reply, a spoiled copy, a cut-off body or a lookup answer.
 */
#include "InvoicingDatabase.h"
#include "LocalHttpServer.h"
#include "SessionStock.h"
#include "TestSupport.h"

#include "ca/CaFunctions.h"
#include "app/TaxKeyPorts.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "invoicing/KeyRecordsDue.h"
#include "invoicing/ReplySpool.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>

namespace kvnt::test {
namespace {

// The printed invoice code for each issuable kind. Both the stock rows and the drafts take their
// code from here.
const std::map<std::string, std::string> Codes{{kind::General, "242012600011"}, {kind::Construction, "242012620011"},
                                               {kind::RealEstate, "242012690011"},
                                               {kind::InsuranceTwoPart, "242012630011"},
                                               {kind::InsuranceOnePart, "242012630012"}};

// Stock 1-10 and the given limits (yuan texts) for every kind.
void FillSession(InvoiceSession& s, const std::string& remaining, const std::string& singleMax)
{
    s.ClientDSNSRJC.Define({{"FPZL_DM", ColumnType::Text, 7}, {"FP_DM", ColumnType::Text, 12},
                            {"QSHM", ColumnType::Integer}, {"ZZHM", ColumnType::Integer},
                            {"SL", ColumnType::Integer}, {"FP_MC", ColumnType::Text, 100}});
    s.ClientDSNSRXKJE.Define({{"FPZL_DM", ColumnType::Text, 7}, {"KKJE", ColumnType::Currency, 2, 18},
                              {"DZZD_JE", ColumnType::Currency, 2, 18}, {"GGY", ColumnType::Text, 255},
                              {"SQFP_BJ", ColumnType::Text, 1}});
    // Every kind gets numbers 1 to 10 in stock with a count of 10. So the draft's number 3 is in
    // stock, and 10 is the last one.
    for (const auto& [kind, code] : Codes) {
        std::size_t r = s.ClientDSNSRJC.AppendRow();
        for (auto [column, value] : {std::pair{"FPZL_DM", kind}, {"FP_DM", code}, {"QSHM", std::string("1")},
                                     {"ZZHM", std::string("10")}, {"SL", std::string("10")}, {"FP_MC", KindName(kind)}})
            s.ClientDSNSRJC.SetText(r, column, value);
        // The limits are given as yuan texts, but KindLimitState keeps them in fen. So the default
        // "1000.00" becomes 100000, and one 10.00 invoice lowers it to 99000.
        r = s.ClientDSNSRXKJE.AppendRow();
        for (auto [column, value] : {std::pair{"FPZL_DM", kind}, {"KKJE", remaining}, {"DZZD_JE", singleMax},
                                     {"GGY", std::string("广告<br>第二行")}, {"SQFP_BJ", std::string("1")}})
            s.ClientDSNSRXKJE.SetText(r, column, value);
    }
}

// A draft every check accepts.
InvoiceDraft ValidDraft(const std::string& kind)
{
    // The draft fills the fields of all kinds at once, so one function serves every kind. Its
    // number, 00000003, is in stock.
    InvoiceDraft d;
    d.FPZL_DM = kind;
    d.YS_FP_DM = Codes.at(kind);
    d.YS_FP_HM = "00000003";
    d.FKF_MC = "付款方";
    d.FKF_ZJHM = "420100199001011234";
    d.KPR = "开票人";
    d.HY_DM = "7";
    d.HYMX_DM = "48";
    d.HYMX_MC = "饮食业";
    d.XM_MC = "项目";
    d.XM_BH = "BH01";
    d.BDCLPH = "1栋1单元";
    // One checked line with amount "10.00" (1000 fen) comes first, followed by two empty unchecked
    // lines.
    DraftLine line{true, "餐费", "进度款", "WSZ1", "12.5", "3000", "3.售房款", "交强险", "PD01", "说明", "10.00"};
    d.lines = {line, DraftLine{}, DraftLine{}};
    return d;
}

struct Session {
    // By default 1000.00 remains and one invoice may hold at most 500.00, so ValidDraft's 10.00
    // passes both limits.
    explicit Session(const std::string& remaining = "1000.00", const std::string& singleMax = "500.00")
    {
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.NSR_MC = "澜州市示范餐饮有限公司";
        login.SWJG_DM = "24201020000";
        login.ServerDate = "2026-12-12";
        login.SaveUserType = "2";
        login.Password = "123456";
        // RealEstate copies this value into FKF_DH, while General leaves FKF_DH empty (see the
        // outgoing record test).
        login.PayerPhoneFill = "无";
        FillSession(session, remaining, singleMax);
    }

    KindLimitState Limits(const std::string& kind)
    {
        KindLimitState limits;
        session.LoadKindLimits(limits, kind);
        return limits;
    }

    int StoredInvoices()
    {
        return static_cast<int>(db.store.Query("SELECT 1 FROM 网络发票开票记录主表").size());
    }

    InvoicingDatabase db;
    LoginContext login;
    AppConfig config{db.home.Dir()};
    RecordingPrompter prompter;
    ErrorLog log{db.home.Dir(), db.clock};
    HttpClient client{ClientRole::Shared};
    CaFunctions ca{login, prompter, config, db.clock};
    NotPrintingInvoicePrinter printer;
    NoKeyRecorder keys;
    InvoiceSession session;
    // Declared last because it takes references to the members above, which must be built first.
    // The key test builds its own transaction the same way.
    IssuingTransaction transaction{{login, config, db.store, session, prompter, db.clock, log, client, ca, printer, keys}};
};

// ---- validation: each kind's order and focus ----------------------------------------

struct Fill {
    DraftField field;
    std::function<void(InvoiceDraft&, int line)> fill;
};

void FillField(InvoiceDraft& d, DraftField field, int line)
{
    // Copies from a valid draft only the field that the last refusal focused, so each loop step
    // clears exactly one check.
    const InvoiceDraft valid = ValidDraft(d.FPZL_DM);
    DraftLine& l = d.lines[static_cast<std::size_t>(std::max(line, 0))];
    const DraftLine& v = valid.lines[0];
    switch (field) {
    case DraftField::DetailedIndustry: d.HY_DM = valid.HY_DM, d.HYMX_DM = valid.HYMX_DM, d.HYMX_MC = valid.HYMX_MC; break;
    case DraftField::PayerName: d.FKF_MC = valid.FKF_MC; break;
    case DraftField::PayerId: d.FKF_ZJHM = valid.FKF_ZJHM; break;
    case DraftField::ProjectName: d.XM_MC = valid.XM_MC; break;
    case DraftField::ProjectNumber: d.XM_BH = valid.XM_BH; break;
    case DraftField::Building: d.BDCLPH = valid.BDCLPH; break;
    case DraftField::Drawer: d.KPR = valid.KPR; break;
    case DraftField::NumberPartOne: d.YS_FP_DM = valid.YS_FP_DM, d.YS_FP_HM = valid.YS_FP_HM; break;
    case DraftField::LineItem: l.XM = v.XM, l.JSXM = v.JSXM; break;
    case DraftField::LineArea: l.JZMJ = v.JZMJ; break;
    case DraftField::LinePrice: l.DJ = v.DJ; break;
    case DraftField::LineNature: l.KXXZ = v.KXXZ; break;
    case DraftField::LineInsuranceType: l.CBXZ = v.CBXZ; break;
    case DraftField::LinePolicy: l.BDH = v.BDH; break;
    case DraftField::LineAmount: l.amount = v.amount; break;
    // A focus with no case here fails the test, so any new field check needs a way to fill that
    // field.
    default: FAIL() << "no way to fill field " << static_cast<int>(field);
    }
}

// Starts from an empty draft with one checked line. Each step validates, records the refusal and
// fills the focused field, until the draft is issued. The recorded messages must then equal the
// kind's list, which fixes both which checks run and their order. Each list ends with the
// confirmation, the last prompt before Validate returns Issued.
TEST(IssuingTransactionTest, EachKindChecksItsFieldsInItsOrderAndFocusesTheFailingOne)
{
    const std::string payerName = "warning:[付款方名称]不能为空，请输入信息！";
    const std::string payerId = "warning:[付款方身份证号/组织机构代码/纳税人识别号]不能为空，请输入信息！";
    const std::string amount = "warning:[金额]不能为空，请输入信息！";
    const std::string number = "warning:你输入的NO.码错误，请重新输入！";
    const std::string drawer = "warning:[开票人]不能为空，请输入信息！";
    const std::string confirm = "confirm:请确认您需要打印发票的NO.码是否与电子发票显示的NO.码一致！";
    const std::map<std::string, std::vector<std::string>> expected{
        {kind::General,
         {"warning:[细化行业]不能为空，请选择细化行业！", payerName, "warning:[付款方证件号码]不能为空，请输入信息！",
          "warning:[项目]不能为空，请输入信息！", amount, number, drawer, confirm}},
        {kind::Construction,
         {payerName, payerId, "warning:[工程项目名称]不能为空，请输入信息！", "warning:[工程项目编号]不能为空，请输入信息！",
          "warning:[结算项目]不能为空，请输入信息！", amount, number, drawer, confirm}},
        {kind::RealEstate,
         {payerName, payerId, "warning:[不动产项目名称]不能为空，请输入信息！",
          "warning:[不动产项目编号]不能为空，请输入信息！", "warning:[销售不动产楼牌号]不能为空，请输入信息！",
          "warning:[建筑面积/套内面积]不能为空，请输入信息！", "warning:[单价]不能为空，请输入信息！", amount,
          "warning:[税款性质]不能为空，请输入信息！", number, drawer, confirm}},
        {kind::InsuranceTwoPart,
         {payerName, payerId, drawer, "warning:[承保险种]不能为空，请输入信息！", "warning:[保单批号]不能为空，请输入信息！",
          amount, number, confirm}},
    };
    for (const auto& [kind, messages] : expected) {
        SCOPED_TRACE(kind);
        Session s;
        InvoiceDraft d;
        d.FPZL_DM = kind;
        d.lines.resize(3);
        d.lines[0].checked = true;
        // Fill in what each check points at, one at a time, until the draft passes.
        for (int step = 0; step < 20; ++step) {
            const IssueOutcome out = s.transaction.Validate(d, s.Limits(kind));
            if (out.result == IssueResult::Issued)
                break;
            // Every refusal must focus a field, or the loop could not move on.
            ASSERT_NE(out.focus, DraftField::None) << s.prompter.Last();
            if (out.line >= 0)
                EXPECT_EQ(out.line, 0);
            FillField(d, out.focus, out.line);
        }
        // Twenty steps is more than any list needs. A loop that ends by count instead of by
        // issuing shows up here as a mismatch in the message list.
        EXPECT_EQ(s.prompter.messages, messages);
    }
}

TEST(IssuingTransactionTest, NoCheckedLineAndTheZeroTotalAreRefusedWhereTheKindChecksThem)
{
    // When the only line is unchecked, all four kinds refuse with the same at-least-one-line
    // warning.
    for (const std::string kind : {kind::General, kind::Construction, kind::RealEstate, kind::InsuranceOnePart}) {
        SCOPED_TRACE(kind);
        Session s;
        InvoiceDraft d = ValidDraft(kind);
        d.lines[0].checked = false;
        EXPECT_EQ(s.transaction.Validate(d, s.Limits(kind)).result, IssueResult::Invalid);
        EXPECT_EQ(s.prompter.Last(), "warning:最少输入一条明细！");
    }
    // A total of 0.00: refused before the confirmation on the general page, after it on construction.
    const std::string zero = "warning:金额不能为0或者小于0，请重新输入";
    // For a zero total, General refuses before the confirmation, while Construction asks first and
    // refuses after. So Construction's messages are the confirmation followed by the refusal.
    for (const auto& [kind, confirmFirst] : {std::pair{kind::General, false}, {kind::Construction, true}}) {
        Session s;
        InvoiceDraft d = ValidDraft(kind);
        d.lines[0].amount = "0";
        const IssueOutcome out = s.transaction.Validate(d, s.Limits(kind));
        EXPECT_EQ(out.focus, DraftField::LineAmount);
        EXPECT_EQ(out.line, 0);
        const std::vector<std::string> expected =
            confirmFirst ? std::vector<std::string>{s.prompter.messages[0], zero} : std::vector<std::string>{zero};
        EXPECT_EQ(s.prompter.messages, expected) << kind;
        if (confirmFirst)
            EXPECT_EQ(s.prompter.messages[0].rfind("confirm:", 0), 0u);
    }
}

TEST(IssuingTransactionTest, EveryCheckedLineAmountMustBeAboveZeroWhateverTheTotal)
{
    // Each checked line is checked on its own. The first line whose amount is not above zero gets
    // the focus, even when the total is positive, as with Construction's -0.01 plus 10.00.
    struct Case {
        std::string kind;
        std::vector<std::string> amounts;
        int line;  // the line refused
    } cases[] = {
        {kind::General, {"10.00", "-5.00"}, 1},
        {kind::InsuranceOnePart, {"10.00", "0"}, 1},
        {kind::Construction, {"-0.01", "10.00"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        Session s;
        InvoiceDraft d = ValidDraft(c.kind);
        for (std::size_t i = 0; i < c.amounts.size(); ++i) {
            d.lines[i] = d.lines[0];
            d.lines[i].amount = c.amounts[i];
        }
        const IssueOutcome out = s.transaction.Validate(d, s.Limits(c.kind));
        EXPECT_EQ(out.result, IssueResult::Invalid);
        EXPECT_EQ(out.focus, DraftField::LineAmount);
        EXPECT_EQ(out.line, c.line);
        EXPECT_EQ(s.prompter.Last(), "warning:金额不能为0或者小于0，请重新输入");
    }
}

TEST(IssuingTransactionTest, TotalEqualToTheRemainingLimitPassesAndOneFenMoreIsRefused)
{
    // 0.10 + 0.20 must compare equal to 0.30 whatever floating point would say.
    struct Case {
        std::vector<std::string> amounts;
        std::string message;  // "" accepted
    } cases[] = {
        {{"0.10", "0.20"}, ""},
        {{"0.10", "0.21"}, "warning:开票金额不能大于【限制开具金额】"},
        {{"0.30"}, ""},
    };
    // Amounts are compared in whole fen. 10 + 20 = 30 equals the 30 remaining and passes, while 10
    // + 21 = 31 is one fen over and is refused.
    for (const Case& c : cases) {
        Session s("0.30", "0.30");
        InvoiceDraft d = ValidDraft(kind::General);
        for (std::size_t i = 0; i < c.amounts.size(); ++i) {
            d.lines[i] = d.lines[0];
            d.lines[i].amount = c.amounts[i];
        }
        const IssueOutcome out = s.transaction.Validate(d, s.Limits(kind::General));
        if (c.message.empty()) {
            EXPECT_EQ(out.result, IssueResult::Issued) << s.prompter.Last();
        } else {
            EXPECT_EQ(s.prompter.Last(), c.message);
        }
    }
    // Here the remaining limit is ample, but one invoice may hold at most 29 fen. So 30 fen is
    // refused by the single-invoice check instead.
    Session s("1000.00", "0.29");
    InvoiceDraft d = ValidDraft(kind::General);
    d.lines[0].amount = "0.30";
    s.transaction.Validate(d, s.Limits(kind::General));
    EXPECT_EQ(s.prompter.Last(), "warning:开票金额大于单张最大金额不能开具，请点击【发票信息】查看单张最大金额");
}

TEST(IssuingTransactionTest, SignSourceAndKeyRecordCarryTheTotalInTheirForms)
{
    InvoiceRecord r;
    r.YS_FP_DM = "242012600011";
    r.YS_FP_HM = "00000003";
    r.FKF_ZJHM = "ID";
    r.NSRLSH = "420100000000001";
    r.JEXX = 100;
    r.JZ_RQ = "2026-12-12";
    r.KPR = "开票人";
    r.SWJG_DM = "24201020000";
    r.FPZL_DM = kind::General;
    // SignSource joins the fields with '|' and shows a JEXX of 100 as " 1.00", with a leading
    // space.
    EXPECT_EQ(SignSource(r), "242012600011|00000003|ID|420100000000001| 1.00|2026-12-12|开票人|24201020000|");
    // KeyRecordText separates fields with "~~", keeps the amount in fen (100), writes the date
    // without dashes and ends with "1@@".
    EXPECT_EQ(KeyRecordText(r), "0000011~~242012600011~~00000003~~100~~20261212~~1@@");
    r.JEXX = 123456;
    // 123456 fen shows as "1234.56" right after the fourth field, with no leading space.
    EXPECT_EQ(SignSource(r).find("|1234.56|"), std::string("242012600011|00000003|ID|420100000000001").size());
}

TEST(IssuingTransactionTest, OutgoingRecordCarriesPlaceholdersAndTheKindsFields)
{
    Session s;
    const InvoiceDraft d = ValidDraft(kind::General);
    // Fields that the bureau fills in are sent as @name@ marker texts.
    const InvoiceRecord r = s.transaction.OutgoingRecord(d, s.Limits(kind::General));
    EXPECT_EQ(r.KPJL_LSH, "@KPJL_LSH@");
    EXPECT_EQ(r.JD_FP_DM + r.JD_FP_HM + r.FWM + r.CXM + r.KP_RQ, "@JDDM@@JDHM@@FWM@@CXM@@KP_RQ@");
    EXPECT_EQ(r.JMM, "748");
    // "10.00" on the one checked line gives a JEXX of 1000, and JEDX spells ten yuan out in
    // capital numerals.
    EXPECT_EQ(r.JEXX, 1000);
    EXPECT_EQ(r.JEDX, "壹拾元整");
    EXPECT_EQ(r.FKF_DH, "");  // the general kind leaves the payer telephone unset
    // For General, the line's XM_MC is the detailed industry name, a dash and the line item: 饮食业 +
    // "-" + 餐费.
    EXPECT_EQ(s.transaction.OutgoingLines(d).at(0).XM_MC, "饮食业-餐费");
    const InvoiceDraft estate = ValidDraft(kind::RealEstate);
    const InvoiceRecord e = s.transaction.OutgoingRecord(estate, s.Limits(kind::RealEstate));
    EXPECT_EQ(e.JMM, "902");
    EXPECT_EQ(e.FKF_DH, "无");
    const InvoiceDetailLine line = s.transaction.OutgoingLines(estate).at(0);
    // RealEstate's line takes XM_MC, XM_BH and BDCLPH from the draft, and JZMJ, DJ and KXXZ from
    // the checked line.
    EXPECT_EQ(line.XM_MC + line.XM_BH + line.BDCLPH + line.JZMJ + line.DJ + line.KXXZ, "项目BH011栋1单元12.530003.售房款");
    // The insurance line puts the 1000 fen into JE.
    EXPECT_EQ(s.transaction.OutgoingLines(ValidDraft(kind::InsuranceOnePart)).at(0).JE, 1000);
}

// ---- replies -----------------------------------------------------------------------

constexpr const char* Taxpayer = "420100000000001";
// A well-formed packet with no rows. Answering a lookup with it means the bureau has no invoice on
// that NO.
constexpr const char* NoRows = "<?xml version=\"1.0\"?><xml><mainData/><subData/></xml>";

// A reply changed by SPOIL on its decoded tables.
std::string Spoiled(const std::string& reply, const std::string& kind,
                    const std::function<void(DataSet& main, DataSet& detail)>& spoil)
{
    // Decodes the reply, lets SPOIL change its tables, and encodes it again under the kind's
    // detail table.
    DataSet main, detail;
    EXPECT_TRUE(ReadTwoTablePacket(reply, main, detail));
    spoil(main, detail);
    RecordingPrompter prompter;
    return WriteTwoTablePacket(main, detail, MainPacketTable, std::string(FindKind(kind)->packetDetailTable), "query",
                               "query", std::nullopt, prompter);
}

// A bureau stand-in: ANSWER gets the command and the body of every request.
struct Peer {
    explicit Peer(std::function<std::string(const std::string& command, const std::string& body)> answer)
    {
        // The handler holds its own copy of ANSWER, so it stays valid after the constructor
        // returns. It is registered for both POST and GET, and the command is read with
        // get_param_value.
        auto handler = [answer](const httplib::Request& req, httplib::Response& res) {
            res.set_content(answer(req.get_param_value("command"), req.body), "text/xml");
        };
        server.server.Post("/kvnt/KVNTConsole", handler);
        server.server.Get("/kvnt/KVNTConsole", handler);
        server.Start();
    }
    LocalHttpServer server;
};

// Information lines without their time, leaving out the line every exchange starts with.
std::vector<std::string> InfoLines(const RecordingPrompter& prompter)
{
    std::vector<std::string> lines;
    // Each "line:" message ends with the fixed clock's 19-character time. The 5-character prefix
    // and that time are cut off.
    for (const std::string& m : prompter.messages)
        if (m.rfind("line:", 0) == 0 && m.find("正在保存发票信息") == std::string::npos)
            lines.push_back(m.substr(5, m.size() - 5 - std::string("2026-12-12 10:30:00").size()));
    return lines;
}

std::vector<StoreRow> JournalStates(LocalStore& store)
{
    // One row per exchange, in the order the exchanges were recorded.
    return store.Query("SELECT 状态, 印刷发票号码 FROM 开票回执日志 ORDER BY 编号");
}

TEST(IssuingTransactionTest, RepliesThatHoldNoInvoiceChangeNothingOnceTheBureauSaysItHasNone)
{
    // The two lines said when the transaction asks the bureau about the NO. and hears that it has
    // none.
    auto asked = [](const std::string& kind) {
        const std::string no = Codes.at(kind) + "00000003";
        return std::vector<std::string>{"正在向服务器核对NO.码" + no + "的开票结果...  --",
                                        "★服务器上没有NO.码" + no + "的发票，发票未开具！  --"};
    };
    auto after = [](std::vector<std::string> first, const std::vector<std::string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    // Said for a reply that is not a refusal but holds no usable invoice.
    const std::string unusable = "★服务器返回的信息不是所开的发票，发票未保存！  --";
    struct Case {
        const char* what;
        std::string kind;
        std::string reply;
        IssueResult result;
        std::vector<std::string> lines;  // information lines without their time
        std::string box;
    } cases[] = {
        {"empty", kind::General, "", IssueResult::NoReply, after({"★操作失败，无返回信息！  --"}, asked(kind::General)),
         ""},
        {"refusal", kind::General, Utf8ToGbk("■发票NO.码不在您的发票结存中！"), IssueResult::Refused,
         {"■发票NO.码不在您的发票结存中！"}, ""},
        {"refusal in a box", kind::RealEstate, Utf8ToGbk("■拒绝"), IssueResult::Refused, {"■拒绝"}, "warning:■拒绝"},
        {"neither", kind::InsuranceTwoPart, "OK", IssueResult::NoReply,
         after({unusable}, asked(kind::InsuranceTwoPart)), ""},
        {"packet without rows", kind::General, NoRows, IssueResult::NoReply, after({unusable}, asked(kind::General)),
         ""},
    };
    // An empty reply, a packet without rows, and text that is neither a refusal nor a packet all
    // lead to a lookup and end NoReply. A refusal ends Refused without a lookup, and RealEstate
    // also shows it in a warning box. In every case nothing is stored, the number stays in stock,
    // the limit stays at 100000, and the journal neither has unsettled work nor holds the number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        // savefpinfo gets the case's reply, and any other command, such as the lookup, gets
        // NoRows.
        Peer peer([&](const std::string& command, const std::string&) {
            return command == "savefpinfo" ? c.reply : std::string(NoRows);
        });
        s.login.ServerUrl = peer.server.Url("/kvnt/KVNTConsole");
        KindLimitState limits = s.Limits(c.kind);
        const IssueOutcome out = s.transaction.Issue(ValidDraft(c.kind), limits);
        EXPECT_EQ(out.result, c.result);
        // The request went out in every case, including the refusals.
        EXPECT_TRUE(out.sent);
        std::vector<std::string> boxes;
        for (const std::string& m : s.prompter.messages)
            if (m.rfind("warning:", 0) == 0)
                boxes.push_back(m);
        EXPECT_EQ(InfoLines(s.prompter), c.lines);
        EXPECT_EQ(boxes, c.box.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.box});
        EXPECT_EQ(s.StoredInvoices(), 0);
        EXPECT_TRUE(s.session.NumberInStock(c.kind, Codes.at(c.kind), "00000003"));
        EXPECT_EQ(limits.remaining, 100000);
        // Settled as not issued: the NO. is free again.
        EXPECT_TRUE(Journal(s.db.store).Unsettled("savefpinfo", Taxpayer).empty());
        EXPECT_FALSE(Journal(s.db.store).Holding(c.kind, Codes.at(c.kind), "00000003"));
    }
}

TEST(IssuingTransactionTest, ConnectionFailureReportsTheEmptyReplyExceptOnConstruction)
{
    // Port 1 on the loopback address refuses the connection. General adds a second line after the
    // host-not-found line, while Construction does not.
    for (const auto& [kind, lineCount] : {std::pair{kind::General, 2u}, {kind::Construction, 1u}}) {
        Session s;
        s.login.ServerUrl = "http://127.0.0.1:1/kvnt/KVNTConsole";
        KindLimitState limits = s.Limits(kind);
        EXPECT_EQ(s.transaction.Issue(ValidDraft(kind), limits).result, IssueResult::NoReply);
        std::vector<std::string> lines;
        for (const std::string& m : s.prompter.messages)
            if (m.rfind("line:", 0) == 0 && m.find("正在保存发票信息") == std::string::npos)
                lines.push_back(m);
        ASSERT_EQ(lines.size(), lineCount) << kind;
        EXPECT_EQ(lines[0].rfind("line:■找不到网络发票的服务器主机", 0), 0u);
        // Nothing reached the bureau: no NO. is held.
        EXPECT_FALSE(Journal(s.db.store).Holding(kind, Codes.at(kind), "00000003"));
    }
}

TEST(IssuingTransactionTest, AnIssuedInvoiceIsStoredOnceWithStockAndLimitUpdated)
{
    Session s;
    std::string sent;
    Peer peer([&](const std::string&, const std::string& body) {
        sent = body;
        // IssuedReply answers with the invoice as issued. Its machine number, 00000009, and serial
        // ending in 9 appear in the checks below.
        return IssuedReply(body);
    });
    s.login.ServerUrl = peer.server.Url("/kvnt/KVNTConsole");
    KindLimitState limits = s.Limits(kind::Construction);
    const IssueOutcome out = s.transaction.Issue(ValidDraft(kind::Construction), limits);
    ASSERT_EQ(out.result, IssueResult::Issued) << s.prompter.Last();
    EXPECT_FALSE(out.printed);
    // The bureau gives machine number 00000009, while the draft's printed number 00000003 leaves
    // stock.
    EXPECT_EQ(out.issued.JD_FP_HM, "00000009");
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0].JSXM, "进度款");
    EXPECT_EQ(s.StoredInvoices(), 1);
    EXPECT_EQ(s.db.store.Query("SELECT 结算项目 FROM 澜州省建筑安装业发票明细 WHERE 开票记录流水号='202612120000009'")
                  .size(),
              1u);
    EXPECT_FALSE(s.session.NumberInStock(kind::Construction, Codes.at(kind::Construction), "00000003"));
    // The limit drops by the 1000-fen total: 100000 - 1000.
    EXPECT_EQ(limits.remaining, 100000 - 1000);
    EXPECT_EQ(s.prompter.Last().rfind("line:★开票成功！  --", 0), 0u);
    // There is one journal row, with state 1, kept under the printed number.
    const auto states = JournalStates(s.db.store);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].Integer("状态"), 1);
    EXPECT_EQ(states[0].Text("印刷发票号码"), "00000003");

    // A journalled copy of the same reply is not stored a second time, and does not count.
    const Journal::Request request{"savefpinfo", kind::Construction, Codes.at(kind::Construction), "00000003",
                                   Taxpayer, 1000};
    // Recording the same reply again must not add a second invoice. Replay stores nothing and
    // reports 0, and nothing stays pending.
    Journal(s.db.store).Record(request, IssuedReply(sent), "2026-12-12 10:30:00");
    EXPECT_EQ(ReplayJournal(s.db.store, s.log, s.db.clock, s.prompter), 0);
    EXPECT_EQ(s.StoredInvoices(), 1);
    EXPECT_TRUE(Journal(s.db.store).Pending().empty());
}

TEST(IssuingTransactionTest, AReplyIsStoredOnlyWhenItAnswersTheRequestElseTheBureauIsAsked)
{
    using Spoil = std::function<void(DataSet&, DataSet&)>;
    // Each spoil breaks one match between the reply and the request: row count, printed number,
    // kind, taxpayer, total, line sum, line serial, presence of lines, or record serial. The
    // transaction then asks the bureau, which hands back the reply as issued, and that reply is
    // stored once.
    const std::pair<const char*, Spoil> cases[] = {
        {"a second main row",
         [](DataSet& m, DataSet&) {
             const std::size_t row = m.AppendRow();
             // Copies row 0 column by column and changes only the serial, so the reply holds two
             // records that are otherwise equal.
             for (std::size_t c = 0; c < m.Columns().size(); ++c)
                 m.SetText(row, c, m.Text(0, c));
             m.SetText(row, "KPJL_LSH", "202612120000008");
         }},
        {"another printed number", [](DataSet& m, DataSet&) { m.SetText(0, "YS_FP_HM", "00000004"); }},
        {"another kind", [](DataSet& m, DataSet&) { m.SetText(0, "FPZL_DM", kind::RealEstate); }},
        {"another taxpayer", [](DataSet& m, DataSet&) { m.SetText(0, "NSRLSH", "420100000000002"); }},
        {"one fen more", [](DataSet& m, DataSet& d) {
             m.SetText(0, "JEXX", "10.01");
             d.SetText(0, "JEXX", "10.01");
         }},
        {"lines that do not add up", [](DataSet&, DataSet& d) { d.SetText(0, "JEXX", "9.99"); }},
        {"a line of another invoice", [](DataSet&, DataSet& d) { d.SetText(0, "KPJL_LSH", "202612120000008"); }},
        {"no lines", [](DataSet&, DataSet& d) { d.DeleteRow(0); }},
        {"no record serial", [](DataSet& m, DataSet&) { m.SetText(0, "KPJL_LSH", ""); }},
    };
    for (const auto& [what, spoil] : cases) {
        SCOPED_TRACE(what);
        Session s;
        std::string kept;
        Peer peer([&](const std::string& command, const std::string& body) {
            // The lookup answers with the unspoiled reply saved from the issuing request.
            if (command != "savefpinfo")
                return kept;  // the bureau keeps the invoice as it was issued
            kept = IssuedReply(body);
            return Spoiled(kept, kind::General, spoil);
        });
        s.login.ServerUrl = peer.server.Url("/kvnt/KVNTConsole");
        KindLimitState limits = s.Limits(kind::General);
        const IssueOutcome out = s.transaction.Issue(ValidDraft(kind::General), limits);
        ASSERT_EQ(out.result, IssueResult::Issued) << s.prompter.Last();
        const std::vector<std::string> lines = InfoLines(s.prompter);
        // Between this line and the retrieval line, lines[1] is the line that says the NO. is
        // being checked with the server.
        EXPECT_EQ(lines.at(0), "★服务器返回的信息不是所开的发票，发票未保存！  --");
        EXPECT_EQ(lines.at(2), "★已从服务器取回NO.码24201260001100000003的发票！  --");
        const auto rows = s.db.store.Query("SELECT 印刷发票号码, 金额小写, 纳税人流水号 FROM 网络发票开票记录主表");
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].Text("印刷发票号码") + " " + rows[0].Text("纳税人流水号"), "00000003 420100000000001");
        EXPECT_EQ(rows[0].Number("金额小写"), 10.0);
        EXPECT_EQ(s.db.store.Query("SELECT 1 FROM 澜州省税收通用发票明细 WHERE 开票记录流水号='202612120000009'").size(), 1u);
        // The limit is lowered once, by the stored invoice's 1000 fen.
        EXPECT_EQ(limits.remaining, 100000 - 1000);
        EXPECT_EQ(JournalStates(s.db.store).at(0).Integer("状态"), 1);
    }
}

TEST(IssuingTransactionTest, ANumberWhoseOutcomeIsUnknownIsHeldUntilTheBureauAnswers)
{
    Session s;
    // posts counts only the issuing requests, which shows that later tries never resend.
    int posts = 0;
    std::string kept;
    std::string lookup = Utf8ToGbk("■系统繁忙，请稍后再试！");
    Peer peer([&](const std::string& command, const std::string& body) {
        if (command != "savefpinfo")
            return lookup;
        ++posts;
        kept = IssuedReply(body);
        // The issuing reply is cut off mid-packet, so neither success nor failure can be read from
        // it.
        return std::string("<xml><mainData>");  // cut short
    });
    s.login.ServerUrl = peer.server.Url("/kvnt/KVNTConsole");
    KindLimitState limits = s.Limits(kind::General);
    const InvoiceDraft draft = ValidDraft(kind::General);
    const std::string held = "warning:NO.码24201260001100000003上次开票的结果尚未与服务器核对，暂不能用此NO.码开票！"
                             "请检查网络后重试。";
    // The cut-off reply leaves the outcome Unknown and the NO. held.
    const IssueOutcome unknown = s.transaction.Issue(draft, limits);
    EXPECT_EQ(unknown.result, IssueResult::Unknown);
    EXPECT_EQ(InfoLines(s.prompter).back(), "■NO.码24201260001100000003的开票结果尚未确认，此NO.码暂不能开票，请稍后重试！ --");

    // Asked again on every try; neither a refusal nor another invoice on that NO. settles it.
    for (const std::string& answer : {lookup, Spoiled(kept, kind::General, [](DataSet& m, DataSet& d) {
                                         m.SetText(0, "JEXX", "20.00");
                                         d.SetText(0, "JEXX", "20.00");
                                     })}) {
        // The first pass answers lookups with the busy text. The second answers with the kept
        // invoice spoiled to 20.00, which does not match the 10.00 request.
        lookup = answer;
        s.prompter.messages.clear();
        const IssueOutcome out = s.transaction.Issue(draft, limits);
        EXPECT_EQ(out.result, IssueResult::Held);
        // A held NO. is not sent again: the result is Held, nothing is sent, and the held warning
        // is shown.
        EXPECT_FALSE(out.sent);
        EXPECT_EQ(s.prompter.Last(), held);
    }
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(s.StoredInvoices(), 0);

    // The bureau answers with the invoice it kept: stored once, the NO. taken, the limit lowered once.
    lookup = kept;
    s.prompter.messages.clear();
    // Now the lookup returns the kept invoice, so it is stored and the NO. leaves stock. That is
    // why this same draft now fails validation on its NO.
    EXPECT_EQ(s.transaction.Issue(draft, limits).result, IssueResult::Invalid);
    EXPECT_EQ(s.prompter.Last(), "warning:你输入的NO.码错误，请重新输入！");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(s.StoredInvoices(), 1);
    // The limit was lowered only once, even though Issue ran four times.
    EXPECT_EQ(limits.remaining, 100000 - 1000);
    EXPECT_FALSE(s.session.NumberInStock(kind::General, Codes.at(kind::General), "00000003"));
    EXPECT_TRUE(Journal(s.db.store).Unsettled("savefpinfo", Taxpayer).empty());
}

TEST(IssuingTransactionTest, AReplyTheJournalCannotTakeIsKeptBesideTheDatabaseAndStopsIssuingUntilStored)
{
    Session s;
    // The wait is 100 ms, shorter than the time the other writer holds the database.
    s.db.store.SetBusyTimeout(100);
    LocalStore other;  // another program writing to the same database for longer than the wait
    other.Open(s.db.home.File(LocalStore::FileName));
    std::unique_ptr<LocalStore::Transaction> otherWrite;
    int posts = 0;
    Peer peer([&](const std::string&, const std::string& body) {
        // The other writer starts during the first issuing request, after the request has gone
        // out. So the failure hits the storing of its reply.
        if (++posts == 1)
            otherWrite = std::make_unique<LocalStore::Transaction>(other);
        return IssuedReply(body);
    });
    s.login.ServerUrl = peer.server.Url("/kvnt/KVNTConsole");
    KindLimitState limits = s.Limits(kind::General);
    EXPECT_EQ(s.transaction.Issue(ValidDraft(kind::General), limits).result, IssueResult::StoreFailed);
    // The reply that could not be stored sits in the spool beside the database.
    EXPECT_FALSE(ReplySpool(s.db.store.Path()).Empty());
    // Releases the other writer, so the database can be written again.
    otherWrite.reset();

    InvoiceDraft next = ValidDraft(kind::General);
    next.YS_FP_HM = "00000004";
    // While the spool holds a reply, even a different NO. is blocked without contacting the
    // bureau, and posts stays 1.
    EXPECT_EQ(s.transaction.Issue(next, limits).result, IssueResult::Blocked);
    EXPECT_EQ(s.prompter.Last(), "warning:有已开具的发票未能存入本地数据库（已另存在数据库旁），请排除数据库的故障后"
                                 "重新启动程序补存，补存之前不能开票！");
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(s.StoredInvoices(), 0);

    // The next start stores it, once.
    EXPECT_EQ(ReplayJournal(s.db.store, s.log, s.db.clock, s.prompter), 1);
    // The replay also emptied the spool. The stored row has printed number 00000003 and machine
    // number 00000009.
    EXPECT_TRUE(ReplySpool(s.db.store.Path()).Empty());
    const auto rows = s.db.store.Query("SELECT 印刷发票号码, 机打发票号码 FROM 网络发票开票记录主表");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text("印刷发票号码") + rows[0].Text("机打发票号码"), "0000000300000009");
    EXPECT_EQ(JournalStates(s.db.store).at(0).Integer("状态"), 1);
    // A second replay finds nothing to store, and issuing works again.
    EXPECT_EQ(ReplayJournal(s.db.store, s.log, s.db.clock, s.prompter), 0);
    EXPECT_EQ(s.transaction.Issue(next, limits).result, IssueResult::Issued) << s.prompter.Last();
}

TEST(IssuingTransactionTest, AJournalFromBeforeItKeptRequestsIsUpgradedAndReplayed)
{
    Session s;
    const InvoiceKind& general = *FindKind(kind::General);
    const InvoiceDraft draft = ValidDraft(kind::General);
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(general));
    AppendRecord(main, s.transaction.OutgoingRecord(draft, s.Limits(kind::General)));
    for (const InvoiceDetailLine& line : s.transaction.OutgoingLines(draft))
        AppendLine(detail, general, line);
    const std::string reply = IssuedReply(WriteTwoTablePacket(main, detail, MainPacketTable,
                                                              std::string(general.packetDetailTable), "query", "query",
                                                              std::nullopt, s.prompter));
    // Replaces the journal with one of the older column set, which has no request columns. It
    // holds one pending reply with state 0 and an empty time.
    if (s.db.store.TableExists(Journal::Table))
        s.db.store.Exec("DROP TABLE 开票回执日志");
    s.db.store.Exec("CREATE TABLE 开票回执日志 (编号 INTEGER PRIMARY KEY AUTOINCREMENT, 发票种类代码 varchar(7) NOT NULL,"
                    " 回执 BLOB NOT NULL, 接收时间 varchar(19) NOT NULL, 状态 INTEGER NOT NULL)");
    s.db.store.Exec("INSERT INTO 开票回执日志 (发票种类代码, 回执, 接收时间, 状态) VALUES ('0000011', :r, '', 0)",
                    {{":r", reply}});
    // Replay upgrades the table and stores the reply.
    EXPECT_EQ(ReplayJournal(s.db.store, s.log, s.db.clock, s.prompter), 1);
    EXPECT_EQ(s.StoredInvoices(), 1);
    EXPECT_TRUE(Journal(s.db.store).Pending().empty());
}

// The key user's software key beside the database, approved for the general kind, its password
// verified; item "6" is its activation.
struct SoftwareKey {
    // Writes a key file beside the database and opens it through TaxKeyPorts. If the key does not
    // get ready, the constructor throws with the last prompt.
    SoftwareKey(Session& s, const std::string& activated)
        : path(s.db.home.File("ukey.key")),
          ports(std::make_unique<VirtualTaxKey>(path, s.db.clock, &s.log), s.login, s.prompter, s.log)
    {
        KeyFileContents k;
        k.uid = "90000001";
        // The secret is SecretBytes copies of 'k'. The password hash comes from the login's
        // password, so the key opens with that password.
        k.secret = std::string(KeyCipher::SecretBytes, 'k');
        k.passwordHash = PasswordHash::Make(s.login.Password);
        k.taxpayer = {s.login.NSRLSH, "", s.login.NSR_MC, s.login.SWJG_DM, "", s.login.FYHH, "", "1"};
        // Item "6" is set from ACTIVATED, and the approval lists only General.
        k.items = {{"6", activated}};
        k.approval = {{kind::General, 3, 100000, 200000, 500000, "20261212"}};
        SaveKeyFile(path, k);
        if (!ports.ensureReady())
            throw std::runtime_error("the key does not open: " + s.prompter.Last());
    }

    std::string path;
    TaxKeyPorts ports;
};

// A key user's invoice goes into the key after it is stored and before the stock drops its NO.:
// whatever becomes of the stock picture, the key has the record.
TEST(IssuingTransactionTest, AKeyUsersInvoiceIsStoredThenWrittenIntoTheKeyBeforeTheStockDropsItsNumber)
{
    // The expected key record: kind, printed code and number, 1000 fen, the date written
    // compactly, and 1.
    const std::string record = "0000011 24201260001100000003 1000 20261212 1";
    const struct {
        const char* what;
        const char* activated;  // key item "6"
        bool counted;           // the stock rows carry SL
        IssueResult result;
        std::vector<std::string> records;
        const char* said;  // the last message
    } cases[] = {
        {"key takes it", "1", true, IssueResult::Issued, {record}, "line:★开票成功！  --2026-12-12 10:30:00"},
        // The invoice stays stored; the key is deactivated.
        {"key refuses", "0", true, IssueResult::KeyRefused, {}, "warning:请激活ukey，否则不能开票！"},
        {"stock without counts", "1", false, IssueResult::Issued, {record}, "line:■开票异常！ --2026-12-12 10:30:00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Session s;
        // This login and a ClientlxNsrHdxx that lists General put the issue on the path that
        // writes into key.ports, as the "key takes it" case shows.
        s.login.KeyFlagA = s.login.KeyFlagB = true;
        s.login.KeyState = "1";
        s.session.ClientlxNsrHdxx.Define({{"FPZL_DM"}});
        s.session.ClientlxNsrHdxx.SetText(s.session.ClientlxNsrHdxx.AppendRow(), "FPZL_DM", kind::General);
        // Stock rows that lack SL: the key still gets the record and the result is Issued, but the
        // last line reports an issuing error instead of success.
        if (!c.counted)
            s.session.ClientDSNSRJC = WithoutCounts(s.session.ClientDSNSRJC);
        Peer peer([](const std::string&, const std::string& body) { return IssuedReply(body); });
        s.login.ServerUrl = peer.server.Url("/kvnt/KVNTConsole");
        SoftwareKey key(s, c.activated);
        // A transaction of its own, built like Session's but with the key's ports in place of the
        // recorder.
        IssuingTransaction transaction{{s.login, s.config, s.db.store, s.session, s.prompter, s.db.clock, s.log,
                                        s.client, s.ca, s.printer, key.ports}};
        KindLimitState limits = s.Limits(kind::General);

        const IssueOutcome out = transaction.Issue(ValidDraft(kind::General), limits);
        EXPECT_EQ(out.result, c.result);
        EXPECT_EQ(KeyOnlineRecords(key.path), c.records);
        // A refusing key sets KeyState to its item "6" value, 0, while an accepting key leaves it
        // at 1.
        EXPECT_EQ(s.login.KeyState, c.activated);
        EXPECT_EQ(s.prompter.Last(), c.said);
        // In every case, the refusal included, the invoice is stored.
        EXPECT_EQ(s.StoredInvoices(), 1);
        // After each case, the settled journal row names no sub-user still waiting for a key
        // write.
        EXPECT_EQ(s.db.store.Query("SELECT 待写ukey分用户号 FROM 开票回执日志 WHERE 状态=1").at(0).Text("待写ukey分用户号"),
                  "");
        if (c.counted)
            EXPECT_FALSE(s.session.NumberInStock(kind::General, Codes.at(kind::General), "00000003"));
    }
}

// What a run stored and its key never took (it ended first) goes into that sub-user's key at a
// later start, once however often the key is given it; another sub-user's record stays for its key.
TEST(IssuingTransactionTest, RecordsDueGoIntoTheirOwnKeyOnce)
{
    Session s;
    s.login.KeyFlagA = s.login.KeyFlagB = true;
    const InvoiceKind& general = *FindKind(kind::General);
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(general));
    AppendRecord(main, s.transaction.OutgoingRecord(ValidDraft(kind::General), s.Limits(kind::General)));
    for (const InvoiceDetailLine& line : s.transaction.OutgoingLines(ValidDraft(kind::General)))
        AppendLine(detail, general, line);
    const std::string reply = IssuedReply(WriteTwoTablePacket(main, detail, MainPacketTable,
                                                              std::string(general.packetDetailTable), "query",
                                                              "query", std::nullopt, s.prompter));
    const Journal::Request request{"savefpinfo", kind::General, Codes.at(kind::General), "00000003", Taxpayer, 1000};
    Journal journal(s.db.store);
    // The same request and reply are journalled twice, once for each of two sub-user numbers.
    for (const char* holder : {"00000001", "00000002"})
        journal.Receive(journal.Begin(request, "2026-12-12 10:30:00", holder), reply, "2026-12-12 10:30:00");
    // Replay stores the invoice once for the two entries.
    ASSERT_EQ(ReplayJournal(s.db.store, s.log, s.db.clock, s.prompter), 1);

    SoftwareKey key(s, "1");
    // Two starts with the key of sub-user 00000001, the login's FYHH, and the record goes into the
    // key only once.
    for (int start = 0; start < 2; ++start)
        EXPECT_TRUE(KeyRecordsDue(s.db.store, key.ports, s.login, s.prompter, s.log).Write());
    EXPECT_EQ(KeyOnlineRecords(key.path), std::vector<std::string>{"0000011 24201260001100000003 1000 20261212 1"});
    EXPECT_EQ(journal.KeyRecordsDue(Taxpayer, "00000001").size(), 0u);
    // Sub-user 00000002's record stays due for its own key.
    EXPECT_EQ(journal.KeyRecordsDue(Taxpayer, "00000002").size(), 1u);
}

TEST(IssuingTransactionTest, ContinueTakesTheNextNumberAndInsuranceSwitchesPartsWhenNoneIsLeft)
{
    Session s;
    // Continue after 00000003 gives 00000004, with the same kind and code.
    const PageNumber next = NumberAfterContinue(s.session, kind::General, Codes.at(kind::General), "00000003", s.prompter);
    EXPECT_EQ(next.kind + next.partOne + next.partTwo, std::string(kind::General) + Codes.at(kind::General) + "00000004");
    // Clear on General keeps the given parts, while on RealEstate it starts from the first number
    // in stock.
    const PageNumber kept = NumberAfterClear(s.session, kind::General, "A", "B", s.prompter);
    EXPECT_EQ(kept.partOne + kept.partTwo, "AB");
    const PageNumber first = NumberAfterClear(s.session, kind::RealEstate, "A", "B", s.prompter);
    EXPECT_EQ(first.partTwo, "00000001");

    // Uses up all ten numbers of InsuranceTwoPart.
    for (int n = 1; n <= 10; ++n)
        s.session.ConsumeNumber(kind::InsuranceTwoPart, Codes.at(kind::InsuranceTwoPart), NumberText(n));
    // With none left, Continue switches to InsuranceOnePart at its first number.
    const PageNumber other =
        NumberAfterContinue(s.session, kind::InsuranceTwoPart, Codes.at(kind::InsuranceTwoPart), "00000010", s.prompter);
    EXPECT_EQ(other.kind, kind::InsuranceOnePart);
    EXPECT_EQ(other.partOne + other.partTwo, Codes.at(kind::InsuranceOnePart) + "00000001");
}

} // namespace
} // namespace kvnt::test
