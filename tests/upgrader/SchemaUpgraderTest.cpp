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

const std::vector<std::string> AllVersions = {"2.0", "2.1", "2.3", "2.4", "2.5", "2.6", "2.7", "2.8",
                                              "2.9", "3.0", "3.1", "3.2", "3.3", "3.4", "3.5", "3.6", "3.7",
                                              "3.8"};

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

// Every table with its columns and rows, to compare two databases whole.
std::string Dump(LocalStore& store)
{
    std::string dump;
    for (const StoreRow& table : store.Query("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")) {
        const std::string name = table.Text("name");
        dump += "[" + name + "]";
        for (const std::string& column : ColumnsOf(store, name))
            dump += " " + column;
        dump += "\n";
        // The names come from this test database's own catalogue.
        for (const StoreRow& row : store.Query("SELECT * FROM \"" + name + "\"")) {
            for (const std::string& column : row.columns)
                dump += row.Text(column) + "|";
            dump += "\n";
        }
    }
    return dump;
}

class SchemaUpgraderTest : public ::testing::Test {
protected:
    std::string DbPath() const { return home.File(LocalStore::FileName); }

    // A database as the release of `version` left it: the base, then the steps up to it.
    void MakeDatabaseAt(double version)
    {
        LocalStore old;
        old.Create(DbPath());
        ApplyBaseSchema(old);
        SchemaUpgrader upgrader(old, config, clock, {}, home.Dir());
        ASSERT_TRUE(upgrader.RunUpTo(version, {}).ok);
    }

    SchemaUpgrader Upgrader()
    {
        if (!store.IsOpen())
            store.Open(DbPath());
        return SchemaUpgrader(store, config, clock, registration, home.Dir());
    }

    UpgradeOutcome Upgrade()
    {
        lines.clear();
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

    bool HasLine(const std::string& text) const
    {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }

    // The database a first start makes, in a folder of its own, as the yardstick.
    std::string FreshDump()
    {
        const std::string dir = home.Dir() + "fresh/";
        fs::create_directory(dir);
        CreateDatabase(dir, config, clock, {});
        LocalStore fresh;
        fresh.Open(dir + LocalStore::FileName);
        return Dump(fresh);
    }

    test::TempHome home;
    test::FixedClock clock;
    AppConfig config{home.Dir()};
    LocalStore store;
    std::vector<std::string> lines;
    std::vector<std::string> registeredIn;
    std::string registrationFailure;
    KeyDeviceRegistration registration = [this](const std::string& dir) {
        registeredIn.push_back(dir);
        return registrationFailure;
    };
};

TEST(SchemaVersionText, ShortestDecimalWithAPoint)
{
    EXPECT_EQ(SchemaVersionText(3.4), "3.4");
    EXPECT_EQ(SchemaVersionText(2), "2.0");
    EXPECT_EQ(SchemaVersionText(3.6), "3.6");
    EXPECT_EQ(SchemaVersionText(3.35), "3.35");
}

TEST_F(SchemaUpgraderTest, FirstStartMakesTheWholeCatalogueAtTheCurrentVersion)
{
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
    EXPECT_EQ(version[0].Text("更新日期"), "2026-12-12");
    EXPECT_EQ(registeredIn, std::vector<std::string>{home.Dir()});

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
    for (const auto& [serial, detailTable] : samples) {
        EXPECT_EQ(store.Query("SELECT 开票记录流水号 FROM 打印调试 WHERE 开票记录流水号=:A1", {{":A1", serial}}).size(), 1u);
        EXPECT_FALSE(store.Query(std::string("SELECT 金额 FROM ") + detailTable + " WHERE 开票记录流水号=:A1",
                                 {{":A1", serial}})
                         .empty())
            << detailTable;
    }

    const auto servers = store.Query("SELECT * FROM 服务器列表 WHERE 选定标志=1");
    ASSERT_EQ(servers.size(), 1u);
    EXPECT_EQ(servers[0].Text("服务器地址") + ":" + servers[0].Text("服务器端口"), "127.0.0.1:8080");
    EXPECT_EQ(servers[0].Text("系统标记"), "KVNT");
}

// Every older file ends exactly where a new one starts, having run only its missing steps.
TEST_F(SchemaUpgraderTest, OlderFilesRunTheirMissingStepsOnly)
{
    const struct {
        double builtAt;
        double readAs;  // whole numbers count as just past their step
        std::vector<std::string> steps;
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
    const std::string fresh = FreshDump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.builtAt);
        store.Close();
        fs::remove(DbPath());
        registeredIn.clear();
        MakeDatabaseAt(c.builtAt);

        EXPECT_DOUBLE_EQ(Upgrader().RecordedVersion(), c.readAs);
        const UpgradeOutcome outcome = Upgrade();
        EXPECT_TRUE(outcome.ok) << outcome.error;
        EXPECT_EQ(VersionsRun(), c.steps);
        EXPECT_EQ(outcome.stepsRun, static_cast<int>(c.steps.size()));
        EXPECT_EQ(outcome.finalVersion, "3.8");
        EXPECT_EQ(lines.back(), "升级完成，当前版本3.8");
        EXPECT_EQ(registeredIn.size(), c.registrations);
        EXPECT_EQ(Dump(store), fresh);
    }
}

