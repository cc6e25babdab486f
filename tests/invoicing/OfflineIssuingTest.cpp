// Offline issuing against a software key: the record the key takes, the codes, the local rows,
// the key's refusals and the repair of a local store that failed after the key took the invoice.
#include "BureauClient.h"
#include "InvoicingDatabase.h"
#include "TestSupport.h"

#include "ca/CaFunctions.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "foundation/TextCodec.h"
#include "invoicing/DraftFields.h"
#include "values/InvoiceKind.h"
#include "printing/InvoicePrinter.h"
#include "values/Money.h"
#include "invoicing/OfflineIssuing.h"
#include "taxkey/CodeScrambler.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/OfflineUpload.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace kvnt::test {
namespace {

// Shared identity: Taxpayer is the login's NSRLSH and appears in the signed text, and TaxpayerName
// is expected in record field main[3] and in the anti-counterfeit code; Office and Area feed the
// codes checked below.
constexpr const char* Taxpayer = "420100000000002";
constexpr const char* TaxpayerName = "澜州市安澜建筑工程有限公司";
constexpr const char* Office = "24201020000";
constexpr const char* Uid = "90000001";
constexpr const char* Area = "4201";

// One stock code per kind; Draft takes YS_FP_DM from here, and each issued invoice's joined number
// is expected to be this code followed by the eight-digit number "00000003".
const std::map<std::string, std::string> Codes{{kind::General, "242012600011"}, {kind::Construction, "242012620011"},
                                               {kind::RealEstate, "242012690011"},
                                               {kind::InsuranceTwoPart, "242012630011"},
                                               {kind::InsuranceOnePart, "242012630012"}};

// Every kind approved on the fixed clock's day: 3 invoices of at most 1000.00, 2000.00 offline.
KeyFileContents OfflineKey()
{
    KeyFileContents k;
    k.uid = Uid;
    // The secret is a full KeyCipher::SecretBytes long, filled with one repeated character.
    k.secret = std::string(KeyCipher::SecretBytes, 'k');
    // The hash is of the same text SetUp puts in login.Password, which the key is unlocked with.
    k.passwordHash = PasswordHash::Make("123456");
    k.taxpayer = {Taxpayer, "420102757000002", TaxpayerName, Office, "东湖分局", "00000003", "", "1"};
    // Item "5" is the next record serial, the key id followed by "0000001"; the kind test expects
    // it to read "0000002" after one issue. Item "7" is the Area the electronic code is made from.
    k.items = {{"5", std::string(Uid) + "0000001"}, {"6", "1"}, {"7", Area}, {"2", "通用<br>广告"}};
    for (const auto& [kind, code] : Codes) {
        // The approval date equals login.ServerDate, so each kind starts inside its offline
        // period; the Deadline refusal moves it back a year.
        k.approval.push_back({kind, 3, 100000, 200000, 500000, "20261212"});
        // Each kind gets a stock entry with its code from Codes.
        k.stock.push_back({kind, code, 1, 100});
    }
    return k;
}

// Two checked lines: the first with the given amount, the second 0.20, so the default total is
// 100.00 + 0.20 = 100.20, the figure in the signed text. The empty third line never reaches the
// record, which is expected to hold two lines.
InvoiceDraft Draft(const std::string& kind, const std::string& amount = "100.00")
{
    InvoiceDraft d;
    d.FPZL_DM = kind;
    d.YS_FP_DM = Codes.at(kind);
    // The number "3" comes back padded to "00000003" in the record and the joined number.
    d.YS_FP_HM = "3";
    d.FKF_MC = "澜州市付款单位";
    d.FKF_ZJHM = "420100199001011234";
    d.KPR = "王五";
    d.HY_DM = "7";
    d.HYMX_DM = "48";
    d.HYMX_MC = "饮食业";
    d.XM_MC = "安澜花园";
    d.XM_BH = "XM001";
    d.BDCLPH = "3栋2单元";
    d.MJ_BJ = "1";
    // This amount shows up only in the insurance kinds' record field main[16]; the others carry
    // "0".
    d.DSCCS_JE = "12.00";
    d.lines = {{true, "餐费", "进度款", "WSZ001", "10.000000", "10.00", "3.售房款", "交强险", "PD001", "说明", amount},
               {true, "酒水", "结算款", "WSZ002", "2.000000", "0.10", "3.售房款", "商业险", "PD002", "", "0.20"},
               {}};
    return d;
}

// Page-level limits: XKJE_LX is the offline amount the total may reach and DZZDJE the
// single-invoice maximum. The defaults match the key's approval, so the page never refuses first.
OfflineKindLimits Limits(const std::string& lx = "2000.00", const std::string& single = "1000.00")
{
    OfflineKindLimits l;
    l.XKJE_LX = lx;
    l.DZZDJE = single;
    return l;
}

// Records each printed serial, so tests can check that an issued invoice is printed exactly once,
// and not before the show callback runs.
class RecordingPrinter : public InvoicePrinter {
public:
    bool PrintIssuedInvoice(const InvoiceKind&, const std::string& kpjlLsh) override
    {
        printed.push_back(kpjlLsh);
        return true;
    }
    std::vector<std::string> printed;
};

class OfflineIssuingTest : public ::testing::Test {
protected:
    // Certificates are generated once per suite, because making them is shared work; each test
    // installs them into its own home in SetUp.
    static void SetUpTestSuite()
    {
        certificates_ = new TempHome;
        MakeTestCertificates(certificates_->File("certs"), "420102757000002", "00000003");
    }
    static void TearDownTestSuite() { delete certificates_; }

