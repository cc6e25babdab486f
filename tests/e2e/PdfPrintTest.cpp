// The command line prints issued invoices into PDFs: the 2-D code read back from the PDF is the
// stored anti-counterfeit code, and printing a stored invoice again needs no login.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/TextCodec.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace kvnt::test {
namespace {

// The user the bureau registers the certificate for and the command line issues and logs in as.
constexpr const char* User = "420100000000001";
constexpr const char* Payer = "澜州市付款单位";
const std::string Kvnt = std::string(KVNT_BINARY_DIR) + "/src/kvnt";

class PdfPrintTest : public ::testing::Test {
protected:
    // Runs once for all tests: certificates, a bureau seeded with the demo data on 2026-12-12 and
    // the valid certificate registered for this user, then a local database pointed at the
    // bureau's port with the certificate installed, and a one-line draft. The issue's exit status
    // is kept in issued_ instead of asserted, so each test reports it together with the captured
    // stderr.
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<TempHome>();
        const std::string certs = MakeTestCertificates(root_->File("certs"), "35010012345678X", "00000001");
        bureau_ = std::make_unique<BureauProcess>(
            root_->File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12",
                                                            "--register-cert-file",
                                                            std::string(User) + ":00000001:" + certs + "/valid.pem"});
        home_ = std::make_unique<TempHome>();
        CreateDatabase(home_->Dir(), AppConfig(home_->Dir()), FixedClock(), RegisterKeyDevice);
        LocalStore store;
        store.Open(home_->File(LocalStore::FileName));
        PointAtBureau(store, bureau_->Port());
        InstallCertificate(*home_, certs);
        // The payer name is written into the draft so the reprinted PDF's text can be searched for
        // it.
        std::ofstream(home_->File("draft.json"))
            << R"({"FPZL_DM":"0002011","FKF_MC":")" << Payer
            << R"(","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
               R"("XM_MC":"安澜花园","XM_BH":"XM001","FKF_BJ":"1","lines":[{"JSXM":"进度款","WSZ_HM":"W1","JEXX":12.5}]})";
        // No QT_QPA_PLATFORM: the command line chooses offscreen by itself.
        issued_ = RunCommand("env -u QT_QPA_PLATFORM KVNT_PASSWORD=123456 " + Kvnt + " issue --user " + User +
                             " --yes --home " + home_->Dir() + " --draft " + home_->File("draft.json") + " --pdf " +
                             home_->File("issued.pdf") + " >/dev/null 2>" + home_->File("issue.err"));
    }
    // The bureau stops before root_ is removed, since its state folder lives inside root_.
    static void TearDownTestSuite()
    {
        bureau_.reset();
        home_.reset();
        root_.reset();
    }

    // Reopens the database on each call and throws unless exactly one invoice is stored, the one
    // the suite issued.
    StoreRow Stored() const
    {
        LocalStore store;
        store.Open(home_->File(LocalStore::FileName));
        const auto rows = store.Query("SELECT 开票记录流水号, 防伪码 FROM 网络发票开票记录主表");
        if (rows.size() != 1)
            throw std::runtime_error("expected one stored invoice");
        return rows.front();
    }

    static std::unique_ptr<TempHome> root_, home_;
    static std::unique_ptr<BureauProcess> bureau_;
    static int issued_;
};
std::unique_ptr<TempHome> PdfPrintTest::root_, PdfPrintTest::home_;
std::unique_ptr<BureauProcess> PdfPrintTest::bureau_;
// Stays -1 when set-up fails before the issue runs, so both tests fail instead of passing.
int PdfPrintTest::issued_ = -1;

TEST_F(PdfPrintTest, IssuedPdfCarriesTheStoredAntiCounterfeitCode)
{
    ASSERT_EQ(issued_, 0) << ReadFileBytes(home_->File("issue.err"));
    const std::string fwm = Stored().Text("防伪码");
    ASSERT_FALSE(fwm.empty());
    // The stored code is UTF-8 while the code read from the PDF is compared in GBK.
    EXPECT_EQ(CodeInPdf(*home_, home_->File("issued.pdf")), Utf8ToGbk(fwm));
}

TEST_F(PdfPrintTest, PrintingAgainNeedsNoLoginAndShowsThePayer)
{
    ASSERT_EQ(issued_, 0) << ReadFileBytes(home_->File("issue.err"));
    const std::string pdf = home_->File("again.pdf");
    // KVNT_PASSWORD is removed, so a print that needed a login could not get one.
    const std::string print = "env -u KVNT_PASSWORD " + Kvnt + " print --home " + home_->Dir() + " --pdf ";
    ASSERT_EQ(RunCommand(print + pdf + " --lsh " + Stored().Text("开票记录流水号") + " 2>/dev/null"), 0);
    ASSERT_EQ(RunCommand("pdftotext " + pdf + " " + home_->File("again.txt")), 0);
    EXPECT_NE(ReadFileBytes(home_->File("again.txt")).find(Payer), std::string::npos);

    const std::string missing = home_->File("missing.pdf");
    // An unknown record number must fail and leave no PDF behind.
    EXPECT_NE(RunCommand(print + missing + " --lsh 99999999999999999999 2>/dev/null"), 0);
    EXPECT_FALSE(std::filesystem::exists(missing));
}

} // namespace
} // namespace kvnt::test
