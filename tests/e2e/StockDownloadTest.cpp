/*
 * Runs the client's stock download against a real bureau process, started once for the whole
 * suite, and checks what the invoice session and the prompter hold afterwards. Each test gets its
 * own home, config, clock, prompter, login and session. Download points the login at a URL and
 * user type, builds a StockDownload from those fixtures and calls GetFpSpInfo, which fills the
 * session's datasets and writes progress lines to the prompter. Tests then read the datasets
 * directly, through Column, or through session helpers. The last test starts a second bureau,
 * stops it, and uses its URL to see how an unreachable server is reported.
 */
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/StockDownload.h"
#include "server/HttpClient.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvnt::test {
namespace {

constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";
constexpr const char* Password = "123456";

class StockDownloadTest : public ::testing::Test {
protected:
    // The bureau starts once for every test in the suite, with the demo seed and a fixed date, so
    // all tests read the same seeded data. Its home is created first because the bureau runs
    // inside it.
    static void SetUpTestSuite()
    {
        bureauHome_ = std::make_unique<TempHome>();
        bureau_ = std::make_unique<BureauProcess>(bureauHome_->File("bureau"),
                                                  std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12"});
    }
    // Teardown runs in reverse order: the bureau stops before the home it runs in is deleted.
    static void TearDownTestSuite()
    {
        bureau_.reset();
        bureauHome_.reset();
    }

    // The default url reads bureau_ at call time, so it works only after SetUpTestSuite. Login is
    // filled before StockDownload is built because StockDownload is given that login.
    StockDownloadOutcome Download(const std::string& userType, const std::string& userId, const std::string& fyhh,
                                  const std::string& password, const std::string& url = bureau_->ConsoleUrl())
    {
        login.ServerUrl = url;
        login.UrlUserType = userType;
        StockDownload download(login, config, prompter, clock, client);
        return download.GetFpSpInfo(session, userId, fyhh, password);
    }

    // Collects one text column over the rows in their stored order, so comparisons also check the
    // order in which the server sent them.
    std::vector<std::string> Column(const DataSet& data, const char* column)
    {
        std::vector<std::string> values;
        for (std::size_t row = 0; row < data.RowCount(); ++row)
            values.push_back(data.Text(row, column));
        return values;
    }

    static std::unique_ptr<TempHome> bureauHome_;
    static std::unique_ptr<BureauProcess> bureau_;

    // A fresh home and config for each test keep stored files from leaking between tests; the
    // session starts empty.
    TempHome home;
    AppConfig config{home.Dir()};
    FixedClock clock;
    RecordingPrompter prompter;
    LoginContext login;
    HttpClient client{ClientRole::Test};
    InvoiceSession session;
};
std::unique_ptr<TempHome> StockDownloadTest::bureauHome_;
std::unique_ptr<BureauProcess> StockDownloadTest::bureau_;

// The time FixedClock gives, which ends every prompter line.
const std::string Time = "2026-12-12 10:30:00";

TEST_F(StockDownloadTest, DownloadsStockLimitsAndPicturesWithTheirLines)
{
    // User type "0" with the single taxpayer; connected only says whether the server was reached.
    const StockDownloadOutcome outcome = Download("0", Single, "00000001", Password);
    ASSERT_TRUE(outcome.connected);
    // Three steps in order (stock, amounts, pictures), each announcing its start and then its
    // result.
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{
                                     "line:★正在下载发票结存信息，请稍后...！  --" + Time,
                                     "line:★结存信息下载成功！  --" + Time,
                                     "line:★正在下载发票金额信息，请稍后...！  --" + Time,
                                     "line:★金额信息下载成功！  --" + Time,
                                     "line:★正在下载广告图片信息，请稍后...！  --" + Time,
                                     "line:★正在下载广告图片信息！  --" + Time,
                                 }));

    // The server's order: one range per kind, then the second range of the general kind.
    const DataSet& stock = session.ClientDSNSRJC;
    EXPECT_EQ(Column(stock, "FPZL_DM"),
              (std::vector<std::string>{"0000011", "0002011", "0009011", "0003011", "0003012", "0000011"}));
    // A number is the invoice code followed by eight digits: the first range of code 242012600011
    // starts at 00000001, and the number after 00000210 is 00000211 under the same code.
    EXPECT_EQ(session.FirstNumber(kind::General, prompter), "24201260001100000001");
    EXPECT_EQ(session.NextNumber(kind::General, "242012600011", "00000210", prompter), "24201260001100000211");
    EXPECT_EQ(stock.Text(0, "SL"), "50");

