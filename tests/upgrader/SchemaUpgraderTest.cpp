/*
 * Tests the schema upgrader by building database files as each past release left them, running the
 * remaining numbered steps, and checking table contents, column lists, the recorded version,
 * progress lines, key registration calls and print settings in the configuration. The fixture owns
 * a temporary home, a fixed clock, a configuration in that home, and one store that Upgrader()
 * opens on first use. It also owns a registration callback that records each directory it gets and
 * returns registrationFailure. MakeDatabaseAt writes the file through its own store before the
 * fixture's store opens it. Upgrade collects the progress lines that VersionsRun and HasLine read.
 * Query results are compared as sorted "|"-joined text, so row order never matters.
 */
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaSteps.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

// Step versions in the order the upgrader runs them; a file built at 1.0 is expected to run
// exactly this list.
const std::vector<std::string> AllVersions = {"2.0", "2.1", "2.3", "2.4", "2.5", "2.6", "2.7", "2.8",
                                              "2.9", "3.0", "3.1", "3.2", "3.3", "3.4", "3.5", "3.6", "3.7",
                                              "3.8"};

// Returns the tail of AllVersions starting at `first`, e.g. From("3.6") gives {"3.6","3.7","3.8"};
// a version not in the list makes find return end, so the result is empty.
std::vector<std::string> From(const std::string& first)
{
    return {std::find(AllVersions.begin(), AllVersions.end(), first), AllVersions.end()};
}

std::vector<std::string> ColumnsOf(LocalStore& store, const std::string& table)
{
    std::vector<std::string> names;
    for (const StoreRow& row : store.Query("SELECT name FROM pragma_table_info(:A)", {{":A", table}}))
        names.push_back(row.Text("name"));
    return names;
}