    // Order matters: the certificate and login come first, then the key file is written, and only
    // then is ensureReady called, which reads that file.
    void SetUp() override
    {
        InstallCertificate(db.home, certificates_->File("certs"));
        login.ProgramDir = db.home.Dir();
        login.NSRLSH = Taxpayer;
        login.NSR_MC = TaxpayerName;
        login.NSRSBH = "420102757000002";
        login.FYHH = "00000003";
        login.SWJG_DM = Office;
        login.SSGLY_DM = "SG01";
        login.ServerDate = "2026-12-12";
        login.Password = "123456";
        SaveKeyFile(keyPath, OfflineKey());
        ASSERT_TRUE(key.ensureReady());
    }

    // Every issue goes through the transaction with the advert "广告", which the record carries in
    // main[12].
    IssueOutcome Issue(const InvoiceDraft& draft, const OfflineKindLimits& limits = Limits())
    {
        return transaction.Issue(draft, limits, "广告");
    }

    // Rereads the key file from disk, so assertions see what the virtual key persisted rather than
    // any cached state.
    KeyFileContents Held() { return ReadKeyFile(LoadKeyFileBytes(keyPath)); }
    // Counts all rows of a table; the name is spliced into the SQL, so only fixed table names are
    // passed.
    std::size_t Rows(const std::string& table)
    {
        return db.store.Query("SELECT 1 FROM " + table).size();
    }