// Step 3.7 marks no server for TLS: every row of an older file stays plain http.
TEST_F(SchemaUpgraderTest, ServerRowsOfAnOlderFileStayPlainHttp)
{
    MakeDatabaseAt(3.6);
    {
        LocalStore old;
        old.Open(DbPath());
        old.Exec("INSERT INTO 服务器列表 VALUES('外网','10.1.2.3','8001',0,1,'KVNT')");
    }
    ASSERT_TRUE(Upgrade().ok);
    std::vector<std::string> rows;
    for (const StoreRow& row : store.Query("SELECT 服务器名,加密标志 FROM 服务器列表 ORDER BY 服务器名"))
        rows.push_back(row.Text("服务器名") + "=" + row.Text("加密标志"));
    EXPECT_EQ(rows, (std::vector<std::string>{"外网=0", "本机测试服务器=0"}));
}

TEST_F(SchemaUpgraderTest, PrintSettingsMoveForTheNewLayoutsOnce)
{
    MakeDatabaseAt(2.6);
    config.Write("通用发票打印设置", "3-15-1-1-0-0-0-45-0-0-");
    config.Write("销售发票打印设置", "3-15-1-1-0-0-0-");
    config.Write("建安发票打印设置", "9-1-2-1-0-10-10-20-");
    config.Write("保险业发票打印设置", "3-15-1-1-0-0-0-45-0-0-");

    ASSERT_TRUE(Upgrade().ok);
    ASSERT_TRUE(Upgrade().ok);  // a database already current touches nothing

    EXPECT_EQ(config.Read("通用发票打印设置"), "3-15-1-1-0-0-0-69-0-0-");
    EXPECT_EQ(config.Read("销售发票打印设置"), "3-15-1-1-0-0-0-");
    EXPECT_EQ(config.Read("建安发票打印设置"), "9-1-2-1-0-10-10-44--1--1-");
    EXPECT_EQ(config.Read("保险业发票打印设置"), "3-15-1-1-0-0-0-45-0-0-");
}

TEST_F(SchemaUpgraderTest, ANewDatabaseLeavesCurrentPrintSettingsAlone)
{
    config.Write("通用发票打印设置", "3-15-1-1-0-0-0-45-0-0-");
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
    EXPECT_EQ(failed.finalVersion, "3.1");
    EXPECT_EQ(failed.stepsRun, 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("升级到版本3.2失败：", 0), 0u) << lines.back();
    const auto columns = ColumnsOf(store, "网络发票开票记录主表");
    EXPECT_EQ(std::find(columns.begin(), columns.end(), "代收车船税金额"), columns.end());
    EXPECT_FALSE(store.TableExists("澜州省保险业统一网络发票明细"));

    store.Exec("DROP TABLE 保险业发票附加信息");
    const UpgradeOutcome resumed = Upgrade();
    EXPECT_TRUE(resumed.ok) << resumed.error;
    EXPECT_EQ(VersionsRun(), From("3.2"));
    EXPECT_EQ(Dump(store), FreshDump());
}

TEST_F(SchemaUpgraderTest, KeyRegistrationFailureIsReportedAndTheRunGoesOn)
{
    MakeDatabaseAt(1.0);
    registrationFailure = "ACTaxInt.ocx";

    const UpgradeOutcome outcome = Upgrade();
    EXPECT_TRUE(outcome.ok) << outcome.error;
    EXPECT_EQ(outcome.finalVersion, "3.8");
    EXPECT_EQ(registeredIn, std::vector<std::string>{home.Dir()});
    const auto failure = std::find(lines.begin(), lines.end(), "注册ACTaxInt.ocx失败！请检查该文件是否存在。");
    ASSERT_NE(failure, lines.end());
    EXPECT_EQ(*(failure - 1), "正在升级到版本3.0...");
}

TEST_F(SchemaUpgraderTest, AFailedFirstStartLeavesNoFile)
{
    registration = [](const std::string&) -> std::string { throw std::runtime_error("设备不可用"); };
    EXPECT_THROW(CreateDatabase(home.Dir(), config, clock, registration), StoreError);
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        EXPECT_FALSE(fs::exists(DbPath() + suffix)) << suffix;

    std::ofstream(DbPath()) << "someone else's file";
    EXPECT_THROW(CreateDatabase(home.Dir(), config, clock, {}), StoreError);
    EXPECT_TRUE(fs::exists(DbPath()));
    EXPECT_EQ(fs::file_size(DbPath()), std::string("someone else's file").size());
}

} // namespace
} // namespace kvnt
