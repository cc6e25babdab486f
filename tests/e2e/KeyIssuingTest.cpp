// kvnt issue and kvnt red for the demo key user: the invoice is recorded in the inserted key,
// without the key nothing is issued, and a run killed before the key took an invoice the bureau
// issued has the next run write it into the key, once.
#include "BureauState.h"
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "taxkey/KeyPath.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace kvnt::test {
namespace {

constexpr const char* Group = "420100000000002";
constexpr int Killed = 75;

// The key user's program folder worked on by kvnt, its key issued and loaded by the bureau, and
// the bureau on its own state, restarted on another day when a test moves its clock.
struct KeyDesk {
    KeyDesk()
    {
        CreateDatabase(home.Dir(), config, FixedClock(), RegisterKeyDevice);
        InstallCertificate(home, certificates);
        Start("2026-12-12");
        if (RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + BureauStateCommandArgs(state.File("bureau")) +
                       " issue-key --nsrlsh " + Group + " --fyhh 00000003 --password 123456 --out " + key +
                       " --activate >/dev/null") != 0)
            throw std::runtime_error("issue-key failed");
        std::ofstream(home.File("draft.json"))
            << R"({"FPZL_DM":"0009011","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
               R"("XM_MC":"安澜花园","XM_BH":"XM001","BDCLPH":"3栋2单元","MJ_BJ":"0",)"
               R"("lines":[{"JZMJ":"10","DJ":"150.5","KXXZ":"3.售房款"}]})";
    }

    void Start(const std::string& date)
    {
        bureau.reset();
        bureau = std::make_unique<BureauProcess>(
            state.File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", date, "--register-cert-file",
                                                           std::string(Group) + ":00000003:" + certificates +
                                                               "/valid.pem"});
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        PointAtBureau(store, bureau->Port());
    }

    // kvnt COMMAND ARGS as the key user; its exit status.
    int Run(const std::string& command, const std::string& args, const std::string& env = "")
    {
        return RunCommand("env -u QT_QPA_PLATFORM KVNT_PASSWORD=123456 " + env + " " + KVNT_BINARY_DIR +
                          "/src/kvnt " + command + " --user " + Group + " --sub 00000003 --yes --home " + home.Dir() +
                          " " + args + " >/dev/null 2>" + home.File("err.txt"));
    }
    int Issue(const std::string& env = "") { return Run("issue", "--draft " + home.File("draft.json"), env); }
    // Any run that logs in: the lookup of the stored invoice.
    int Lookup(const StoreRow& invoice)
    {
        return Run("lookup", "--code " + invoice.Text("机打发票代码") + " --number " + invoice.Text("机打发票号码"));
    }
    std::string Messages() const { return ReadFileBytes(home.File("err.txt")); }

    // The stored invoices of the status.
    std::vector<StoreRow> Stored(const std::string& status)
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        return store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 发票状态=:A", {{":A", status}});
    }
    TempHome state;
    std::string certificates = MakeTestCertificates(state.File("certs"), "420102757000002", "00000003");
    std::unique_ptr<BureauProcess> bureau;
    TempHome home;
    AppConfig config{home.Dir()};
    std::string key = KeyFilePath(home.Dir(), config);
};

std::string NumberOf(const StoreRow& invoice)
{
    return invoice.Text("印刷发票代码") + invoice.Text("印刷发票号码");
}

TEST(KeyIssuingTest, KvntRecordsTheInvoiceInTheKeyAndIssuesNothingWithoutIt)
{
    KeyDesk desk;
    ASSERT_EQ(desk.Issue(), 0) << desk.Messages();
    const std::vector<StoreRow> issued = desk.Stored("1");
    ASSERT_EQ(issued.size(), 1u);
    EXPECT_EQ(KeyOnlineRecords(desk.key), std::vector<std::string>{"0009011 " + NumberOf(issued[0]) + " 150500 20261212 1"});

    std::filesystem::rename(desk.key, desk.home.File("pulled.key"));
    EXPECT_EQ(desk.Issue(), 1);
    EXPECT_NE(desk.Messages().find("请插入Ukey!"), std::string::npos) << desk.Messages();
    EXPECT_EQ(desk.Stored("1").size(), 1u);
}

// Killed once the invoice was stored, before the key took its record or before the run noted it
// taken: the next run writes it, and the key holds it once whatever the next runs do.
TEST(KeyIssuingTest, KvntKilledBeforeTheKeyTookTheInvoiceHasTheNextRunWriteItOnce)
{
    for (const char* fault : {"before-key-record", "after-key-record"}) {
        SCOPED_TRACE(fault);
        KeyDesk desk;
        const std::string kill = std::string("KVNT_FAULT=") + fault;
        ASSERT_EQ(desk.Issue(kill), Killed) << desk.Messages();
        const std::vector<StoreRow> issued = desk.Stored("1");
        ASSERT_EQ(issued.size(), 1u);
        const std::string online = "0009011 " + NumberOf(issued[0]) + " 150500 20261212 1";
        ASSERT_EQ(desk.Lookup(issued[0]), 0) << desk.Messages();
        ASSERT_EQ(desk.Lookup(issued[0]), 0) << desk.Messages();
        EXPECT_EQ(KeyOnlineRecords(desk.key), std::vector<std::string>{online});

        desk.Start("2027-01-05");
        ASSERT_EQ(desk.Run("red", "--lsh " + issued[0].Text("开票记录流水号"), kill), Killed) << desk.Messages();
        const std::vector<StoreRow> red = desk.Stored("3");
        ASSERT_EQ(red.size(), 1u);
        ASSERT_EQ(desk.Lookup(issued[0]), 0) << desk.Messages();
        ASSERT_EQ(desk.Lookup(issued[0]), 0) << desk.Messages();
        EXPECT_EQ(KeyOnlineRecords(desk.key),
                  (std::vector<std::string>{online, "0009011 " + NumberOf(red[0]) + " -150500 20270105 2"}));
    }
}

} // namespace
} // namespace kvnt::test
