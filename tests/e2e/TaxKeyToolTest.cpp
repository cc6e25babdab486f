// kvnt-taxkey on a key the bureau issued: show, set-clock, insert and remove.
#include "BureauState.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/KeyPath.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace kvnt::test {
namespace {

// The tool's path is fixed at compile time from KVNT_BINARY_DIR.
constexpr const char* Tool = KVNT_BINARY_DIR "/tools/kvnt-taxkey";

// The tool's stdout, and its exit status.
std::string Output(const std::string& arguments, int& status)
{
    // stderr is discarded so that only stdout is returned; the exit status is written through the
    // pointer.
    return test::CommandOutput(std::string(Tool) + " " + arguments + " 2>/dev/null", &status);
}

// Expects exit status 0 and parses stdout as JSON; output that is not JSON makes parse throw.
nlohmann::json Show(const std::string& key)
{
    int status = -1;
    const std::string out = Output("show --key " + key, status);
    EXPECT_EQ(status, 0);
    return nlohmann::json::parse(out);
}

class TaxKeyToolTest : public ::testing::Test {
protected:
    // The bureau runs only for this scope. kvnt-bureau issues and activates a key for sub-user
    // 00000003 of the group taxpayer and writes it to key, with its stdout discarded.
    void SetUp() override
    {
        BureauProcess bureau(home.File("bureau"), {"--seed", "demo"});
        ASSERT_EQ(RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + BureauStateCommandArgs(home.File("bureau")) +
                             " issue-key --nsrlsh 420100000000002 --fyhh 00000003 --password 123456 --out " + key +
                             " --activate >/dev/null"),
                  0);
    }

    TempHome home;
    // The key lives in the test's own home, so each test works on its own key file.
    std::string key = home.File("ukey.key");
};

TEST_F(TaxKeyToolTest, ShowListsWhatTheKeyHoldsWithoutItsSecrets)
{
    // One invoice issued offline, so that it is pending.
    FixedClock clock;
    ErrorLog log(home.Dir(), clock);
    LoginContext login;
    login.Password = "123456";
    RecordingPrompter prompter;
    VirtualTaxKey device(key, clock, &log);
    TaxKey taxKey(device, login, prompter, log);
    // Readiness is checked with the login's password before any record is written.
    ASSERT_TRUE(taxKey.ensureReady());
    KeyInvoiceRecord record;
    record.FPZL_DM = "0000011";
    record.YS_FP_DM = "242012600011";
    record.YS_FP_HM = "00003026";
    record.fen = "10000";
    record.date = "20261212";
    // The record takes the key's next serial, which the pending list is later expected to hold.
    record.main[0] = taxKey.nextRecordSerial();
    record.signedText = record.signature = record.issuer = "x";
    // lxkp stores the record offline; an empty result means failure, and the prompter's last line
    // says why.
    ASSERT_FALSE(taxKey.lxkp(WriteKeyInvoiceRecord(record)).empty()) << prompter.Last();

    const nlohmann::json shown = Show(key);
    EXPECT_EQ(shown["NSRLSH"], "420100000000002");
    EXPECT_EQ(shown["FYHH"], "00000003");
    EXPECT_EQ(shown["activated"], "1");
    ASSERT_EQ(shown["approval"].size(), 5u);
    EXPECT_EQ(shown["approval"][0],
              nlohmann::json({{"FPZL_DM", "0000011"}, {"XKZS", "100"}, {"DZZDJE", "5000.00"}, {"XKJE_LX", "20000.00"},
                              {"XKJE_ALL", "50000.00"}}));
    ASSERT_EQ(shown["stock"].size(), 5u);
    // The shown stock starts at 3027, the number after the 00003026 just issued.
    EXPECT_EQ(shown["stock"][0],
              nlohmann::json({{"FPZL_DM", "0000011"}, {"FP_DM", "242012600011"}, {"QSHM", "3027"}, {"ZZHM", "3050"}}));
    // The pending list holds just the serial of the record written above.
    EXPECT_EQ(shown["pending"], nlohmann::json::array({record.main[0]}));
    const std::string text = shown.dump();
    // None of these words may appear anywhere in the shown JSON.
    for (const char* secret : {"secret", "password", "pbkdf2", "random"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

TEST_F(TaxKeyToolTest, ClockInsertAndRemove)
{
    const std::string before = Show(key)["keyDate"];
    int status = -1;
    // Shifts the key's clock by 40 days, and the date it reports changes with it.
    Output("set-clock --key " + key + " --days 40", status);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(Show(key)["clockOffsetDays"], 40);
    EXPECT_NE(Show(key)["keyDate"], before);

    const std::string program = home.File("program");
    // Where insert puts the key for a program home with that home's config.
    const std::string inserted = KeyFilePath(program + "/", AppConfig(program + "/"));
    // Insert moves the key: it exists at the program's path and no longer at its own.
    Output("insert --key " + key + " --home " + program, status);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(std::filesystem::exists(inserted));
    EXPECT_FALSE(std::filesystem::exists(key));

    // Remove moves it back, and the key is readable again with an eight-character UID.
    Output("remove --key " + key + " --home " + program, status);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(inserted));
    EXPECT_EQ(Show(key)["UID"].get<std::string>().size(), 8u);

    // Nothing inserted, nothing to remove; a damaged key is not shown.
    Output("remove --key " + home.File("again.key") + " --home " + program, status);
    EXPECT_EQ(status, 1);
    std::filesystem::resize_file(key, 100);
    Output("show --key " + key, status);
    EXPECT_EQ(status, 1);
    Output("set-clock --key " + key, status);
    EXPECT_EQ(status, 2);
}

} // namespace
} // namespace kvnt::test