// The rows of a query, each as its values joined by "|", in sorted order.
std::vector<std::string> Rows(LocalStore& store, const std::string& sql)
{
    std::vector<std::string> rows;
    for (const StoreRow& row : store.Query(sql)) {
        std::string text;
        for (const std::string& column : row.Columns())
            text += (text.empty() ? "" : "|") + row.Text(column);
        rows.push_back(text);
    }
    // Sorting makes the comparison independent of the order SQLite returns rows in; expected lists
    // go through Sorted for the same reason.
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Takes its argument by value so a braced literal can be sorted inline and returned.
std::vector<std::string> Sorted(std::vector<std::string> rows)
{
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The column order here fixes the field order of each "|"-joined entry in ItemsAt25 and ItemsAt36.
const char* const ItemsQuery = "SELECT 行业名称,行业代码,行业标记,有效标记 FROM 行业明细表";
const char* const IndustriesQuery = "SELECT 行业代码,行业名称,选用标记 FROM 行业代码表";

// 行业明细表 after step 2.5: the shipped items without 编号 5 (step 2.3), all moved under 服务业
// and enabled, and the nine items the step adds.
const std::vector<std::string> ItemsAt25 = Sorted({
    "旅店业|41|7|1", "代理业|42|7|1", "旅游业|43|7|1", "仓储业|44|7|1", "租赁业|46|7|1", "广告业|47|7|1",
    "其他服务业|49|7|1", "管道运输|25|7|1", "航空运输|26|7|1", "歌舞厅|02|7|1", "音乐茶座|03|7|1", "台球|04|7|1",
    "高尔夫球|05|7|1", "保龄球|06|7|1", "游艺|07|7|1", "网吧|08|7|1", "其他娱乐业|09|7|1", "体育业|05|7|1",
    "典当业|04|3|1", "期货（拍卖、变卖）业|05|3|1", "文化业|03|5|1", "教育业|04|5|1", "澜州省公路旅客运输业|20|1|0",
    "邮政业|05|4|0", "电信业|06|4|0", "娱乐业|01|6|0", "转让无形资产|01|8|0",
});

// 行业明细表 at 3.6: 教育业 enabled again (2.9), five finance items (3.1), the two transport
// items moved back under 交通运输业 (3.3), 饮食业 48 (3.4), 铁路运输 (3.5), the entertainment
// items under 娱乐业 and 体育业 under 文化体育业, all disabled (3.6).
const std::vector<std::string> ItemsAt36 = Sorted({
    "旅店业|41|7|1", "代理业|42|7|1", "旅游业|43|7|1", "仓储业|44|7|1", "租赁业|46|7|1", "广告业|47|7|1",
    "其他服务业|49|7|1", "典当业|04|3|1", "期货（拍卖、变卖）业|05|3|1", "文化业|03|5|1", "教育业|04|5|1",
    "澜州省公路旅客运输业|20|1|0", "邮政业|05|4|0", "电信业|06|4|0", "娱乐业|01|6|0", "转让无形资产|01|8|0",
    "贷款|06|3|0", "融资租赁|07|3|0", "金融商品转让|08|3|0", "金融经纪业|09|3|0", "其他金融业务|10|3|0",
    "管道运输|25|1|0", "航空运输|26|1|0", "饮食业|48|7|0", "铁路运输|27|1|0", "歌舞厅|02|6|0", "音乐茶座|03|6|0",
    "台球|04|6|0", "高尔夫球|05|6|0", "保龄球|06|6|0", "游艺|07|6|0", "网吧|08|6|0", "其他娱乐业|09|6|0",
    "体育业|05|5|0",
});

// 行业代码表 from 2.8 on: 服务业, and 金融业 and 文化体育业 chosen.
const std::vector<std::string> IndustriesAt28 = Sorted({"1|交通运输业|0", "3|金融业|1", "4|邮电通信业|0",
                                                        "5|文化体育业|1", "6|娱乐业|0", "7|服务业|1",
                                                        "8|转让无形资产|0"});

// What every database holds once it is current, whichever way it got there.
void ExpectCurrentContent(LocalStore& store)
{
    EXPECT_EQ(Rows(store, ItemsQuery), ItemsAt36);
    EXPECT_EQ(Rows(store, IndustriesQuery), IndustriesAt28);
    // CX002 is the node step 3.0 adds; its N6 value 2 is the mode that step gives it.
    EXPECT_EQ(Rows(store, "SELECT N1,N3,N4,N5,N6 FROM 表名表 WHERE N2='CX002'"),
              std::vector<std::string>{"发票上传| |CX|1|2"});
    EXPECT_EQ(Rows(store, "SELECT 字段1,字段2 FROM 测试自动更新数据库"), std::vector<std::string>{"1|2"});
    EXPECT_EQ(Rows(store, "SELECT 发票名称,发票种类代码 FROM 网络发票代码表"),
              Sorted({"0000011|澜州省地方税务局通用网络发票", "0002011|建筑业统一网络发票", "0009011|销售不动产统一网络发票",
                      "0003011|澜州省保险业统一网络发票（两联）", "0003012|澜州省保险业统一网络发票（单联）"}));
    // Column lists compare in exact order, so a step that adds the same columns in another order
    // also fails here.
    EXPECT_EQ(ColumnsOf(store, "澜州省保险业统一网络发票明细"),
              (std::vector<std::string>{"开票记录明细流水号", "开票记录流水号", "承保险种", "保单（批）号", "说明", "金额",
                                        "款项性质"}));
    EXPECT_EQ(ColumnsOf(store, "保险业发票附加信息"), (std::vector<std::string>{"流水号", "信息内容", "信息属性"}));
    EXPECT_EQ(ColumnsOf(store, "T_XT_LSH"), (std::vector<std::string>{"TABLE_NAME", "TABLE_ID", "TABLE_BM"}));
    // Both tables must have received the same added columns.
    for (const char* table : {"网络发票开票记录主表", "打印调试"}) {
        const auto columns = ColumnsOf(store, table);
        for (const char* added :
             {"代收车船税金额", "滞纳金金额", "复核人名称", "业务员名称", "客服电话", "收款单位地址", "公司网址"})
            EXPECT_TRUE(Contains(columns, added)) << table << " " << added;
    }
}

class SchemaUpgraderTest : public ::testing::Test {
protected:
    std::string DbPath() const { return home.File(LocalStore::FileName); }

    // A database as the release of `version` left it: the base, then the steps up to it.
    void MakeDatabaseAt(double version)
    {
        // A separate store writes the old file; it goes out of scope before the fixture's store
        // opens the same path.
        LocalStore old;
        old.Create(DbPath());
        ApplyBaseSchema(old);
        // Runs with an empty registration callback and an empty progress callback, stopping at
        // `version`. ASSERT_TRUE in a void helper only returns from the helper, so the calling
        // test goes on regardless.
        SchemaUpgrader upgrader(old, config, clock, {}, home.Dir());
        ASSERT_TRUE(upgrader.RunUpTo(version, {}).ok);
    }

    SchemaUpgrader Upgrader()
    {
        // Opens once; later calls reuse the open store, which is why tests call Upgrader() just to
        // be able to query `store`.
        if (!store.IsOpen())
            store.Open(DbPath());
        return SchemaUpgrader(store, config, clock, registration, home.Dir());
    }

    UpgradeOutcome Upgrade()
    {
        lines.clear();
        // Clearing first means VersionsRun and HasLine see only the lines of this run.
        return Upgrader().Run([this](const std::string& line) { lines.push_back(line); });
    }

    std::vector<std::string> VersionsRun() const
    {
        const std::string prefix = "正在升级到版本";
        std::vector<std::string> versions;
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0)
                versions.push_back(line.substr(prefix.size(), line.size() - prefix.size() - 3));
        }
        return versions;
    }

    std::string RecordedVersionText()
    {
        // Called only so the store is open before it is queried.
        Upgrader();
        // Reads the version as stored text, so "2.6" is checked exactly rather than as a double.
        return store.Query("SELECT 本地数据库版本 FROM 数据库版本控制 WHERE 有效标记='1'").front().Text("本地数据库版本");
    }

    bool HasLine(const std::string& text) const
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    test::TempHome home;
    test::FixedClock clock;
    AppConfig config{home.Dir()};
    LocalStore store;
    std::vector<std::string> lines;
    // Every directory the registration callback was given, in call order; a test expecting a
    // single registration clears this first.
    std::vector<std::string> registeredIn;
    // Returned by the callback; the registration failure test sets it to a file name and expects
    // the upgrader to report a line naming it.
    std::string registrationFailure;
    // Captures `this`, so the callback stays tied to this fixture's fields.
    KeyDeviceRegistration registration = [this](const std::string& dir) {
        registeredIn.push_back(dir);
        return registrationFailure;
    };
};

