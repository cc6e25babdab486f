// The verification window's core against a small peer that plays the bureau's vfpinfo: which
// scans reach the bureau at all, what the preview shows, and the machine comparison.
#include "aftercare/ScanVerification.h"
#include "aftercare/ScannedCode.h"

#include "LocalDesk.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"
#include "taxkey/CodeScrambler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>

namespace kvnt {
namespace {

using test::LocalHttpServer;

// Tests the scan verification core against a local HTTP peer. The handler set up in SetUp records
// the kind, machine code, machine number and date parameters of each POST, and answers with
// whatever `reply` holds, so each test sets `reply` before calling Verify. The cases cover scans
// turned away before any request, the printed long code and the ten-field form reaching the peer,
// altered codes, an answer that is no packet, and offline reading. Results are read from the
// prompter's messages, the Asked() list and the returned VerificationView. Fake is the exact
// prompter line expected whenever a scan ends as a suspected fake.
constexpr const char* Fake = "line:■此张发票很可能是假发票，请进一步核实。";

// The anti-counterfeit code of an invoice as printed: payer, payee and amount, then the 80
// digits (printed code, number, machine code, number, query code body, office, date, "00") and
// the kind number; printed reversed, so the kind number comes first.
std::string PrintedLongCode(const std::string& amount, const std::string& machineNumber, const std::string& kindNumber)
{
    // Each part is built in the order the comment above gives, so with an 8-digit machine number
    // the parts sum to 12+8+12+8+19+11+8+2 = 80 digits.
    const std::string digits = std::string("144011900111") + "00001234" + "120260000101" + machineNumber +
                               "0261212000000000077" + "24201020000" + "20261212" + "00";
    std::string code = antiCounterfeitCode("澜州市付款单位", "澜州市示范餐饮有限公司", amount, digits, "0000011");
    // The first two characters of the generated code are overwritten with the kind number
    // reversed, so "07" puts "70" at the front; kindNumber is assumed to be two characters.
    code.replace(0, 2, std::string(kindNumber.rbegin(), kindNumber.rend()));
    return code;
}

// Builds the bureau's stored copy of the invoice that PrintedLongCode describes, with the same
// printed code and number, machine code and number 00000007, and JEXX 10030 matching the "100.30"
// amount. The code to store is passed in, so a test can make the bureau's code equal to the scan
// or differ from it.
InvoiceRecord Record(const std::string& fwm)
{
    InvoiceRecord r;
    r.KPJL_LSH = "202612120000001";
    r.FPZL_DM = "0000011";
    r.YS_FP_DM = "144011900111";
    r.YS_FP_HM = "00001234";
    r.JD_FP_DM = "120260000101";
    r.JD_FP_HM = "00000007";
    r.JEXX = 10030;
    r.FWM = fwm;
    r.CXM = "20261212000000000077";
    r.FPZT = "1";
    r.NSRLSH = "420100000000001";
    r.NSR_MC = "澜州市示范餐饮有限公司";
    r.FKF_MC = "澜州市付款单位";
    r.FKF_ZJHM = "420100199001011234";
    r.KP_RQ = "2026-12-12";
    r.JEDX = "壹佰元叁角整";
    return r;
}

// Builds the peer's answer as a two-table packet of kind 0000011. With a record it holds one main
// row and one detail line for the same amount; with nullopt both tables are empty, which the tests
// use for "the bureau found nothing".
std::string Packet(const std::optional<InvoiceRecord>& record)
{
    const InvoiceKind& kind = *FindKind("0000011");
    DataSet main, detail;
    main.Define(MainDataSetColumns());
    detail.Define(DetailDataSetColumns(kind));
    if (record) {
        AppendRecord(main, *record);
        InvoiceDetailLine line;
        line.KPJLMX_LSH = "202612120000001";
        line.KPJL_LSH = record->KPJL_LSH;
        line.XM_MC = "饮食业-餐费";
        line.JEXX = record->JEXX;
        AppendLine(detail, kind, line);
    }
    // A separate prompter keeps messages from writing the packet out of the fixture's prompter,
    // whose messages the tests compare exactly.
    test::RecordingPrompter prompter;
    return WriteTwoTablePacket(main, detail, MainPacketTable, std::string(kind.packetDetailTable), "query", "query",
                               std::nullopt, prompter);
}

class ScanVerificationTest : public ::testing::Test, protected test::LocalDesk {
protected:
    void SetUp() override
    {
        // The handler runs on the server's thread, so it takes the mutex before appending to asked
        // and reading reply; Asked() takes the same lock.
        peer.server.Post("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            asked.push_back(req.get_param_value("FPZLDM") + " " + req.get_param_value("DZFPDM") + " " +
                            req.get_param_value("DZFPHM") + " " + req.get_param_value("KPRQ"));
            res.set_content(reply, "text/xml");
        });
        peer.Start();
        // The login points the verification at the peer, and ProgramDir at the desk's home
        // directory.
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.UrlUserType = "4";
        login.NSRLSH = "swry01";
        login.Password = "123456";
        login.ProgramDir = home.Dir();
    }

