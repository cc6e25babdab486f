/*
 * Checks LocalStore, the SQLite database the programs share, together with getnsrlsh, which hands
 * out per-table record serials. The fixture builds the database as a first start does and opens
 * it, so each test sees the full schema, and getnsrlsh writes its failures into the fixture's
 * ErrorLog. Statements take values only through named parameters, transactions roll back unless
 * committed, and two connections to one file wait for each other's writes. Opening and creating
 * refuse missing, foreign, damaged or existing files without touching them, and new files get
 * owner-only permissions.
 */
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/IniFile.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A database as a first start makes it, opened like the programs open it.
class LocalStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Builds the schema in the temporary folder, then opens the file the way the programs open
        // it.
        CreateDatabase(home.Dir(), config, clock, {});
        store.Open(home.File(LocalStore::FileName));
    }

    // Passes the fixture's log, so a failed serial leaves an entry the tests can read back.
    std::string Serial(const std::string& table) { return getnsrlsh(store, log, table); }

    // Declared first so the folder exists before config, log and the database are placed in it.
    test::TempHome home;
    test::FixedClock clock;
    AppConfig config{home.Dir()};
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
};

TEST_F(LocalStoreTest, RecordSerialsCountPerTableFromOne)
{
    // Each TABLE_NAME has its own counter in T_XT_LSH: TABLE_ID holds the number and TABLE_BM its
    // 15-digit text.
    EXPECT_EQ(Serial("澜州省税收通用发票明细"), "000000000000001");
    EXPECT_EQ(Serial("澜州省税收通用发票明细"), "000000000000002");
    EXPECT_EQ(Serial("澜州省建筑安装业发票明细"), "000000000000001");
    EXPECT_EQ(Serial("澜州省税收通用发票明细"), "000000000000003");

    const auto rows = store.Query("SELECT TABLE_ID,TABLE_BM FROM T_XT_LSH WHERE TABLE_NAME=:A",
                                  {{":A", "澜州省税收通用发票明细"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Integer("TABLE_ID"), 3);
    EXPECT_EQ(rows[0].Text("TABLE_BM"), "000000000000003");
}

TEST_F(LocalStoreTest, RecordSerialKeepsTheLast15DigitsOfALongCounter)
{
    // Only the last 15 digits are kept: 10^15 has sixteen digits and comes out as fifteen zeros.
    EXPECT_EQ(RecordSerialCode(999999999999999), "999999999999999");
    EXPECT_EQ(RecordSerialCode(1000000000000000), "000000000000000");

    Serial("澜州省销售不动产业发票明细");
    // With the counter at 1234567890123456, the next serial is 1234567890123457, cut to its last
    // 15 digits "234567890123457".
    store.Exec("UPDATE T_XT_LSH SET TABLE_ID=:A WHERE TABLE_NAME=:B",
               {{":A", std::int64_t{1234567890123456}}, {":B", "澜州省销售不动产业发票明细"}});
    EXPECT_EQ(Serial("澜州省销售不动产业发票明细"), "234567890123457");
}

TEST_F(LocalStoreTest, RecordSerialFailureIsLoggedAndGivesEmptyText)
{
    // Without T_XT_LSH the serial fails: it gives "" and logs under the tag, the clock's date-time
    // text and the system-fault description, with the table's name in the message.
    store.Exec("DROP TABLE T_XT_LSH");
    EXPECT_EQ(Serial("澜州省税收通用发票明细"), "");
    const auto entry = IniRead(log.FilePath(), ErrorLog::Section,
                               "getnsrlsh" + DateTimeText(clock.now) + ErrorLog::SystemFault);
    ASSERT_TRUE(entry.has_value());
    EXPECT_NE(entry->find("T_XT_LSH"), std::string::npos) << *entry;
}

// The offline issue takes serials inside its own transaction; giving it up gives them back.
TEST_F(LocalStoreTest, RecordSerialJoinsAnOpenTransaction)
{
    {
        // Leaving the scope without Commit rolls back the serial taken inside, so the next call
        // hands out 1 again.
        LocalStore::Transaction issue(store);
        EXPECT_EQ(Serial("澜州省税收通用发票明细"), "000000000000001");
    }
    EXPECT_EQ(Serial("澜州省税收通用发票明细"), "000000000000001");
}

TEST_F(LocalStoreTest, KindNamesAreReadCrosswise)
{
    // The code is filtered in 发票名称 and the name read from 发票种类代码, the two columns swapped against
    // what their names suggest.
    const auto rows = store.Query("SELECT 发票种类代码 FROM 网络发票代码表 WHERE 发票名称=:A", {{":A", "0003012"}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text("发票种类代码"), "澜州省保险业统一网络发票（单联）");
}

TEST_F(LocalStoreTest, OutsideTextTravelsOnlyAsAValue)
{
    const std::string name = "O'Brien'); DROP TABLE 表名表; --";
    // The quotes and statement text in name are bound as a value, so they are stored verbatim and
    // 表名表 still exists.
    store.Exec("INSERT INTO 用户权限表(用户名称,子用户名,用户类型) VALUES(:A,:A1,'B')", {{":A", name}, {":A1", ""}});
    const auto rows = store.Query("SELECT 用户名称 FROM 用户权限表 WHERE 用户类型='B' AND 用户名称=:A", {{":A", name}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text("用户名称"), name);
    EXPECT_TRUE(store.TableExists("表名表"));
}

TEST_F(LocalStoreTest, MisnamedOrMissingParametersAreRefused)
{
    const std::string insert = "INSERT INTO 用户权限表(用户名称,用户类型) VALUES(:A,:A1)";
    // A missing parameter, an unknown name like :A2, and two statements in one text each throw,
    // and none of them ran: the table remains and no row was added.
    EXPECT_THROW(store.Exec(insert, {{":A", "x"}}), StoreError);
    EXPECT_THROW(store.Exec(insert, {{":A", "x"}, {":A2", "0"}}), StoreError);
    EXPECT_THROW(store.Exec("DELETE FROM 用户权限表; DROP TABLE 表名表"), StoreError);
    EXPECT_TRUE(store.TableExists("表名表"));
    EXPECT_TRUE(store.Query("SELECT * FROM 用户权限表").empty());
}

TEST_F(LocalStoreTest, TransactionKeepsOnlyWhatIsCommitted)
{
    const std::string insert = "INSERT INTO 用户权限表(用户名称,用户类型) VALUES(:A,'2')";
    {
        // No Commit, so this insert is rolled back at the end of the scope.
        LocalStore::Transaction transaction(store);
        store.Exec(insert, {{":A", "dropped"}});
    }
    {
        LocalStore::Transaction transaction(store);
        store.Exec(insert, {{":A", "kept"}});
        transaction.Commit();
    }
    const auto rows = store.Query("SELECT 用户名称 FROM 用户权限表");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Text("用户名称"), "kept");
}

// A check made inside a transaction could be rolled back with it; another database opened is
// checked anew.
TEST_F(LocalStoreTest, ACheckIsRememberedOnlyOutsideATransactionAndUntilTheDatabaseIsOpenedAgain)
{
    {
        LocalStore::Transaction transaction(store);
        // Inside a transaction the check is not remembered; outside it is, until the next Open.
        store.RememberChecked("journal");
        EXPECT_FALSE(store.Checked("journal"));
    }
    store.RememberChecked("journal");
    EXPECT_TRUE(store.Checked("journal"));
    store.Open(home.File(LocalStore::FileName));
    EXPECT_FALSE(store.Checked("journal"));
}

// The window program and kvnt on one folder: a write waits for the other's write to end, and a
// wait that runs out says why.
TEST_F(LocalStoreTest, AWriteWaitsForAnotherProgramsWriteOrFailsWithAClearMessage)
{
    const struct {
        int otherHoldsMs;
        int waitMs;  // 0: the default wait
        bool written;
    } cases[] = {{300, 0, true}, {800, 100, false}};
    for (const auto& c : cases) {
        LocalStore mine, other;
        mine.Open(home.File(LocalStore::FileName));
        other.Open(home.File(LocalStore::FileName));
        if (c.waitMs)
            mine.SetBusyTimeout(c.waitMs);
        std::promise<void> writing;
        // The other connection inserts inside its transaction to take the write lock, signals,
        // holds it for a while, then commits.
        std::thread holder([&] {
            LocalStore::Transaction transaction(other);
            other.Exec("INSERT INTO 用户权限表(用户名称,用户类型) VALUES('other','2')");
            writing.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(c.otherHoldsMs));
            transaction.Commit();
        });
        // Waits until the other connection holds the lock, so this write meets it rather than
        // going first.
        writing.get_future().wait();
        std::string failure;
        try {
            mine.Exec("INSERT INTO 用户权限表(用户名称,用户类型) VALUES('mine','2')");
        } catch (const StoreError& e) {
            failure = e.what();
        }
        // Joined before checking, so the other's commit is done and the fixture's store sees the
        // final rows.
        holder.join();
        EXPECT_EQ(failure.empty(), c.written) << failure;
        if (!c.written)
            EXPECT_EQ(failure.rfind("本地数据库正被另一个程序（开票窗口或kvnt）写入，等待超时，请稍后再试！", 0), 0u);
        EXPECT_EQ(store.Query("SELECT 1 FROM 用户权限表 WHERE 用户名称='mine'").size(), c.written ? 1u : 0u);
        // Clears both programs' rows so the next case starts empty.
        store.Exec("DELETE FROM 用户权限表");
    }
}

TEST_F(LocalStoreTest, MonthOfADateText)
{
    const struct {
        const char* date;
        const char* month;  // "" for NULL
    } cases[] = {{"2009-10-01", "10"}, {"2009-3-1", "3"}, {"2009-13-01", ""}, {"20091001", ""}, {"", ""}};
    for (const auto& c : cases) {
        // month() is an SQL function the store provides: a dashed date with one- or two-digit
        // parts gives the month without a leading zero; month 13, no dashes or empty text give
        // NULL, read back as "".
        const auto rows = store.Query("SELECT month(:A) AS m", {{":A", c.date}});
        EXPECT_EQ(rows.at(0).Text("m"), c.month) << c.date;
    }
}

TEST(LocalStoreOpen, MissingFileIsRefusedAndNotCreated)
{
    test::TempHome home;
    const std::string path = home.File(LocalStore::FileName);
    LocalStore store;
    // Opening does not create the file, and a failed Open leaves the store closed.
    EXPECT_THROW(store.Open(path), StoreError);
    EXPECT_FALSE(store.IsOpen());
    EXPECT_FALSE(fs::exists(path));
}

TEST(LocalStoreOpen, ForeignOrDamagedFileIsRefusedUnchanged)
{
    std::string damaged(8192, '\x5a');
    // The first 16 bytes are SQLite's file header and the rest is filler, so the file looks like a
    // database but its content is damaged.
    damaged.replace(0, 16, std::string("SQLite format 3\0", 16));
    const std::string cases[] = {"", "这不是数据库文件，只是一段文字。\n", std::string(4096, '\0'), damaged};
    for (const std::string& bytes : cases) {
        test::TempHome home;
        const std::string path = home.File(LocalStore::FileName);
        WriteBytes(path, bytes);
        LocalStore store;
        EXPECT_THROW(store.Open(path), StoreError) << bytes.size();
        EXPECT_FALSE(store.IsOpen());
        EXPECT_EQ(ReadBytes(path), bytes);
        // A refused file gets no journal files beside it.
        EXPECT_FALSE(fs::exists(path + "-wal"));
        EXPECT_FALSE(fs::exists(path + "-shm"));
    }
}

TEST(LocalStoreOpen, CreateNeverTakesOverAnExistingFile)
{
    test::TempHome home;
    const std::string path = home.File(LocalStore::FileName);
    WriteBytes(path, "keep me");
    LocalStore store;
    // Create refuses a path that already exists and leaves its bytes as they were.
    EXPECT_THROW(store.Create(path), StoreError);
    EXPECT_EQ(ReadBytes(path), "keep me");
}

// The database holds payers' identity numbers: a new one, and the journal files SQLite makes
// beside it, are their owner's alone whatever the umask.
TEST(LocalStoreOpen, ANewDatabaseAndItsJournalFilesAreTheOwnersAlone)
{
    test::TempHome home;
    // With umask 0 nothing narrows the mode, so 0600 must come from the store itself.
    const test::ScopedUmask permissive(0);
    const std::string path = home.File(LocalStore::FileName);
    LocalStore store;
    store.Create(path);
    // Writing a table makes SQLite create the -wal and -shm files whose modes are checked next.
    store.Exec("CREATE TABLE 试验(x)");
    for (const char* file : {"", "-wal", "-shm"})
        EXPECT_EQ(test::ModeOf(path + file), 0600u) << file;
}

} // namespace
} // namespace kvnt
