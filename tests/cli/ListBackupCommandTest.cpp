// kvnt list, backup and restore as scripts use them: local, no login, --home; the restore killed
// at each of its steps, and the database in use by a running client.
#include "ListDatabase.h"
#include "maintenance/BackupCheck.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace kvnt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Invoice = test::ListDatabase::Invoice;

const std::string KvntProgram = KVNT_BINARY_DIR "/src/kvnt";
const std::string Vemra = KVNT_BINARY_DIR "/src/Vemra";

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A program started by the test, ended and reaped when the test is done with it, also when an
// assertion stops the test before.
struct StartedProgram {
    StartedProgram() = default;
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;
    ~StartedProgram() { End(); }

    void End()
    {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }

    pid_t pid = -1;
};

class ListBackupCommandTest : public testing::Test {
protected:
    ListBackupCommandTest()
    {
        db.Add({"1", 100.00, "2026-03-05", "00000001", "通用发票", "甲"});
        db.Add({"0", 50.00, "2026-03-05", "00000002", "通用发票", "乙"});
        db.Add({"3", -30.00, "2026-03-06", "00000003", "通用发票", "丙"});
        db.Add({"1", 8.00, "2025-03-05", "00000004", "通用发票", "丁"});
    }

    // kvnt with its arguments (shell words) and an environment prefix; the exit status.
    int Kvnt(const std::string& arguments, const std::string& environment = "")
    {
        return test::RunCommand(environment + " '" + KvntProgram + "' " + arguments + " --home '" + db.home.Dir() + "' > '" +
                                db.home.File("stdout") + "' 2> '" + db.home.File("stderr") + "'");
    }

    std::int64_t Invoices()
    {
        LocalStore store;
        store.Open(db.home.File(LocalStore::FileName));
        EXPECT_EQ(store.IntegrityCheck(), "ok");
        return store.Query("SELECT count(*) AS n FROM 网络发票开票记录主表").front().Integer("n");
    }

    test::ListDatabase db;
};