    // A fresh ScanVerification is built over the desk's ports on every call, so no state carries
    // over between verifications within one test.
    VerificationView Verify(const std::string& bytes, bool offline = false)
    {
        return ScanVerification(Ports()).Verify(bytes, offline);
    }

    std::vector<std::string> Asked()
    {
        std::lock_guard lock(mutex);
        return asked;
    }

    LocalHttpServer peer;
    std::mutex mutex;
    std::vector<std::string> asked;
    std::string reply;
};

// Covers seven scans: nine fields, eleven fields, kind 0003011 in the short form, and a long form
// with kind number "09" each end in Fake; more than MaxScanBytes, a control byte, and bytes that
// are not GBK each end in the unrecognisable-scan line.
TEST_F(ScanVerificationTest, ScansThatCannotNameAnInvoiceNeverReachTheBureau)
{
    const std::string tenFields = "120260000101|00000007|144011900111|00001234|12345|0000011|0|0|2026-12-12|4201";
    const struct {
        const char* what;
        std::string scan;
        const char* line;
    } cases[] = {
        {"nine fields", "120260000101|00000007|144011900111|00001234|12345|0000011|0|0|2026-12-12", Fake},
        {"eleven fields", tenFields + "|x", Fake},
        {"insurance in the short form", "120260000101|00000007|144011900111|00001234|12345|0003011|0|0|2026-12-12|4201",
         Fake},
        {"long form of no kind", PrintedLongCode("100.30", "00000007", "09"), Fake},
        {"overlong", std::string(MaxScanBytes + 1, '7'), "line:■扫描的内容无法识别（过长或含有无效字符），请重新扫描。"},
        {"binary", tenFields.substr(0, 20) + '\x01' + tenFields.substr(20),
         "line:■扫描的内容无法识别（过长或含有无效字符），请重新扫描。"},
        {"no GBK", "\xFF\xFF\xFF", "line:■扫描的内容无法识别（过长或含有无效字符），请重新扫描。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompter.messages.clear();
        const VerificationView view = Verify(c.scan);
        EXPECT_FALSE(view.preview);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{c.line});
    }
    // Checked once after all seven cases, so none of them sent a request.
    EXPECT_TRUE(Asked().empty());
}

// The stored copy is voided (FPZT "0"), yet the preview shows it, the codes match, and no Fake
// line appears. The scan is sent as GBK with a trailing CRLF, which must be accepted.
TEST_F(ScanVerificationTest, PrintedCodeOfAnIssuedInvoiceShowsTheBureausCopyWithItsStatus)
{
    const std::string code = PrintedLongCode("100.30", "00000007", "01");
    InvoiceRecord voided = Record(code);
    voided.FPZT = "0";
    reply = Packet(voided);
    const VerificationView view = Verify(Utf8ToGbk(code) + "\r\n");
    ASSERT_TRUE(view.preview) << prompter.Last();
    // For the long form the date reaches the peer without dashes (20261212); the short form in the
    // field-by-field test passes 2026-12-12 as scanned.
    EXPECT_EQ(Asked(), std::vector<std::string>{"0000011 120260000101 00000007 20261212"});
    EXPECT_EQ(std::string(view.layout->name), "TFormTYFPrint");
    EXPECT_EQ(view.codeText, code);
    EXPECT_EQ(view.record.main.at("FPZT"), "0");
    // NOM is the printed code followed by the printed number.
    EXPECT_EQ(view.record.main.at("NOM"), "14401190011100001234");
    EXPECT_EQ(view.comparison, "比对结果：一致");
    EXPECT_EQ(std::count(prompter.messages.begin(), prompter.messages.end(), Fake), 0);
}