    static TempHome* certificates_;
    InvoicingDatabase db;
    LoginContext login;
    AppConfig config{db.home.Dir()};
    RecordingPrompter prompter;
    ErrorLog log{db.home.Dir(), db.clock};
    // Members are built in declaration order: keyPath before device, device before key, and key,
    // ca and printer before transaction, which takes them all.
    std::string keyPath = db.home.File("ukey.key");
    VirtualTaxKey device{keyPath, db.clock, &log};
    TaxKey key{device, login, prompter, log};
    CaFunctions ca{login, prompter, config, db.clock};
    RecordingPrinter printer;
    // The transaction gets every collaborator in one bundle: login, store, prompter, clock, log,
    // CA functions, printer and key.
    OfflineIssuingTransaction transaction{{login, db.store, prompter, db.clock, log, ca, printer, key}};
};

// Set in SetUpTestSuite and deleted in TearDownTestSuite.
TempHome* OfflineIssuingTest::certificates_ = nullptr;

// ---- the record, the codes and the local rows, per kind --------------------------------

struct KindCase {
    std::string kind;
    // The JMM expected in the record for the kind; it also feeds the independent electronicCode
    // recomputation.
    std::string jmm;
    std::vector<std::string> firstLine;  // the key's detail line 1 after its serials
    std::string bz, fkfBj, dsccs;        // main part fields 11, 14, 16
};

class OfflineKindTest : public OfflineIssuingTest, public ::testing::WithParamInterface<KindCase> {};

// One full offline issue per kind, with BZ and FKF_BJ both set so the cases show which of them
// each kind's record keeps.
TEST_P(OfflineKindTest, TheKeyHoldsTheRecordAndTheLocalRowsCarryItsCodes)
{
    const KindCase& c = GetParam();
    InvoiceDraft draft = Draft(c.kind);
    draft.BZ = "备注";
    draft.FKF_BJ = "1";
    const IssueOutcome out = Issue(draft);
    ASSERT_EQ(out.result, IssueResult::Issued) << prompter.Last();
    // The joined number is the stock code followed by the padded number, here 12 + 8 = 20 digits.
    EXPECT_EQ(out.joinedNumber, Codes.at(c.kind) + "00000003");

    const KeyFileContents held = Held();
    ASSERT_EQ(held.offline.size(), 1u);
    // The offline entry holds the raw record string the key stored; ReadKeyInvoiceRecord splits it
    // into fields.
    const KeyInvoiceRecord r = ReadKeyInvoiceRecord(held.offline[0].record);
    EXPECT_EQ(r.KPJL_LSH(), std::string(Uid) + "0000001");
    EXPECT_EQ(held.items.at("5"), std::string(Uid) + "0000002");  // lxkp advanced the serial
    EXPECT_EQ(r.YS_FP_HM, "00000003");
    EXPECT_EQ(r.JMM, c.jmm);
    // The total in hundredths: 100.20 becomes 10020.
    EXPECT_EQ(r.fen, "10020");
    EXPECT_EQ(r.date, "20261212");
    EXPECT_EQ(r.main[3], TaxpayerName);
    EXPECT_EQ(r.main[11], c.bz);
    EXPECT_EQ(r.main[12], "广告");
    EXPECT_EQ(r.main[13], "SG01");
    EXPECT_EQ(r.main[14], c.fkfBj);
    EXPECT_EQ(r.main[16], c.dsccs);
    EXPECT_EQ(r.main[17], "0");  // ZNJ_JE: blank on the insurance page, absent on the others
    ASSERT_EQ(r.lines.size(), 2u);
    // The first two entries of a key line are its line serial and the record serial, so only the
    // remaining entries are compared with the case.
    EXPECT_EQ(std::vector<std::string>(r.lines[0].begin() + 2, r.lines[0].end()), c.firstLine);
    EXPECT_EQ(r.lines[0][1], r.KPJL_LSH());
    // The signed text joins code, number, payer id, taxpayer, total, date, drawer and office, each
    // followed by "|", including the last.
    EXPECT_EQ(r.signedText, Codes.at(c.kind) + "|00000003|420100199001011234|" + Taxpayer +
                                "|100.20|20261212|王五|" + Office + "|");
    EXPECT_FALSE(r.signature.empty());

    // The codes, made again from the key's values by the scrambler on its own.
    EXPECT_EQ(r.JD_FP_HM, electronicNumber("00000003").code);
    EXPECT_EQ(r.JD_FP_DM, electronicCode("20261212", Area, c.jmm, Codes.at(c.kind)).code);
    // The stored FWM is the scrambled text reversed; it is turned back before splitting.
    std::string unreversed(r.FWM.rbegin(), r.FWM.rend());
    const std::string split = splitAntiCounterfeitCode(unreversed);
    // The part before "@@" is the GBK form of payer, taxpayer name and the total zero-padded to 13
    // characters: "0000000100.20".
    EXPECT_EQ(split.substr(0, split.find("@@")),
              Utf8ToGbk("澜州市付款单位|" + std::string(TaxpayerName) + "|0000000100.20"));
    // The 80 digits after "@@": 0–20 joined number, 20–32 plain electronic code, 32–40 plain
    // electronic number, 40–52 key time, and 52–80 "0000001" plus the 11-digit office plus
    // "2026121200" (7 + 11 + 10 = 28).
    const std::string digits = split.substr(split.find("@@") + 2, 80);
    EXPECT_EQ(digits.substr(0, 20), Codes.at(c.kind) + "00000003");
    EXPECT_EQ(digits.substr(20, 12), electronicCode("20261212", Area, c.jmm, Codes.at(c.kind)).plain);
    EXPECT_EQ(digits.substr(32, 8), electronicNumber("00000003").plain);
    EXPECT_EQ(digits.substr(52), "0000001" + std::string(Office) + "2026121200");
    // The query code's plain form is the key time's last 13 (from the month on) and the key's id.
    EXPECT_EQ(r.CXM, queryCode("20261" + digits.substr(40, 12), Uid).code);
    // The last two characters of the split text depend only on the kind.
    EXPECT_EQ(split.substr(split.size() - 2), kindSuffix(c.kind));

    // Stored with the key's codes; the local lines have serials of their own.
    const auto main = db.store.Query("SELECT * FROM 网络发票开票记录主表");
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].Text("开票记录流水号"), r.KPJL_LSH());
    EXPECT_EQ(main[0].Text("防伪码"), r.FWM);
    EXPECT_EQ(main[0].Text("机打发票号码"), r.JD_FP_HM);
    EXPECT_EQ(main[0].Text("开票日期"), "2026-12-12");
    EXPECT_EQ(main[0].Text("记账状态"), "");
    EXPECT_EQ(main[0].Text("付款方电话"), "");
    // The general kind keeps one blank in each of the correction columns, the others nothing.
    const std::string correction = c.kind == kind::General ? " " : "";
    for (const char* column : {"原错误发票代码", "原错误发票号码", "作废原因"})
        EXPECT_EQ(main[0].Text(column), correction) << column;
    EXPECT_DOUBLE_EQ(main[0].Number("金额小写"), 100.20);
    // Each kind has its own local detail table, found through FindKind; the rows are ordered by
    // their serial.
    const auto lines = db.store.Query("SELECT * FROM " + std::string(FindKind(c.kind)->localDetailTable) +
                                      " WHERE 开票记录流水号=:A ORDER BY 开票记录明细流水号",
                                      {{":A", r.KPJL_LSH()}});
    ASSERT_EQ(lines.size(), 2u);
    // Two lines drew four serials: the key's first, then the local rows'.
    EXPECT_EQ(r.lines[0][0], "000000000000001");
    EXPECT_EQ(r.lines[1][0], "000000000000002");
    EXPECT_EQ(lines[0].Text("开票记录明细流水号"), "000000000000003");
    EXPECT_EQ(lines[1].Text("开票记录明细流水号"), "000000000000004");
    // One print, of exactly this invoice.
    EXPECT_EQ(printer.printed, std::vector<std::string>{r.KPJL_LSH()});
    EXPECT_EQ(prompter.Last().rfind("line:★开票成功！  --", 0), 0u) << prompter.Last();
    // Only insurance-family kinds report the invoice as sent.
    EXPECT_EQ(out.sent, FindKind(c.kind)->family == KindFamily::Insurance);
}