TEST_F(ListBackupCommandTest, ListWritesTheDailyAndMonthlyListsAsCsvAndXlsx)
{
    const std::string user = " --user 420100000000001";
    ASSERT_EQ(Kvnt("list" + user + " --from 2026-03-05 --to 2026-03-06 --csv '" + db.home.File("d.csv") + "'"), 0);
    EXPECT_EQ(ReadFile(db.home.File("d.csv")),
              "序号,发票名称,NO码,发票代码,发票号码,开票金额,收款方名称,付款方名称,发票状态,开票日期\r\n"
              "1,通用发票,24200009000100000002,142001100001,00000002,50.00,澜州市示范餐饮有限公司,乙,作废,2026-03-05\r\n"
              "2,通用发票,24200009000100000001,142001100001,00000001,100.00,澜州市示范餐饮有限公司,甲,正常,2026-03-05\r\n"
              "3,通用发票,24200009000100000003,142001100001,00000003,-30.00,澜州市示范餐饮有限公司,丙,红字,2026-03-06\r\n"
              ",总计(作废),1 张,,,50,,,,\r\n"
              ",总计(红字),1 张,,,-30,,,,\r\n"
              ",总计(有效),1 张,,,70,,,,\r\n");

    // Without a file the CSV goes to stdout; the month of March 2026 holds no March 2025 invoice.
    ASSERT_EQ(Kvnt("list" + user + " --month 2026-03 --monthly"), 0);
    EXPECT_EQ(ReadFile(db.home.File("stdout")),
              "序号,发票名称,正常开具金额,正常开具发票数量,作废发票金额,作废发票数量,红字发票金额,红字发票数量,开票日期\r\n"
              "1,通用发票,100.00,1,50.00,1,0.00,0,2026-03-05\r\n"
              "2,通用发票,0.00,0,0.00,0,-30.00,1,2026-03-06\r\n"
              ",总计,100.00,1,50.00,1,-30.00,1,\r\n");

    ASSERT_EQ(Kvnt("list" + user + " --day 2026-03-05 --xlsx '" + db.home.File("d.xlsx") + "'"), 0);
    EXPECT_EQ(test::RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py '" +
                               db.home.File("d.xlsx") + "' > '" + db.home.File("cells") + "'"),
              0);
    const std::string cells = ReadFile(db.home.File("cells"));
    EXPECT_NE(cells.find("F1\ttext\t开票金额\t0.00\tFF0000FF\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("F3\tnumber\t100.00\t0.00\t\n"), std::string::npos) << cells;
    EXPECT_NE(cells.find("C3\ttext\t24200009000100000001\t@\t\n"), std::string::npos) << cells;
}

TEST_F(ListBackupCommandTest, ListRefusesAnUnclearPeriod)
{
    for (const char* arguments :
         {"list --user 420100000000001", "list --user 420100000000001 --day 2026-03-05 --month 2026-03",
          "list --user 420100000000001 --from 2026-03-06 --to 2026-03-05", "list --user 420100000000001 --day 2026-3-5",
          "list --day 2026-03-05", "list --user 420100000000001 --from 2026-03-05"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(Kvnt(arguments), 2);
    }
}

// The restore stopped at each step, as by a power cut: the database is the old or the new one,
// complete, never a mix; the next restore clears what was left and succeeds.
TEST_F(ListBackupCommandTest, RestoreKilledAtAnyStepLeavesTheOldOrTheNewDatabase)
{
    db.store.Close();
    const std::string oldFile = db.home.File("old.Bak");
    const std::string newFile = db.home.File("new.Bak");
    ASSERT_EQ(Kvnt("backup --to '" + oldFile + "'"), 0);
    ASSERT_EQ(Kvnt("backup --to '" + newFile + "'"), 0);
    {
        // The new one is of an older release, so that the restore brings it up to date too.
        LocalStore backup;
        backup.OpenExclusive(newFile);
        backup.Exec("DELETE FROM 网络发票开票记录主表 WHERE 发票状态<>'1'");
        backup.Exec("DROP INDEX 主表_日清单");
        backup.Exec("ALTER TABLE 服务器列表 DROP COLUMN 加密标志");
        backup.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='3.6'");
    }
    const struct {
        const char* point;
        std::int64_t invoices;  // 4 old, 2 new
    } steps[] = {{"restore-staged", 4}, {"restore-upgraded", 4}, {"restore-held", 4},
                 {"restore-kept", 4},   {"restore-swapped", 2},  {"restore-opened", 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.point);
        ASSERT_EQ(Kvnt("restore --from '" + oldFile + "'"), 0) << ReadFile(db.home.File("stderr"));
        ASSERT_EQ(Invoices(), 4);

        EXPECT_EQ(Kvnt("restore --from '" + newFile + "'", std::string("KVNT_FAULT=") + step.point), 75);
        EXPECT_EQ(Invoices(), step.invoices);
        EXPECT_EQ(IsOneMDBfiles(db.home.File(LocalStore::FileName)), BackupAccepted);

        ASSERT_EQ(Kvnt("restore --from '" + newFile + "'"), 0) << ReadFile(db.home.File("stderr"));
        EXPECT_EQ(Invoices(), 2);
        EXPECT_EQ(IsOneMDBfiles(db.home.File(LocalStore::FileName)), BackupAccepted);
        for (const char* leftover : {".restore", ".replaced"})
            EXPECT_FALSE(fs::exists(db.home.File(LocalStore::FileName) + leftover)) << leftover;
    }
    LocalStore restored;
    restored.Open(db.home.File(LocalStore::FileName));
    EXPECT_EQ(RecordedSchemaVersion(restored), 3.8);
    EXPECT_EQ(AppConfig(db.home.Dir()).Read("数据刚刚恢复"), "1");
}

// A backup holding what our programs never make is refused whole: nothing of it reaches the database.
TEST_F(ListBackupCommandTest, RestoreRefusesABackupWithATriggerOrAView)
{
    db.store.Close();
    for (const char* extra : {"CREATE TRIGGER 改金额 AFTER INSERT ON 网络发票开票记录主表 BEGIN UPDATE 网络发票开票记录主表"
                              " SET 金额小写=0 WHERE 开票记录流水号=new.开票记录流水号; END",
                              "CREATE VIEW 发票视图 AS SELECT * FROM 网络发票开票记录主表"}) {
        SCOPED_TRACE(extra);
        const std::string file = db.home.File("crafted.Bak");
        ASSERT_EQ(Kvnt("backup --to '" + file + "'"), 0);
        {
            LocalStore crafted;
            crafted.OpenExclusive(file);
            crafted.Exec("DELETE FROM 网络发票开票记录主表");
            crafted.Exec(extra);
        }
        EXPECT_EQ(Kvnt("restore --from '" + file + "'"), 1);
        EXPECT_NE(ReadFile(db.home.File("stderr")).find("选择的数据备份文件不合法，不能恢复！"), std::string::npos);
        EXPECT_EQ(Invoices(), 4);
        LocalStore live;
        live.Open(db.home.File(LocalStore::FileName));
        EXPECT_TRUE(live.Query("SELECT name FROM sqlite_master WHERE type IN ('trigger','view')").empty());
        EXPECT_EQ(AppConfig(db.home.Dir()).Read("数据刚刚恢复"), "");
    }
}

// While the client runs, a backup is taken from its open database; a restore is refused until the
// client has ended, and then puts the backup in place.
TEST_F(ListBackupCommandTest, BackupWhileTheClientRunsRestoreOnlyAfterIt)
{
    db.store.Close();
    fs::create_directories(db.home.File("run"));
    fs::permissions(db.home.File("run"), fs::perms::owner_all);
    StartedProgram client;
    client.pid = fork();
    ASSERT_GE(client.pid, 0);
    if (client.pid == 0) {
        setenv("XDG_RUNTIME_DIR", db.home.File("run").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("KVNT_AUTOCLOSE_MS", "60000", 1);
        execl(Vemra.c_str(), Vemra.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto running = [&] { return fs::exists(db.home.File(std::string(LocalStore::FileName) + "-shm")); };
    for (int i = 0; i < 500 && !running(); ++i)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(running());

    EXPECT_EQ(Kvnt("backup --to '" + db.home.File("while.Bak") + "'", "umask 000;"), 0);
    db.store.Open(db.home.File(LocalStore::FileName));
    db.Add({"1", 1.00, "2026-03-07", "00000005"});  // issued after the backup
    db.store.Close();
    EXPECT_EQ(Kvnt("restore --from '" + db.home.File("while.Bak") + "'"), 1);
    EXPECT_NE(ReadFile(db.home.File("stderr")).find("数据库正被其他程序使用"), std::string::npos);
    EXPECT_EQ(Invoices(), 5);

    client.End();
    EXPECT_EQ(Kvnt("restore --from '" + db.home.File("while.Bak") + "'", "umask 000;"), 0)
        << ReadFile(db.home.File("stderr"));
    EXPECT_EQ(Invoices(), 4);
    // Backups and the restored database hold payers' identities: their owner's alone.
    EXPECT_EQ(test::ModeOf(db.home.File("while.Bak")), 0600u);
    EXPECT_EQ(test::ModeOf(db.home.File(LocalStore::FileName)), 0600u);
}

} // namespace
} // namespace kvnt