TEST(SchemaVersionText, ShortestDecimalWithAPoint)
{
    // The text is the shortest decimal with a point kept: 2 gives "2.0", while 3.35 keeps both
    // decimals.
    EXPECT_EQ(SchemaVersionText(3.4), "3.4");
    EXPECT_EQ(SchemaVersionText(2), "2.0");
    EXPECT_EQ(SchemaVersionText(3.6), "3.6");
    EXPECT_EQ(SchemaVersionText(3.35), "3.35");
}

TEST_F(SchemaUpgraderTest, FirstStartMakesTheWholeCatalogueAtTheCurrentVersion)
{
    // CreateDatabase builds the whole catalogue in one go and receives the fixture's registration
    // callback.
    CreateDatabase(home.Dir(), config, clock, registration);
    store.Open(DbPath());

    for (const char* table :
         {"用户权限表", "服务器列表", "数据库版本控制", "行业代码表", "行业明细表", "表名表", "网络发票代码表", "T_XT_LSH",
          "保险业发票附加信息", "打印调试", "测试自动更新数据库", "网络发票开票记录主表", "澜州省税收通用发票明细",
          "澜州省建筑安装业发票明细", "澜州省销售不动产业发票明细", "澜州省保险业统一网络发票明细"})
        EXPECT_TRUE(store.TableExists(table)) << table;
    for (const char* table : {"网络发票开票记录主表", "打印调试"}) {
        const auto columns = ColumnsOf(store, table);
        for (const char* added :
             {"代收车船税金额", "滞纳金金额", "复核人名称", "业务员名称", "客服电话", "收款单位地址", "公司网址", "发票名称"})
            EXPECT_NE(std::find(columns.begin(), columns.end(), added), columns.end()) << table << added;
    }
    const auto detailColumns = ColumnsOf(store, "行业明细表");
    EXPECT_NE(std::find(detailColumns.begin(), detailColumns.end(), "有效标记"), detailColumns.end());

    const auto version = store.Query("SELECT 本地数据库版本,更新日期 FROM 数据库版本控制 WHERE 有效标记='1'");
    ASSERT_EQ(version.size(), 1u);
    EXPECT_EQ(version[0].Text("本地数据库版本"), "3.8");
    // The date is compared literally, which relies on the clock passed in being fixed.
    EXPECT_EQ(version[0].Text("更新日期"), "2026-12-12");
    // Registration is called exactly once, with the home directory.
    EXPECT_EQ(registeredIn, std::vector<std::string>{home.Dir()});

    // Maps each node code in 表名表 with N5='1' to its N6 mode.
    std::map<std::string, std::string> modes;
    for (const StoreRow& row : store.Query("SELECT N2,N6 FROM 表名表 WHERE N5='1'"))
        modes[row.Text("N2")] = row.Text("N6");
    const std::map<std::string, std::string> mainWindow{
        {"KP001", "3"}, {"CX001", "1"}, {"CX002", "2"}, {"QD001", "3"}, {"QD002", "3"}, {"WH001", "1"},
        {"WH002", "3"}, {"WH003", "1"}, {"WH004", "1"}, {"WH005", "3"}, {"WH006", "3"}};
    EXPECT_EQ(modes, mainWindow);

    const std::pair<const char*, const char*> samples[] = {{"1", "澜州省税收通用发票明细"},
                                                           {"2", "澜州省建筑安装业发票明细"},
                                                           {"3", "澜州省销售不动产业发票明细"},
                                                           {"4", "澜州省保险业统一网络发票明细"}};
    // Each sample serial 1 to 4 must have a row in 打印调试 and at least one line in the detail table
    // of its kind.
    for (const auto& [serial, detailTable] : samples) {
        EXPECT_EQ(store.Query("SELECT 开票记录流水号 FROM 打印调试 WHERE 开票记录流水号=:A1", {{":A1", serial}}).size(), 1u);
        EXPECT_FALSE(store.Query(std::string("SELECT 金额 FROM ") + detailTable + " WHERE 开票记录流水号=:A1",
                                 {{":A1", serial}})
                         .empty())
            << detailTable;
    }

    const auto servers = store.Query("SELECT * FROM 服务器列表 WHERE 选定标志=1");
    ASSERT_EQ(servers.size(), 1u);
    // Exactly one row is selected, and it points at the local test server.
    EXPECT_EQ(servers[0].Text("服务器地址") + ":" + servers[0].Text("服务器端口"), "127.0.0.1:8080");
    EXPECT_EQ(servers[0].Text("系统标记"), "KVNT");
    ExpectCurrentContent(store);
}

