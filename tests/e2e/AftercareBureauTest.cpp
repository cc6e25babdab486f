// The bureau's after-care commands against real issued invoices: voiding and its refusals, the
// signature of an invoice for a tax officer, the verification query, and the printed code that
// the scanner verification reads back.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "LocalDesk.h"
#include "TestSupport.h"

#include "aftercare/BureauCall.h"
#include "aftercare/ScannedCode.h"
#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/IssuingTransaction.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvnt::test {
namespace {

// Taxpayer number of the user who issues every invoice in these tests; Start registers it with the
// single certificate set under serial "00000001", the serial that set was made with.
constexpr const char* Single = "420100000000001";
// A second taxpayer with its own certificate set, used to show that one taxpayer's requests do not
// reach another's invoices.
constexpr const char* Group = "420100000000002";

struct Client : BureauClient {
    using BureauClient::BureauClient;

    // Built anew for each call from the members inherited from BureauClient, listed in the member
    // order of AftercarePorts.
    AftercarePorts Ports() { return {login, config, store, prompter, clock, log, client, ca}; }

    // One command as the client sends it; the reply as text.
    std::string Send(const std::string& command, BureauCall::Shape shape, const BureauCall::Params& params)
    {
        const BureauCall call(Ports(), command, shape);
        // Send returns the reply undecoded; callers convert it from GBK where they compare it with
        // UTF-8 text.
        const BureauCall::Result result = call.Get(call.Url(params));
        return result.raw;
    }

    std::string Void(const InvoiceRecord& r, const std::string& reason)
    {
        // The invoice is named by its kind and its JD_FP_DM/JD_FP_HM numbers; the GBK reply is
        // turned into UTF-8 so the tests can match it against literals: "●…" when the void is
        // taken, "■" and a message when it is refused.
        return GbkToUtf8(Send("updatefpzfinfo", BureauCall::Shape::Full,
                              {{"FPZL_DM", r.FPZL_DM}, {"DZFP_DM", r.JD_FP_DM}, {"DZFP_HM", r.JD_FP_HM},
                               {"ZFYY", reason}}));
    }
};

// A tax officer's plain requests.
struct Officer : LocalDesk {
    explicit Officer(int port)
    {
        login.ServerUrl = "http://127.0.0.1:" + std::to_string(port) + "/kvnt/KVNTConsole";
        login.UrlUserType = "4";
        login.NSRLSH = "swry01";
        login.Password = "123456";
        login.ProgramDir = home.Dir();
    }
    std::string Send(const std::string& command, const BureauCall::Params& params)
    {
        const BureauCall call(Ports(), command, BureauCall::Shape::Plain);
        // The parameters travel only in the URL; the body posted is empty.
        return call.Post(call.Url(params), "").raw;
    }
};

DataSet MainOf(const std::string& packet)
{
    DataSet main, detail;
    // A reply that is no two-table packet fails the running test but still returns, so the
    // caller's row-count check reports it as well.
    EXPECT_TRUE(ReadTwoTablePacket(packet, main, detail)) << packet;
    return main;
}

class AftercareBureauTest : public ::testing::Test {
protected:
    // One bureau serves the whole suite, so an invoice issued by one test stays in the bureau's
    // state for the tests after it.
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<TempHome>();
        singleCerts_ = MakeTestCertificates(home_->File("single"), "35010012345678X", "00000001");
        groupCerts_ = MakeTestCertificates(home_->File("group"), "420102757000002", "00000002");
        // Today in December lets the voiding test move to January and find its earlier invoice
        // outside its month.
        Start("2026-12-12");
    }
    static void TearDownTestSuite()
    {
        // The bureau goes first, while the folder that holds its state still exists.
        bureau_.reset();
        home_.reset();
    }
    // The bureau on its state with another today.
    static void Start(const std::string& date)
    {
        // The running bureau is ended before the next one starts, so only one process ever works
        // on the shared state folder.
        bureau_.reset();
        bureau_ = std::make_unique<BureauProcess>(
            home_->File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", date, "--register-cert-file",
                                     std::string(Single) + ":00000001:" + singleCerts_ + "/valid.pem",
                                     "--register-cert-file", std::string(Group) + ":00000002:" + groupCerts_ +
                                                                 "/valid.pem"});
    }

    // Static so that the static SetUpTestSuite and TearDownTestSuite can reach them.
    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BureauProcess> bureau_;
    static std::string singleCerts_, groupCerts_;
};
std::unique_ptr<TempHome> AftercareBureauTest::home_;
std::unique_ptr<BureauProcess> AftercareBureauTest::bureau_;
std::string AftercareBureauTest::singleCerts_, AftercareBureauTest::groupCerts_;