    KindLimitState limits;
    session.LoadKindLimits(limits, kind::Construction);
    // Limits are held in fen, a hundred per yuan, so 100000 yuan remaining is 10000000.
    EXPECT_EQ(limits.remaining, 100000 * 100);
    EXPECT_EQ(limits.singleMax, 10000 * 100);
    EXPECT_EQ(limits.enabled, "1");
    EXPECT_EQ(limits.advert, "澜州市示范餐饮有限公司<br>诚信经营 依法纳税");

    // The picture reply is kept as raw text; the test only checks that it names the general kind
    // followed by a comma.
    EXPECT_NE(outcome.pictureReply.find("0000011,"), std::string::npos);
}

TEST_F(StockDownloadTest, IndustriesOfTheLimitsBecomeSelectable)
{
    // The database is created with a callback that answers every question with empty text.
    CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    // Flags are cleared first, so only marks made from this download are counted.
    ResetIndustryFlags(store);
    // The group taxpayer is user type "1"; its limits land in ClientDSNSRXKJE, which then drives
    // the marking.
    ASSERT_TRUE(Download("1", Group, "00000002", Password).connected);
    ErrorLog log(home.Dir(), clock);
    MarkIndustriesFromLimits(store, log, session.ClientDSNSRXKJE);

    std::vector<std::string> marked;
    for (const StoreRow& row : store.Query("SELECT 行业代码 FROM 行业代码表 WHERE 选用标记='1' ORDER BY 行业代码"))
        marked.push_back(row.Text("行业代码"));
    // Industries 3 and 7 come from the group's limits, and two detail rows under industry 3 become
    // valid.
    EXPECT_EQ(marked, (std::vector<std::string>{"3", "7"}));
    EXPECT_EQ(store.Query("SELECT 行业代码 FROM 行业明细表 WHERE 有效标记='1' AND 行业标记='3' ORDER BY 行业代码")
                  .size(),
              2u);
}

TEST_F(StockDownloadTest, RefusedDownloadLeavesEmptyDatasetsAndGoesOn)
{
    // The stock dataset is filled before the download to show that a refused download clears what
    // was already there.
    session.ClientDSNSRJC.Define({{"FPZL_DM", ColumnType::Text, 7}});
    session.ClientDSNSRJC.AppendRow();  // what an earlier download left
    // With a wrong password the server is still reached, so connected stays true even though
    // nothing is downloaded.
    const StockDownloadOutcome outcome = Download("0", Single, "00000001", "654321");
    EXPECT_TRUE(outcome.connected);
    EXPECT_FALSE(session.ClientDSNSRJC.IsOpen());
    EXPECT_EQ(session.ClientDSNSRJC.RowCount(), 0u);
    EXPECT_FALSE(session.ClientDSNSRXKJE.IsOpen());
    // The refused download writes as many lines as a successful one, because each step still
    // reports.
    EXPECT_EQ(prompter.messages.size(), 6u);
    // With no stock loaded, FirstNumber gives empty text.
    EXPECT_EQ(session.FirstNumber(kind::General, prompter), "");
}

TEST_F(StockDownloadTest, ConnectionFailureIsReportedAndEndsTheHall)
{
    // This bureau lives only inside the inner scope, so once the brace closes its URL names a
    // server that no longer listens.
    TempHome deadHome;
    std::string deadUrl;
    {
        BureauProcess dead(deadHome.File("bureau"), {"--seed", "demo", "--date", "2026-12-12"});
        deadUrl = dead.ConsoleUrl();
    }
    const StockDownloadOutcome outcome = Download("0", Single, "00000001", Password, deadUrl);
    EXPECT_FALSE(outcome.connected);
    // The failure is the prompter's last line, stamped with the clock's time.
    EXPECT_EQ(prompter.Last(), "line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --" + Time);
}

} // namespace
} // namespace kvnt::test