// The industry tables as each step leaves them, from the shipped rows of version 1.0 on.
TEST_F(SchemaUpgraderTest, IndustryTablesFollowTheSteps)
{
    // Starting from 2.3 lets each later step be checked on its own.
    MakeDatabaseAt(2.3);
    Upgrader();
    // After step 2.3 no row with 编号 5 and no 饮食业 row are left, and 18 rows remain.
    EXPECT_EQ(Rows(store, "SELECT 编号 FROM 行业明细表 WHERE 编号=5 OR 行业名称='饮食业'"), std::vector<std::string>{});
    EXPECT_EQ(Rows(store, "SELECT COUNT(*) FROM 行业明细表"), std::vector<std::string>{"18"});

    // A fresh upgrader resumes from the recorded version, so each RunUpTo runs only the steps
    // after the previous stop.
    ASSERT_TRUE(Upgrader().RunUpTo(2.5, {}).ok);
    EXPECT_EQ(Rows(store, ItemsQuery), ItemsAt25);
    EXPECT_EQ(Rows(store, IndustriesQuery), Sorted({"1|交通运输业|0", "3|金融业|0", "4|邮电通信业|0", "5|文化体育业|0",
                                                    "6|娱乐业|0", "7|服务业|1", "8|转让无形资产|0"}));
    EXPECT_EQ(ColumnsOf(store, "行业代码表"), (std::vector<std::string>{"编号", "行业代码", "行业名称", "选用标记"}));

    const std::string education = "SELECT 有效标记 FROM 行业明细表 WHERE 行业名称='教育业'";
    ASSERT_TRUE(Upgrader().RunUpTo(2.8, {}).ok);
    EXPECT_EQ(Rows(store, IndustriesQuery), IndustriesAt28);
    // Step 2.8 leaves 教育业 disabled; step 2.9 enables it again.
    EXPECT_EQ(Rows(store, education), std::vector<std::string>{"0"});
    ASSERT_TRUE(Upgrader().RunUpTo(2.9, {}).ok);
    EXPECT_EQ(Rows(store, education), std::vector<std::string>{"1"});

    ASSERT_TRUE(Upgrader().RunUpTo(3.3, {}).ok);
    EXPECT_EQ(Rows(store, "SELECT 行业名称,行业代码,行业标记,有效标记 FROM 行业明细表 WHERE 行业代码 IN ('25','26')"),
              Sorted({"管道运输|25|1|0", "航空运输|26|1|0"}));

    ASSERT_TRUE(Upgrader().RunUpTo(3.6, {}).ok);
    EXPECT_EQ(Rows(store, ItemsQuery), ItemsAt36);
}

