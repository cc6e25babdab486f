// kvnt issue for the demo key user: the invoice is recorded in the inserted key, and without
// the key nothing is issued.
#include "BureauState.h"
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyPath.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kvnt::test {
namespace {

constexpr const char* Group = "420100000000002";

TEST(KeyIssuingTest, KvntRecordsTheInvoiceInTheKeyAndIssuesNothingWithoutIt)
{
    TempHome state;
    const std::string certificates = MakeTestCertificates(state.File("certs"), "420102757000002", "00000003");
    BureauProcess bureau(state.File("bureau"), {"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                                std::string(Group) + ":00000003:" + certificates + "/valid.pem"});
    TempHome home;
    const AppConfig config(home.Dir());
    CreateDatabase(home.Dir(), config, FixedClock(), RegisterKeyDevice);
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        PointAtBureau(store, bureau.Port());
    }
    InstallCertificate(home, certificates);
    const std::string key = KeyFilePath(home.Dir(), config);
    ASSERT_EQ(RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + BureauStateCommandArgs(state.File("bureau")) +
                         " issue-key --nsrlsh " + Group + " --fyhh 00000003 --password 123456 --out " + key +
                         " --activate >/dev/null"),
              0);
    std::ofstream(home.File("draft.json"))
        << R"({"FPZL_DM":"0009011","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
           R"("XM_MC":"安澜花园","XM_BH":"XM001","BDCLPH":"3栋2单元","MJ_BJ":"0",)"
           R"("lines":[{"JZMJ":"10","DJ":"150.5","KXXZ":"3.售房款"}]})";
    const std::string kvnt = "KVNT_PASSWORD=123456 " + std::string(KVNT_BINARY_DIR) + "/src/kvnt issue --user " +
                             Group + " --sub 00000003 --yes --home " + home.Dir() + " --draft " +
                             home.File("draft.json") + " >/dev/null 2>" + home.File("err.txt");

    ASSERT_EQ(RunCommand(kvnt), 0) << std::ifstream(home.File("err.txt")).rdbuf();
    const KeyFileContents held = ReadKeyFile(LoadKeyFileBytes(key));
    ASSERT_EQ(held.online.size(), 1u);
    EXPECT_EQ(held.online[0].kind + " " + held.online[0].code + " " + std::to_string(held.online[0].fen) + " " +
                  held.online[0].type,
              "0009011 242012690011 150500 1");

    std::filesystem::rename(key, home.File("pulled.key"));
    EXPECT_EQ(RunCommand(kvnt), 1);
    std::ifstream err(home.File("err.txt"));
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    EXPECT_NE(said.find("请插入Ukey!"), std::string::npos) << said;
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    EXPECT_EQ(store.Query("SELECT 1 FROM 网络发票开票记录主表").size(), 1u);
}

} // namespace
} // namespace kvnt::test