// The first-line expectations differ per kind because each kind's record carries a different set
// of line fields.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OfflineKindTest,
    ::testing::Values(KindCase{kind::General, "748", {"饮食业-餐费", "100.00"}, "备注", "", "0"},
                      KindCase{kind::Construction, "202", {"安澜花园", "XM001", "进度款", "WSZ001", "100.00"}, "", "1",
                               "0"},
                      // Area kind 1: the area goes into the inner-area column, "0" into the other.
                      KindCase{kind::RealEstate,
                               "902",
                               {"安澜花园", "XM001", "3栋2单元", "0", "10.000000", "10.00", "3.售房款", "100.00"},
                               "备注", "", "0"},
                      KindCase{kind::InsuranceTwoPart, "311", {"交强险", "PD001", "100.00", "说明", ""}, "备注", "",
                               "12.00"},
                      KindCase{kind::InsuranceOnePart, "312", {"交强险", "PD001", "100.00", "说明", ""}, "备注", "",
                               "12.00"}));

// ---- the key's refusals: nothing is stored -----------------------------------------------

struct RefusalCase {
    const char* name;
    // Edits the key's contents before they are saved, to bring about one particular refusal.
    std::function<void(KeyFileContents&)> change;
    std::string amount;
    // The exact prompter message expected among all the messages shown.
    std::string shown;
};