// Step 3.0 sets each node's mode and adds the upload node whatever the tree held before, and
// corrects the kind names.
TEST_F(SchemaUpgraderTest, StepThreeZeroSetsTheTreeModesAndTheKindNames)
{
    MakeDatabaseAt(2.9);
    Upgrader();
    // Clearing every mode and kind name shows step 3.0 overwrites existing rows rather than
    // filling only missing ones.
    store.Exec("UPDATE 表名表 SET N6='0'");
    store.Exec("UPDATE 网络发票代码表 SET 发票种类代码='旧名称'");

    ASSERT_TRUE(Upgrader().RunUpTo(3.0, {}).ok);
    EXPECT_EQ(Rows(store, "SELECT N2,N6 FROM 表名表"),
              Sorted({"KP001|3", "CX001|1", "CX002|2", "QD001|3", "QD002|3", "WH001|1", "WH002|3", "WH003|1", "WH004|1",
                      "WH005|3", "WH006|0"}));
    EXPECT_EQ(Rows(store, "SELECT N1,N3,N4,N5 FROM 表名表 WHERE N2='CX002'"), std::vector<std::string>{"发票上传| |CX|1"});
    EXPECT_EQ(Rows(store, "SELECT 发票名称,发票种类代码 FROM 网络发票代码表"),
              Sorted({"0000011|澜州省地方税务局通用网络发票", "0002011|建筑业统一网络发票", "0009011|销售不动产统一网络发票"}));
    EXPECT_TRUE(store.TableExists("T_XT_LSH"));
}

// Step 3.2's sample insurance invoice of the print adjustment, with a detail line to print.
TEST_F(SchemaUpgraderTest, StepThreeTwoAddsTheInsuranceSample)
{
    MakeDatabaseAt(3.1);
    Upgrader();
    // The insurance detail table must not exist before step 3.2 creates it.
    EXPECT_FALSE(store.TableExists("澜州省保险业统一网络发票明细"));
    ASSERT_TRUE(Upgrader().RunUpTo(3.2, {}).ok);

    EXPECT_EQ(Rows(store, "SELECT 发票种类代码,发票名称,印刷发票代码,印刷发票号码,机打发票代码,机打发票号码,防伪码,查询码,"
                          "付款方标记,收款方标记,纳税人名称,金额小写,金额大写,开票人,开票日期,税务机关,备注,广告语,"
                          "代收车船税金额,滞纳金金额,复核人名称,业务员名称 FROM 打印调试 WHERE 开票记录流水号='4'"),
              std::vector<std::string>{"0003011|保险业统一网络发票|242000090001|00000001|242000090001|00467359|"
                                       "00000000000000000000|20100101260495640545|1|0|打印调试|782|柒佰捌拾贰元整|开票人|"
                                       "2009-10-01|24200000000|无88888|共建和谐|1|1|复核人|业务员"});
    EXPECT_EQ(Rows(store, "SELECT COUNT(*) FROM 澜州省保险业统一网络发票明细 WHERE 开票记录流水号='4'"),
              std::vector<std::string>{"1"});
}

// Every older file runs only its missing steps and ends with the current content.
TEST_F(SchemaUpgraderTest, OlderFilesRunTheirMissingStepsOnly)
{
    const struct {
        double builtAt;
        // A file built at a whole number reads back just past it, e.g. built at 1.0 reads as 1.01.
        double readAs;  // whole numbers count as just past their step
        std::vector<std::string> steps;
        // Only runs that include step 3.0 register the key, so the cases from 3.0 on expect none.
        std::size_t registrations;
    } cases[] = {
        {1.0, 1.01, AllVersions, 1},
        {2.0, 2.01, From("2.1"), 1},
        {3.0, 3.01, From("3.1"), 0},
        {3.3, 3.3, {"3.4", "3.5", "3.6", "3.7", "3.8"}, 0},
        {3.6, 3.6, {"3.7", "3.8"}, 0},
        {3.7, 3.7, {"3.8"}, 0},
        {3.8, 3.8, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.builtAt);
        // Closing before removal releases the file, so each case starts from a freshly built one.
        store.Close();
        fs::remove(DbPath());
        registeredIn.clear();
        MakeDatabaseAt(c.builtAt);

        // The recorded version is read before the upgrade runs.
        EXPECT_DOUBLE_EQ(Upgrader().RecordedVersion(), c.readAs);
        const UpgradeOutcome outcome = Upgrade();
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(VersionsRun(), c.steps);
        EXPECT_EQ(outcome.stepsRun, static_cast<int>(c.steps.size()));
        EXPECT_EQ(outcome.finalVersion, "3.8");
        EXPECT_EQ(lines.back(), "升级完成，当前版本3.8");
        EXPECT_EQ(registeredIn.size(), c.registrations);
        ExpectCurrentContent(store);
    }
}