TEST_F(AftercareBureauTest, AnInvoiceIsVoidedOnceAndOnlyInItsMonth)
{
    InvoiceRecord thisMonth, earlier;
    {
        Client c(bureau_->Port(), singleCerts_, Single, "");
        earlier = c.IssueGeneral("10.00");
        thisMonth = c.IssueGeneral("20.00");
        const std::string reason = "开错金额 & 重开";
        // rfind with position 0 only matches at the start, so this checks that the reply begins
        // with "●".
        EXPECT_EQ(c.Void(thisMonth, reason).rfind("●", 0), 0u);
        DataSet main;
        ASSERT_TRUE(c.Fetch(kind::General, thisMonth.JD_FP_DM, thisMonth.JD_FP_HM, "1", main));
        ASSERT_EQ(main.RowCount(), 1u);
        EXPECT_EQ(main.Text(0, "FPZT"), "0");
        EXPECT_EQ(main.Text(0, "ZF_YY"), reason);
        EXPECT_EQ(c.Void(thisMonth, "again"), "■该发票已经作废！");
        // 201 characters is one more than the 200 that the refusal names.
        EXPECT_EQ(c.Void(thisMonth, std::string(201, 'x')), "■作废原因不能超过200个字！");
    }
    {
        // Another user of another taxpayer finds nothing to void.
        Client other(bureau_->Port(), groupCerts_, Group, "00000002");
        // earlier belongs to Single, so Group's client is told the invoice is not found.
        EXPECT_EQ(other.Void(earlier, ""), "■没有找到该发票，不能作废！");
    }
    // Same state, with today now in January: the December invoice can no longer be voided and
    // stays at status "1".
    Start("2027-01-05");
    Client c(bureau_->Port(), singleCerts_, Single, "");
    EXPECT_EQ(c.Void(earlier, ""), "■只有本月的发票才能作废！");
    DataSet main;
    ASSERT_TRUE(c.Fetch(kind::General, earlier.JD_FP_DM, earlier.JD_FP_HM, "1", main));
    EXPECT_EQ(main.Text(0, "FPZT"), "1");
}

TEST_F(AftercareBureauTest, OfficerGetsTheSignedTextAndVerifiesByMachineNumbersAndDate)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    const InvoiceRecord r = c.IssueGeneral("33.30");
    Officer officer(bureau_->Port());

    DataSet sign;
    // getsign answers with one row when the invoice is named by its printed YS numbers; named by
    // its JD numbers, the reply instead starts with "▲".
    ASSERT_TRUE(ReadOneTablePacket(officer.Send("getsign", {{"FPZL_DM", r.FPZL_DM}, {"DZFP_DM", r.YS_FP_DM},
                                                            {"DZFP_HM", r.YS_FP_HM}, {"CXBJ", "0"}}),
                                   sign));
    ASSERT_EQ(sign.RowCount(), 1u);
    // The text the client signed: printed NO., payer id, taxpayer, amount, date, drawer, office.
    EXPECT_EQ(sign.Text(0, "CA_YZ"), r.YS_FP_DM + "|" + r.YS_FP_HM + "|420100199001011234|" + Single +
                                         "|33.30|" + c.login.ServerDate + "|王五|" + r.SWJG_DM + "|");
    EXPECT_FALSE(sign.Text(0, "CA_YQ").empty());
    EXPECT_EQ(GbkToUtf8(officer.Send("getsign", {{"FPZL_DM", r.FPZL_DM}, {"DZFP_DM", r.JD_FP_DM},
                                                 {"DZFP_HM", r.JD_FP_HM}, {"CXBJ", "0"}}))
                  .rfind("▲", 0),
              0u);

    // "YYYY-MM-DD" becomes "YYYYMMDD", e.g. "2026-12-12" gives "20261212"; vfpinfo must find the
    // same invoice under either form.
    const std::string date = r.KP_RQ.substr(0, 4) + r.KP_RQ.substr(5, 2) + r.KP_RQ.substr(8, 2);
    for (const std::string& asked : {r.KP_RQ, date}) {
        const DataSet found = MainOf(officer.Send("vfpinfo", {{"FPZLDM", r.FPZL_DM}, {"DZFPDM", r.JD_FP_DM},
                                                              {"DZFPHM", r.JD_FP_HM}, {"KPRQ", asked}}));
        ASSERT_EQ(found.RowCount(), 1u) << asked;
        EXPECT_EQ(found.Text(0, "KPJL_LSH"), r.KPJL_LSH);
    }
    // The bureau never runs on this date, so the query is given a date that differs from the issue
    // date, and it finds nothing.
    EXPECT_EQ(MainOf(officer.Send("vfpinfo", {{"FPZLDM", r.FPZL_DM}, {"DZFPDM", r.JD_FP_DM},
                                               {"DZFPHM", r.JD_FP_HM}, {"KPRQ", "2026-12-11"}}))
                  .RowCount(),
              0u);

    // A taxpayer sees the signatures of his own invoices only.
    Client other(bureau_->Port(), groupCerts_, Group, "00000002");
    // The other taxpayer is refused even with CXBJ "1".
    EXPECT_EQ(GbkToUtf8(other.Send("getsign", BureauCall::Shape::Plain,
                                   {{"FPZL_DM", r.FPZL_DM}, {"DZFP_DM", r.JD_FP_DM}, {"DZFP_HM", r.JD_FP_HM},
                                    {"CXBJ", "1"}}))
                  .rfind("▲", 0),
              0u);
}

TEST_F(AftercareBureauTest, PrintedCodeOfAnIssuedInvoiceReadsBackToItsNumbers)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    const InvoiceRecord r = c.IssueGeneral("1234.56");
    // 180 characters is the long form that ReadScannedLongForm reads back.
    ASSERT_EQ(r.FWM.size(), 180u);
    const auto code = ReadScannedLongForm(r.FWM);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->FPZL_DM, r.FPZL_DM);
    EXPECT_EQ(code->JD_FP_DM + code->JD_FP_HM, r.JD_FP_DM + r.JD_FP_HM);
    EXPECT_EQ(code->YS_FP_DM + code->YS_FP_HM, r.YS_FP_DM + r.YS_FP_HM);
    EXPECT_EQ(code->CXM, r.CXM);
    EXPECT_EQ(code->KP_RQ, r.KP_RQ);
    EXPECT_EQ(code->SWJG_DM, r.SWJG_DM);
    // 1234.56 yuan reads back as 123456 fen.
    EXPECT_EQ(ParseFen(code->JEXX), 123456);  // the code carries it zero-padded to 13 characters
    EXPECT_EQ(code->FKF_MC, "澜州市付款单位");
}

} // namespace
} // namespace kvnt::test