class OfflineRefusalTest : public OfflineIssuingTest, public ::testing::WithParamInterface<RefusalCase> {};

// The page limits are raised to 99999.00, so any refusal comes from the key itself, not from the
// page checks.
TEST_P(OfflineRefusalTest, TheKeyRefusesAndNothingIsStored)
{
    KeyFileContents k = OfflineKey();
    GetParam().change(k);
    SaveKeyFile(keyPath, k);
    const IssueOutcome out = Issue(Draft(kind::General, GetParam().amount), Limits("99999.00", "99999.00"));
    EXPECT_EQ(out.result, IssueResult::Refused);
    EXPECT_FALSE(out.sent);
    EXPECT_NE(std::find(prompter.messages.begin(), prompter.messages.end(), GetParam().shown), prompter.messages.end())
        << prompter.Last();
    EXPECT_EQ(Rows("网络发票开票记录主表"), 0u);
    // Compared with the edited contents, so entries a case added beforehand stay and no new one
    // appears.
    EXPECT_EQ(Held().offline.size(), k.offline.size());
    EXPECT_TRUE(printer.printed.empty());
}

// An offline entry already uploaded, dated on the fixed day.
KeyOfflineEntry Uploaded(const std::string& serial)
{
    return {serial, true, "20261212", ""};
}