// Step 3.7 marks no server for TLS: every row of an older file stays plain http.
TEST_F(SchemaUpgraderTest, ServerRowsOfAnOlderFileStayPlainHttp)
{
    MakeDatabaseAt(3.6);
    {
        LocalStore old;
        old.Open(DbPath());
        // Inserts six values into a 3.6 file's server table, which still lacks the column step 3.7
        // adds.
        old.Exec("INSERT INTO 服务器列表 VALUES('外网','10.1.2.3','8001',0,1,'KVNT')");
    }
    ASSERT_TRUE(Upgrade().ok);
    std::vector<std::string> rows;
    for (const StoreRow& row : store.Query("SELECT 服务器名,加密标志 FROM 服务器列表 ORDER BY 服务器名"))
        rows.push_back(row.Text("服务器名") + "=" + row.Text("加密标志"));
    // Both the shipped server and the inserted one read 0 once step 3.7 has added the column.
    EXPECT_EQ(rows, (std::vector<std::string>{"外网=0", "本机测试服务器=0"}));
}

TEST_F(SchemaUpgraderTest, PrintSettingsMoveForTheNewLayoutsOnce)
{
    MakeDatabaseAt(2.6);
    // Four settings; the upgrade is expected to change only 通用 and 建安, leaving 销售 and 保险业 as
    // written.
    config.Write("通用发票打印设置", "3-15-1-1-0-0-0-45-0-0-");
    config.Write("销售发票打印设置", "3-15-1-1-0-0-0-");
    config.Write("建安发票打印设置", "9-1-2-1-0-10-10-20-");
    config.Write("保险业发票打印设置", "3-15-1-1-0-0-0-45-0-0-");

    ASSERT_TRUE(Upgrade().ok);
    // If the second run moved the settings again, 通用's 45 would become 93 instead of 69.
    ASSERT_TRUE(Upgrade().ok);  // a database already current touches nothing

    // The eighth field moves by 24, from 45 to 69.
    EXPECT_EQ(config.Read("通用发票打印设置"), "3-15-1-1-0-0-0-69-0-0-");
    EXPECT_EQ(config.Read("销售发票打印设置"), "3-15-1-1-0-0-0-");
    // The eighth field moves from 20 to 44, and two "-1" fields are appended.
    EXPECT_EQ(config.Read("建安发票打印设置"), "9-1-2-1-0-10-10-44--1--1-");
    EXPECT_EQ(config.Read("保险业发票打印设置"), "3-15-1-1-0-0-0-45-0-0-");
}

// The configuration lies outside the step's transaction: a run cut off after step 2.7 wrote the
// settings, before it recorded its version, runs the step again and still moves them only once.
TEST_F(SchemaUpgraderTest, PrintSettingsMoveOnceWhenTheRunIsCutOffAfterWritingThem)
{
    MakeDatabaseAt(2.6);
    config.Write("通用发票打印设置", "3-15-1-1-0-0-0-45-0-0-");
    config.Write("建安发票打印设置", "9-1-2-1-0-10-10-20-");
    // EXPECT_EXIT runs the block in a child process, so the setenv never reaches this test; the
    // child is expected to exit with code 75 after the settings are written and before the version
    // is recorded.
    EXPECT_EXIT(
        {
            setenv("KVNT_FAULT", "print-settings-moved", 1);
            Upgrade();
        },
        testing::ExitedWithCode(75), "");
    EXPECT_EQ(config.Read("通用发票打印设置"), "3-15-1-1-0-0-0-69-0-0-");
    // The parent sees the settings already moved while the file still records 2.6.
    EXPECT_EQ(RecordedVersionText(), "2.6");

    const UpgradeOutcome resumed = Upgrade();
    ASSERT_TRUE(resumed.ok) << resumed.error;
    // The resumed run starts again at step 2.7.
    EXPECT_EQ(VersionsRun(), From("2.7"));
    // Still 69 rather than 93: the rerun step moves the settings only once.
    EXPECT_EQ(config.Read("通用发票打印设置"), "3-15-1-1-0-0-0-69-0-0-");
    EXPECT_EQ(config.Read("建安发票打印设置"), "9-1-2-1-0-10-10-44--1--1-");
}