TEST_F(ScanVerificationTest, AnyChangedCharacterEndsInTheFakeInvoiceLine)
{
    const std::string code = PrintedLongCode("100.30", "00000007", "01");
    reply = Packet(Record(code));
    // Every position of the code changed in turn: either the bureau finds nothing under the
    // changed numbers, or it finds the invoice and its code is not the scanned one.
    for (std::size_t at = 0; at < code.size(); at += 7) {
        // Positions 0, 7, 14 and so on are each replaced by 'A', or by 'B' where the character was
        // already 'A'.
        std::string changed = code;
        changed[at] = changed[at] == 'A' ? 'B' : 'A';
        if (changed == code)
            continue;
        SCOPED_TRACE(at);
        prompter.messages.clear();
        reply = Packet(std::nullopt);
        // The bureau returns the invoice with the original code only when the changed scan still
        // reads as a long form with machine number 00000007; otherwise it returns an empty packet.
        if (const auto read = ReadScannedLongForm(changed); read && read->JD_FP_HM == "00000007")
            reply = Packet(Record(code));
        const VerificationView view = Verify(changed);
        EXPECT_NE(std::find(prompter.messages.begin(), prompter.messages.end(), Fake), prompter.messages.end());
        // When the invoice is found, the comparison must name the anti-counterfeit code as the
        // field that differs.
        if (view.preview) {
            EXPECT_NE(view.comparison.find("防伪码"), std::string::npos) << view.comparison;
        }
    }
}

TEST_F(ScanVerificationTest, VerificationFormIsComparedFieldByField)
{
    const InvoiceRecord record = Record("12345678901234567890");
    reply = Packet(record);
    // The scan differs from the record only in the printed number (00001235 against 00001234), so
    // the comparison names the NO. code.
    const std::string scan = "120260000101|00000007|144011900111|00001235|12345678901234567890|0000011|"
                             "00420100199001011234|00000000000000100.30|2026-12-12|420100000000001";
    const VerificationView view = Verify(scan);
    ASSERT_TRUE(view.preview);
    EXPECT_EQ(Asked(), std::vector<std::string>{"0000011 120260000101 00000007 2026-12-12"});
    EXPECT_EQ(view.comparison, "比对结果：NO.码与服务器记录不一致");
    // The code drawn is the verification form composed from the bureau's record.
    EXPECT_EQ(view.codeText, "120260000101|00000007|144011900111|00001234|12345678901234567890|0000011|"
                             "00420100199001011234|00000000000000100.30|2026-12-12|420100000000001");

    prompter.messages.clear();
    // The second scan differs only in amount (100.31 against 100.30), so the comparison names the
    // amount.
    const VerificationView amount = Verify("120260000101|00000007|144011900111|00001234|12345678901234567890|0000011|"
                                           "00420100199001011234|00000000000000100.31|2026-12-12|420100000000001");
    EXPECT_EQ(amount.comparison, "比对结果：金额与服务器记录不一致");
}

TEST_F(ScanVerificationTest, BureauWithoutAnswerGivesItsLineThenTheFakeInvoiceLine)
{
    // A reply that is no packet: its text is shown followed by " --" and a time, then Fake
    // follows.
    reply = Utf8ToGbk("■服务器正在维护");
    const VerificationView view =
        Verify("120260000101|00000007|144011900111|00001234|12345|0000011|0|0|2026-12-12|4201");
    EXPECT_FALSE(view.preview);
    EXPECT_EQ(prompter.messages,
              (std::vector<std::string>{"line:■服务器正在维护  --2026-12-12 10:30:00", Fake}));
}

TEST_F(ScanVerificationTest, OfflineScanShowsWhatTheCodeHoldsWithoutAskingTheBureau)
{
    // Kind number "07" with a negative amount read offline; the expected row shows the amount and
    // its words both carry the sign.
    const std::string code = PrintedLongCode("-100.30", "00000007", "07");
    const VerificationView view = Verify(code, true);
    ASSERT_TRUE(view.preview);
    EXPECT_TRUE(Asked().empty());
    EXPECT_EQ(std::string(view.layout->name), "TFormPerfectBxyPrint");
    const LayoutRecord::Row expected{{"FKF_MC", "澜州市付款单位"},  {"NSR_MC", "澜州市示范餐饮有限公司"},
                                     {"JEXX", "-100.30"},           {"JEDX", "负壹佰元叁角整"},
                                     {"YS_FP_DM", "144011900111"},  {"YS_FP_HM", "00001234"},
                                     {"JD_FP_DM", "120260000101"},  {"JD_FP_HM", "00000007"},
                                     {"CXM", "20261212000000000077"}, {"SWJG_DM", "24201020000"},
                                     {"KP_RQ", "2026-12-12"},       {"FWM", code}};
    EXPECT_EQ(view.record.main, expected);
    EXPECT_EQ(view.comparison, "");

    prompter.messages.clear();
    // Kind number "04" is refused offline with its own line and no preview.
    EXPECT_FALSE(Verify(PrintedLongCode("1.00", "00000007", "04"), true).preview);
    EXPECT_EQ(prompter.Last(), "line:■此张发票是网络代开发票，不支持离线扫码！");
}

} // namespace
} // namespace kvnt