// Worked examples: OfflineAmount leaves 200000 − 199990 = 10 hundredths, while the draft needs
// 10.20, i.e. 1020. SingleMaximum's 1000.01 line exceeds the key's 1000.00 single maximum.
INSTANTIATE_TEST_SUITE_P(
    Refusals, OfflineRefusalTest,
    ::testing::Values(
        RefusalCase{"Deadline", [](KeyFileContents& k) { k.approval[0].since = "20251201"; }, "10.00",
                    "system:超过离线开票期限，不能进行离线开票！"},
        RefusalCase{"NotUploadedTooLong",
                    [](KeyFileContents& k) { k.offline.push_back({"900000010000009", false, "20261101", "x"}); },
                    "10.00", "system:超过离线开票期限，不能进行离线开票！"},
        RefusalCase{"SingleMaximum", [](KeyFileContents&) {}, "1000.01", "system:离线开票失败：金额超限！"},
        RefusalCase{"OfflineAmount", [](KeyFileContents& k) { k.approval[0].offlineIssued = 199990; }, "10.00",
                    "system:离线开票失败：金额不足！"},
        RefusalCase{"Count",
                    [](KeyFileContents& k) {
                        // Three invoices already issued offline, equal to the approval count of 3,
                        // so a fourth is refused.
                        k.approval[0].offlineCount = 3;
                        k.offline = {Uploaded("1"), Uploaded("2"), Uploaded("3")};
                    },
                    "10.00", "system:离线开票失败：超出限开张数！"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the page's checks ---------------------------------------------------------------------

TEST_F(OfflineIssuingTest, TheTotalMayReachTheOfflineLimitAndTheMessagesNameTheLimits)
{
    // 99.80 + 0.20 = 100.00 equals the offline limit exactly and is allowed; each refused case
    // below uses 99.81, for a total of 100.01.
    EXPECT_EQ(Issue(Draft(kind::General, "99.80"), Limits("100.00", "1000.00")).result, IssueResult::Issued);

    const struct {
        std::string lx, single;
        std::string shown;
    } refused[] = {{"100.00", "1000.00", "warning:开票金额不能大于【限制开具金额:100.00】"},
                   {"2000.00", "100.00", "warning:开票金额大于【单张最大金额:100.00】不能开具"},
                   {"", "1000.00", "warning:开票金额不能大于【限制开具金额:】"}};
    // An empty limit refuses too, and its message shows the limit as blank.
    for (const auto& c : refused) {
        prompter.messages.clear();
        const IssueOutcome out = Issue(Draft(kind::General, "99.81"), Limits(c.lx, c.single));
        EXPECT_EQ(out.result, IssueResult::Invalid);
        // Page refusals focus the line amount field.
        EXPECT_EQ(out.focus, DraftField::LineAmount);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{c.shown});
    }
    // Only the first, allowed issue reached the key.
    EXPECT_EQ(Held().offline.size(), 1u);
}

TEST_F(OfflineIssuingTest, ConstructionChecksTheAmountBeforeTheDrawerAndNoStockIsAsked)
{
    // With amount 0 and the second line unchecked, the total is 0. The drawer is also cleared, yet
    // only the amount warning appears, so the amount is checked first.
    InvoiceDraft d = Draft(kind::Construction, "0");
    d.lines[1].checked = false;
    d.KPR.clear();
    d.YS_FP_DM = "999999999999";  // not in any stock: offline only the key knows
    const IssueOutcome out = Issue(d);
    EXPECT_EQ(out.result, IssueResult::Invalid);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:金额不能为0或者小于0，请重新输入"});
    // The joined number is still built from the draft's code, even though that code is in no
    // stock.
    EXPECT_EQ(out.joinedNumber, "99999999999900000003");
}

// ---- texts the key record could not carry ---------------------------------------------------

// The text fields of each kind's page as a draft names them, the caption the warning gives and
// the field it focuses.
struct TextField {
    // The field's name as SetPageField or SetLineField takes it.
    std::string name;
    std::string caption;
    DraftField field;
};

const std::string PayerIdCaption = "付款方身份证号/组织机构代码/纳税人识别号";

// The insurance kinds share one list, added inside the test from InsuranceTextFields.
const std::vector<std::pair<std::string, std::vector<TextField>>> TextFields{
    {kind::General,
     {{"FKF_MC", "付款方名称", DraftField::PayerName}, {"FKF_ZJHM", "付款方证件号码", DraftField::PayerId},
      {"XM", "项目", DraftField::LineItem}, {"BZ", "备注", DraftField::Remarks}, {"KPR", "开票人", DraftField::Drawer}}},
    {kind::Construction,
     {{"FKF_MC", "付款方名称", DraftField::PayerName}, {"FKF_ZJHM", PayerIdCaption, DraftField::PayerId},
      {"XM_MC", "工程项目名称", DraftField::ProjectName}, {"XM_BH", "工程项目编号", DraftField::ProjectNumber},
      {"JSXM", "结算项目", DraftField::LineItem}, {"WSZ_HM", "完税凭证号码", DraftField::LineCertificate},
      {"KPR", "开票人", DraftField::Drawer}}},
    {kind::RealEstate,
     {{"FKF_MC", "付款方名称", DraftField::PayerName}, {"FKF_ZJHM", PayerIdCaption, DraftField::PayerId},
      {"XM_MC", "不动产项目名称", DraftField::ProjectName}, {"XM_BH", "不动产项目编号", DraftField::ProjectNumber},
      {"BDCLPH", "销售不动产楼牌号", DraftField::Building}, {"KXXZ", "款项性质", DraftField::LineNature},
      {"BZ", "备注", DraftField::Remarks}, {"KPR", "开票人", DraftField::Drawer}}},
};

std::vector<TextField> InsuranceTextFields()
{
    return {{"FKF_MC", "付款方名称", DraftField::PayerName}, {"FKF_ZJHM", PayerIdCaption, DraftField::PayerId},
            {"CBXZ", "承保险种", DraftField::LineInsuranceType}, {"BDH", "保单（批）号", DraftField::LinePolicy},
            {"SM", "说明", DraftField::LineExplanation}, {"BZ", "备注", DraftField::Remarks},
            {"KPR", "开票人", DraftField::Drawer}, {"FHR_MC", "复核人", DraftField::Reviewer},
            {"YWY_MC", "业务员", DraftField::Salesman}, {"SKDWDZ", "收款单位地址", DraftField::PayeeAddress},
            {"GSWZ", "公司网址", DraftField::WebAddress}, {"KFDH", "客服电话", DraftField::ServicePhone}};
}

// The draft of the kind with one text set: a line field on the second line.
InvoiceDraft WithText(const std::string& kind, const std::string& name, const std::string& text, bool& onLine)
{
    // SetPageField returns false for a name that is not a page field; the text then goes on the
    // second line, and onLine tells the test to expect line index 1.
    InvoiceDraft d = Draft(kind);
    onLine = !SetPageField(d, name, text);
    if (onLine)
        EXPECT_TRUE(SetLineField(d.lines[1], name, text)) << name;
    return d;
}

TEST_F(OfflineIssuingTest, EveryTextFieldOfEveryKindRefusesTheRecordSeparatorsNamingTheFieldBeforeTheKey)
{
    // The key record's separators: fields, record end, main part, lines, line fields, CA part.
    const std::vector<std::string> separators{"~~", "@@", "%%", "$$", "##", "&&"};
    auto fields = TextFields;
    fields.push_back({kind::InsuranceTwoPart, InsuranceTextFields()});
    fields.push_back({kind::InsuranceOnePart, InsuranceTextFields()});
    for (const auto& [kind, kindFields] : fields) {
        for (const TextField& f : kindFields) {
            for (const std::string& separator : separators) {
                // The first character alone tests the trailing case, where it would merge with the
                // separator that follows the field.
                const std::string c(1, separator[0]);
                // Inside the text, and as its last character, where it runs into the separator after it.
                const std::pair<std::string, std::string> cases[] = {
                    {"甲" + separator + "乙", "[" + f.caption + "]不能含有“" + separator + "”，请重新输入！"},
                    {"3" + c, "[" + f.caption + "]不能以“" + c + "”结尾，请重新输入！"}};
                for (const auto& [text, shown] : cases) {
                    SCOPED_TRACE(kind + " " + f.name + " " + text);
                    bool onLine = false;
                    const InvoiceDraft d = WithText(kind, f.name, text, onLine);
                    // Cleared after the draft is built, so only this issue's messages are
                    // compared.
                    prompter.messages.clear();
                    const IssueOutcome out = Issue(d);
                    EXPECT_EQ(out.result, IssueResult::Invalid);
                    EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:" + shown});
                    EXPECT_EQ(out.focus, f.field);
                    // Page fields report line -1.
                    EXPECT_EQ(out.line, onLine ? 1 : -1);
                }
            }
        }
    }
    // Every one of these drafts stopped before the key: nothing is held and nothing is stored.
    EXPECT_TRUE(Held().offline.empty());
    EXPECT_EQ(Rows("网络发票开票记录主表"), 0u);
}

TEST_F(OfflineIssuingTest, TextsTheUploadCouldNotCarryAreRefusedNamingTheField)
{
    const struct {
        std::string payer;
        std::string shown;
    } cases[] = {{"O'Brien", "warning:[付款方名称]不能含有“'”，请重新输入！"},
                 {"付款方😀", "warning:[付款方名称]不能含有“😀”，请重新输入！"},
                 // The key's reader drops CR LF: the two "#" would meet.
                 {"甲#\r\n#乙", "warning:[付款方名称]不能含有“##”，请重新输入！"}};
    for (const auto& c : cases) {
        InvoiceDraft d = Draft(kind::General);
        d.FKF_MC = c.payer;
        prompter.messages.clear();
        const IssueOutcome out = Issue(d);
        EXPECT_EQ(out.result, IssueResult::Invalid) << c.payer;
        EXPECT_EQ(prompter.messages, std::vector<std::string>{c.shown});
    }
    // A text that did not come from the page (the key's advert) is stopped before the key too.
    EXPECT_EQ(transaction.Issue(Draft(kind::General), Limits(), "O'Brien广告").result, IssueResult::NotSent);
    EXPECT_NE(std::find(prompter.messages.begin(), prompter.messages.end(), "warning:发现非法字符：O'Brien广告"),
              prompter.messages.end());
    EXPECT_EQ(prompter.Last().rfind("line:★通用发票离线开票失败！  --", 0), 0u);
    EXPECT_TRUE(Held().offline.empty());
}

TEST_F(OfflineIssuingTest, ASeparatorCharacterThatBreaksNothingReachesTheUploadAsTyped)
{
    // A single "#" is not a separator ("##" is), so these texts pass unchanged.
    InvoiceDraft d = Draft(kind::RealEstate);
    d.BDCLPH = "3#楼";
    d.FKF_MC = "#1 付款方";
    ASSERT_EQ(Issue(d).result, IssueResult::Issued) << prompter.Last();
    UploadDataSets data;
    // AppendUploadRecord parses the held record into upload data sets; the real-estate lines are
    // read from details[2].
    AppendUploadRecord(data, Held().offline[0].record);
    EXPECT_EQ(data.main.Text(0, "FKF_MC"), "#1 付款方");
    const DataSet& lines = data.details[2];
    ASSERT_EQ(lines.RowCount(), 2u);
    EXPECT_EQ(lines.Text(0, "BDCLPH"), "3#楼");
    EXPECT_EQ(lines.Text(0, "JEXX"), "100.00");
}

// ---- shown, printed, reported ------------------------------------------------------------

TEST_F(OfflineIssuingTest, TheIssuedInvoiceIsShownThenPrintedThenReported)
{
    // The show callback runs after the key has numbered the invoice, but before printing and
    // before the success line.
    bool shown = false;
    const IssueOutcome out = transaction.Issue(Draft(kind::General), Limits(), "广告", [&](const IssueOutcome& issued) {
        shown = true;
        EXPECT_FALSE(issued.issued.JD_FP_HM.empty());
        EXPECT_TRUE(printer.printed.empty());
        EXPECT_EQ(prompter.Last().find("★开票成功！"), std::string::npos);
    });
    ASSERT_EQ(out.result, IssueResult::Issued);
    EXPECT_TRUE(shown);
    EXPECT_EQ(printer.printed.size(), 1u);
    EXPECT_EQ(prompter.Last().rfind("line:★开票成功！  --", 0), 0u);
}

// ---- a local store that fails after the key took the invoice -----------------------------

TEST_F(OfflineIssuingTest, AnInvoiceOnlyInTheKeyIsStoredFromTheKeyAtTheNextStart)
{
    // The trigger aborts every insert into the construction detail table, so the local store fails
    // after the key has already taken the record.
    db.store.Exec("CREATE TRIGGER refuse BEFORE INSERT ON 澜州省建筑安装业发票明细 BEGIN SELECT RAISE(ABORT, 'full'); END");
    const IssueOutcome out = Issue(Draft(kind::Construction));
    EXPECT_EQ(out.result, IssueResult::StoreFailed);
    EXPECT_EQ(prompter.Last(), "warning:开票失败！");
    // The main row is also absent, so the failed detail insert took the main row's insert with it.
    EXPECT_EQ(Rows("网络发票开票记录主表"), 0u);
    ASSERT_EQ(Held().offline.size(), 1u);

    // The same with a healthy database: the first issue is already stored and stays once.
    db.store.Exec("DROP TRIGGER refuse");
    ASSERT_EQ(Issue(Draft(kind::General)).result, IssueResult::Issued);
    // The repair stores only the construction invoice missing locally and returns 1, marking
    // login.OfflinePending; a second run finds nothing missing and returns 0.
    EXPECT_EQ(StoreOfflineInvoicesMissingLocally(key, login, db.store, log), 1);
    EXPECT_TRUE(login.OfflinePending);
    EXPECT_EQ(StoreOfflineInvoicesMissingLocally(key, login, db.store, log), 0);
    const KeyInvoiceRecord first = ReadKeyInvoiceRecord(Held().offline[0].record);
    const auto main = db.store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A", {{":A", first.KPJL_LSH()}});
    ASSERT_EQ(main.size(), 1u);
    EXPECT_EQ(main[0].Text("防伪码"), first.FWM);
    // The draft left FKF_BJ unset, and the row rebuilt from the key carries "0".
    EXPECT_EQ(main[0].Text("付款方标记"), "0");
    EXPECT_EQ(db.store.Query("SELECT 1 FROM 澜州省建筑安装业发票明细 WHERE 开票记录流水号=:A", {{":A", first.KPJL_LSH()}})
                  .size(),
              2u);
    // Two main rows: the repaired one and the general invoice, with no duplicate.
    EXPECT_EQ(Rows("网络发票开票记录主表"), 2u);
}

}  // namespace
}  // namespace kvnt::test