TEST_F(SchemaUpgraderTest, ANewDatabaseLeavesCurrentPrintSettingsAlone)
{
    config.Write("通用发票打印设置", "3-15-1-1-0-0-0-45-0-0-");
    // A new database passes no registration and must not shift existing settings, leaving 45 where
    // an upgrade would give 69.
    CreateDatabase(home.Dir(), config, clock, {});
    EXPECT_EQ(config.Read("通用发票打印设置"), "3-15-1-1-0-0-0-45-0-0-");
}

TEST_F(SchemaUpgraderTest, AFailingStepLeavesNothingAndTheNextRunResumesThere)
{
    MakeDatabaseAt(3.1);
    Upgrader();
    // Step 3.2 fails at its fourth statement, after adding columns and a table.
    store.Exec("CREATE TABLE 保险业发票附加信息 (x varchar(1))");

    const UpgradeOutcome failed = Upgrade();
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error.find("保险业发票附加信息"), std::string::npos) << failed.error;
    // Nothing of the failed step counts: the version stays 3.1 and no step is counted as run.
    EXPECT_EQ(failed.finalVersion, "3.1");
    EXPECT_EQ(failed.stepsRun, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("升级到版本3.2失败：", 0), 0u) << lines.back();
    const auto columns = ColumnsOf(store, "网络发票开票记录主表");
    // Columns the step had already added are gone, so the whole step was rolled back.
    EXPECT_EQ(std::find(columns.begin(), columns.end(), "代收车船税金额"), columns.end());
    EXPECT_FALSE(store.TableExists("澜州省保险业统一网络发票明细"));

    // Removing the blocking table lets the next run resume at step 3.2.
    store.Exec("DROP TABLE 保险业发票附加信息");
    const UpgradeOutcome resumed = Upgrade();
    EXPECT_TRUE(resumed.ok) << resumed.error;
    EXPECT_EQ(VersionsRun(), From("3.2"));
    ExpectCurrentContent(store);
}

TEST_F(SchemaUpgraderTest, KeyRegistrationFailureIsReportedAndTheRunGoesOn)
{
    MakeDatabaseAt(1.0);
    // A non-empty result marks the registration as failed without stopping the run.
    registrationFailure = "ACTaxInt.ocx";

    const UpgradeOutcome outcome = Upgrade();
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.finalVersion, "3.8");
    EXPECT_EQ(registeredIn, std::vector<std::string>{home.Dir()});
    const auto failure = std::find(lines.begin(), lines.end(), "注册ACTaxInt.ocx失败！请检查该文件是否存在。");
    ASSERT_NE(failure, lines.end());
    // The failure line comes directly after the 3.0 progress line, so registration happens in step
    // 3.0.
    EXPECT_EQ(*(failure - 1), "正在升级到版本3.0...");
}

TEST_F(SchemaUpgraderTest, AFailedFirstStartLeavesNoFile)
{
    // A throwing callback makes CreateDatabase throw StoreError, and no database file or SQLite
    // side file may remain.
    registration = [](const std::string&) -> std::string { throw std::runtime_error("设备不可用"); };
    EXPECT_THROW(CreateDatabase(home.Dir(), config, clock, registration), StoreError);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(DbPath() + suffix)) << suffix;

    // An existing file that is not a database is refused and left with its size unchanged.
    std::ofstream(DbPath()) << "someone else's file";
    EXPECT_THROW(CreateDatabase(home.Dir(), config, clock, {}), StoreError);
    EXPECT_TRUE(fs::exists(DbPath()));
    EXPECT_EQ(fs::file_size(DbPath()), std::string("someone else's file").size());
}

} // namespace
} // namespace kvnt
