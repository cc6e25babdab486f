// Voids and red-letter invoices through kvnt against the reference bureau: this month's invoice
// voided, an earlier month's red-lettered on the next NO., both sides agreeing, and a process
// killed between the bureau's answer and the local write brought in line by the next run.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>

namespace kvnt::test {
namespace {

// Taxpayer of the only user; Bureau registers it with the suite's certificates under serial
// "00000001".
constexpr const char* Single = "420100000000001";
// Exit status of a kvnt run that KVNT_FAULT stops at the named point.
constexpr int Killed = 75;

// The bureau on its own state, restarted with another today when the test moves its clock.
class Bureau {
public:
    Bureau(const std::string& state, const std::string& certificates) : state_(state), certificates_(certificates) {}
    // Ends any running bureau before starting the next on the same state; the desk is pointed at
    // each returned port again.
    int Start(const std::string& date)
    {
        process_.reset();
        process_ = std::make_unique<BureauProcess>(
            state_, std::vector<std::string>{"--seed", "demo", "--date", date, "--register-cert-file",
                                             std::string(Single) + ":00000001:" + certificates_ + "/valid.pem"});
        return process_->Port();
    }

private:
    std::string state_, certificates_;
    std::unique_ptr<BureauProcess> process_;
};

// A program folder worked on by kvnt.
struct Desk {
    Desk(const std::string& certificates)
    {
        // The draft has two lines, 12.5 + 7.5 = 20.00, which the red-letter invoice later shows as
        // -20.00 with a first line of -12.50.
        CreateDatabase(home.Dir(), AppConfig(home.Dir()), FixedClock(), RegisterKeyDevice);
        InstallCertificate(home, certificates);
        std::ofstream(home.File("draft.json"))
            << R"({"FPZL_DM":"0000011","FKF_MC":"澜州市付款单位","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
               R"("HY_DM":"7","HYMX_DM":"48","lines":[{"XM":"餐费","JEXX":12.5},{"XM":"酒水","JEXX":7.5}]})";
    }

    void PointAt(int port)
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        // Writes the bureau's port into the folder's database, so the next kvnt run talks to the
        // bureau that was just started.
        PointAtBureau(store, port);
    }

    // kvnt COMMAND ARGS as the single user; its exit status, its stdout parsed when it is JSON.
    int Run(const std::string& command, const std::string& args, const std::string& env = "")
    {
        // QT_QPA_PLATFORM is removed from kvnt's environment and the password comes through
        // KVNT_PASSWORD; each run overwrites out.json and err.txt.
        const int exit = RunCommand("env -u QT_QPA_PLATFORM KVNT_PASSWORD=123456 " + env + " " + KVNT_BINARY_DIR +
                                    "/src/kvnt " + command + " --user " + Single + " --yes --home " + home.Dir() +
                                    " " + args + " >" + home.File("out.json") + " 2>" + home.File("err.txt"));
        // With exceptions off, stdout that is not JSON (for instance an empty one after a refusal)
        // gives nlohmann's discarded value instead of throwing.
        out = nlohmann::json::parse(ReadFileBytes(home.File("out.json")), nullptr, false);
        return exit;
    }
    nlohmann::json Issue()
    {
        // The returned JSON carries KPJL_LSH and the JD and YS numbers that the later commands
        // name the invoice by.
        EXPECT_EQ(Run("issue", "--draft " + home.File("draft.json")), 0) << Messages();
        return out;
    }
    int Lookup(const nlohmann::json& invoice)
    {
        return Run("lookup", "--code " + invoice["JD_FP_DM"].get<std::string>() + " --number " +
                                 invoice["JD_FP_HM"].get<std::string>());
    }
    std::string Messages() const { return ReadFileBytes(home.File("err.txt")); }

    // 发票状态 of the stored invoice, "" when there is none.
    std::string Status(const std::string& kpjlLsh)
    {
        // The assertions read "1" as issued, "0" as voided, "2" as the red-lettered original and
        // "3" as the red-letter invoice.
        const auto rows = Rows("SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 开票记录流水号='" + kpjlLsh + "'");
        return rows.empty() ? std::string() : rows.front().Text("发票状态");
    }
    std::vector<StoreRow> Rows(const std::string& sql)
    {
        // Opens the database anew for each query.
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        return store.Query(sql);
    }

    TempHome home;
    nlohmann::json out;
};

std::string Lsh(const nlohmann::json& invoice)
{
    return invoice["KPJL_LSH"].get<std::string>();
}

class AftercareTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<TempHome>();
        // Certificates are made once for the suite; each test builds its own bureau state and
        // desk.
        certificates_ = MakeTestCertificates(root_->File("certs"), "35010012345678X", "00000001");
    }
    static void TearDownTestSuite() { root_.reset(); }

    static std::unique_ptr<TempHome> root_;
    static std::string certificates_;
};
std::unique_ptr<TempHome> AftercareTest::root_;
std::string AftercareTest::certificates_;

TEST_F(AftercareTest, ThisMonthsInvoiceIsVoidedAndAnEarlierOneRedLetteredOnTheNextNumber)
{
    TempHome state;
    Bureau bureau(state.File("bureau"), certificates_);
    Desk desk(certificates_);
    desk.PointAt(bureau.Start("2026-12-12"));
    // Both invoices come from the same draft, each for 20.00.
    const nlohmann::json voided = desk.Issue();
    const nlohmann::json target = desk.Issue();

    ASSERT_EQ(desk.Run("void", "--lsh " + Lsh(voided) + " --reason 开错金额"), 0) << desk.Messages();
    EXPECT_EQ(desk.out["FPZT"], "0");
    EXPECT_EQ(desk.out["ZF_YY"], "开错金额");
    EXPECT_EQ(desk.Status(Lsh(voided)), "0");
    ASSERT_EQ(desk.Lookup(voided), 0);
    EXPECT_EQ(desk.out["FPZT"], "0");
    EXPECT_EQ(desk.Run("void", "--lsh " + Lsh(voided) + " --reason again"), 1);
    EXPECT_NE(desk.Messages().find("该发票已经作废"), std::string::npos) << desk.Messages();
    EXPECT_EQ(desk.Run("red", "--lsh " + Lsh(target)), 1);  // this month's invoice is voided, not red-lettered
    EXPECT_NE(desk.Messages().find("非本月开具的发票才能做红字"), std::string::npos) << desk.Messages();

    // The same bureau state, with today now in the following month.
    const int port = bureau.Start("2027-01-05");
    desk.PointAt(port);
    KindLimitState before;
    // The kind's remaining limit before the red-letter invoice, to be compared with the limit
    // after it.
    BureauClient(port, certificates_, Single, "").session.LoadKindLimits(before, kind::General);
    EXPECT_EQ(desk.Run("void", "--lsh " + Lsh(target) + " --reason late"), 1);
    EXPECT_EQ(desk.Run("red", "--lsh " + Lsh(voided)), 1);
    EXPECT_NE(desk.Messages().find("该发票已经作废"), std::string::npos) << desk.Messages();

    const std::string pdf = desk.home.File("red.pdf");
    ASSERT_EQ(desk.Run("red", "--lsh " + Lsh(target) + " --pdf " + pdf), 0) << desk.Messages();
    const nlohmann::json red = desk.out;
    EXPECT_EQ(red["FPZT"], "3");
    EXPECT_EQ(red["JEXX"], "-20.00");
    EXPECT_EQ(red["YCW_FP_DM"].get<std::string>() + red["YCW_FP_HM"].get<std::string>(),
              target["YS_FP_DM"].get<std::string>() + target["YS_FP_HM"].get<std::string>());
    EXPECT_EQ(red["KP_RQ"], "2027-01-05");
    // The red-letter invoice takes the printed number right after the target's, e.g. 00000003
    // after 00000002, because nothing else was issued between them.
    EXPECT_EQ(red["YS_FP_HM"], NumberText(std::stoll(target["YS_FP_HM"].get<std::string>()) + 1));
    ASSERT_EQ(red["lines"].size(), 2u);
    EXPECT_EQ(red["lines"][0]["JEXX"], "-12.50");
    // The code printed in the PDF equals the invoice's FWM in GBK.
    EXPECT_EQ(CodeInPdf(desk.home, pdf), Utf8ToGbk(red["FWM"].get<std::string>()));

    EXPECT_EQ(desk.Status(Lsh(target)), "2");
    EXPECT_EQ(desk.Status(Lsh(red)), "3");
    // The bureau took the red-letter invoice's NO. from the stock and left the limit as it was.
    BureauClient after(port, certificates_, Single, "");
    EXPECT_FALSE(after.session.NumberInStock(kind::General, red["YS_FP_DM"], red["YS_FP_HM"]));
    EXPECT_EQ(after.session.FirstNumber(kind::General, after.prompter),
              red["YS_FP_DM"].get<std::string>() + NumberText(std::stoll(red["YS_FP_HM"].get<std::string>()) + 1));
    KindLimitState limits;
    after.session.LoadKindLimits(limits, kind::General);
    EXPECT_EQ(limits.remaining, before.remaining);
    ASSERT_EQ(desk.Lookup(target), 0);
    EXPECT_EQ(desk.out["FPZT"], "2");
    ASSERT_EQ(desk.Lookup(red), 0);
    EXPECT_EQ(desk.out["FPZT"], "3");
    // A second red-letter request for the same original is refused.
    EXPECT_EQ(desk.Run("red", "--lsh " + Lsh(target)), 1);
    EXPECT_NE(desk.Messages().find("该发票已经红字处理"), std::string::npos) << desk.Messages();
}

TEST_F(AftercareTest, KilledBetweenTheBureausAnswerAndTheLocalWriteTheNextRunBringsItInLine)
{
    // Each fault point runs with a fresh bureau and desk, so the two runs share no state.
    for (const char* fault : {"reply-unjournalled", "reply-uncommitted"}) {
        SCOPED_TRACE(fault);
        TempHome state;
        Bureau bureau(state.File("bureau"), certificates_);
        Desk desk(certificates_);
        desk.PointAt(bureau.Start("2026-12-12"));
        const nlohmann::json voided = desk.Issue();
        const nlohmann::json target = desk.Issue();

        EXPECT_EQ(desk.Run("void", "--lsh " + Lsh(voided) + " --reason 重开", std::string("KVNT_FAULT=") + fault),
                  Killed);
        EXPECT_EQ(desk.Status(Lsh(voided)), "1");
        // Any next kvnt run, here a lookup of the other invoice, writes the void that the bureau
        // had already taken.
        ASSERT_EQ(desk.Lookup(target), 0) << desk.Messages();  // any next run
        EXPECT_EQ(desk.Status(Lsh(voided)), "0");
        EXPECT_EQ(desk.Rows("SELECT 作废原因 FROM 网络发票开票记录主表 WHERE 发票状态='0'").front().Text("作废原因"),
                  "重开");

        desk.PointAt(bureau.Start("2027-01-05"));
        // The killed red-letter run leaves the original at "1" and writes no status "3" row.
        EXPECT_EQ(desk.Run("red", "--lsh " + Lsh(target), std::string("KVNT_FAULT=") + fault), Killed);
        EXPECT_EQ(desk.Status(Lsh(target)), "1");
        EXPECT_TRUE(desk.Rows("SELECT 1 FROM 网络发票开票记录主表 WHERE 发票状态='3'").empty());
        // The next run marks the original "2" and writes exactly one red-letter row for -20.00
        // that names the original's printed number.
        ASSERT_EQ(desk.Lookup(voided), 0) << desk.Messages();
        EXPECT_EQ(desk.Status(Lsh(target)), "2");
        const auto red = desk.Rows("SELECT 金额小写, 原错误发票号码 FROM 网络发票开票记录主表 WHERE 发票状态='3'");
        ASSERT_EQ(red.size(), 1u);
        EXPECT_EQ(red.front().Number("金额小写"), -20.0);
        EXPECT_EQ(red.front().Text("原错误发票号码"), target["YS_FP_HM"].get<std::string>());
        // After the catch-up run, no receipt-log row is left in state 0, 2 or 3.
        EXPECT_TRUE(desk.Rows("SELECT 1 FROM 开票回执日志 WHERE 状态 IN (0, 2, 3)").empty());
    }
}

} // namespace
} // namespace kvnt::test
