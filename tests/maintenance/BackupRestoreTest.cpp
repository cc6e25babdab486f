// Backup and restore of the local database: the checks a restore candidate must pass, the online
// backup while the database is in use, and the window's rules, questions and messages.
#include "ListDatabase.h"
#include "foundation/ErrorLog.h"
#include "foundation/IniFile.h"
#include "invoicing/BatchLedger.h"
#include "invoicing/Journal.h"
#include "maintenance/BackupCheck.h"
#include "maintenance/BackupRestore.h"
#include "maintenance/DatabaseRestore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace kvnt {
namespace {

namespace fs = std::filesystem;
using Invoice = test::ListDatabase::Invoice;

std::int64_t Count(LocalStore& store)
{
    return store.Query("SELECT count(*) AS n FROM 网络发票开票记录主表").front().Integer("n");
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Extras another program could leave in a backup: each would act on the data once restored.
void AddTrigger(LocalStore& s)
{
    s.Exec("CREATE TRIGGER 改金额 AFTER INSERT ON 网络发票开票记录主表 BEGIN UPDATE 网络发票开票记录主表 SET 金额小写=0"
           " WHERE 开票记录流水号=new.开票记录流水号; END");
}
void AddView(LocalStore& s)
{
    s.Exec("CREATE VIEW 发票视图 AS SELECT * FROM 网络发票开票记录主表");
}

class BackupRestoreTest : public testing::Test {
protected:
    BackupRestoreTest()
    {
        for (int i = 0; i < 3; ++i)
            db.Add({"1", 10.00, "2026-12-01", std::to_string(10000000 + i)});
    }

    // A backup of the database as it is now, changed by `edit` afterwards.
    std::string Backup(const std::string& name, const std::function<void(LocalStore&)>& edit = {})
    {
        // Copies the live store into a file in the home folder with BackupTo. Any edit is applied
        // to that copy through its own exclusive connection, never to the live database. That
        // connection closes when `copy` leaves the block, before the path is returned.
        const std::string file = db.home.File(name);
        db.store.BackupTo(file);
        if (edit) {
            LocalStore copy;
            copy.OpenExclusive(file);
            edit(copy);
        }
        return file;
    }

    BackupRestore Window()
    {
        // The window shares the fixture's live store, configuration, error log, clock and
        // prompter. It is rooted in the home folder, and Open has already run, so the tests can
        // read its addresses and labels straight away.
        BackupRestore window(db.store, config, log, db.clock, prompter, db.home.Dir());
        window.Open();
        return window;
    }

    // Hands `run` a status callback that records every text in order, so a test can compare the
    // whole sequence. The bool that `run` returns is dropped here.
    std::vector<std::string> Statuses(const std::function<bool(const BackupRestore::Status&)>& run)
    {
        std::vector<std::string> shown;
        run([&](const std::string& text) { shown.push_back(text); });
        return shown;
    }

    // Members are initialized in declaration order, so `db` must stay first: `config` and `log`
    // are built from its home folder and clock.
    test::ListDatabase db;
    AppConfig config{db.home.Dir()};
    ErrorLog log{db.home.Dir(), db.clock};
    test::RecordingPrompter prompter;
};

TEST_F(BackupRestoreTest, OnlyAnIntactDatabaseOfOurSchemaIsAccepted)
{
    const std::string good = Backup("good.Bak");
    const std::string text = db.home.File("text.Bak");
    WriteFile(text, "not a database");
    const std::string empty = db.home.File("empty.Bak");
    WriteFile(empty, "");
    const std::string bytes = ReadFile(good);
    const std::string truncated = db.home.File("truncated.Bak");
    // Keeps the first half of the valid backup; an 8192-byte copy, for example, becomes a
    // 4096-byte file.
    WriteFile(truncated, bytes.substr(0, bytes.size() / 2));
    // The schema at the start stays readable; the pages of the rows behind it do not.
    std::string scrambled = bytes;
    // Starting two thirds of the way in, every seventh byte is XORed with a fixed mask. In a
    // 3000-byte copy that touches bytes 2000, 2007, 2014 and so on.
    for (std::size_t i = scrambled.size() * 2 / 3; i < scrambled.size(); i += 7)
        scrambled[i] = static_cast<char>(scrambled[i] ^ 0x5A);
    const std::string damaged = db.home.File("damaged.Bak");
    WriteFile(damaged, scrambled);

    // Each case pairs a candidate with the code IsOneMDBfiles must return. Foreign means the file
    // is not a database or holds schema objects outside the expected set. Incomplete means damaged
    // or cut pages, one of the expected tables missing, or a newer recorded version.
    const struct {
        std::string file;
        int result;
    } cases[] = {
        {good, BackupAccepted},
        // With the tables the programs add on first use.
        {Backup("used.Bak",
                [](LocalStore& s) {
                    // Only the constructors matter: the objects are dropped at once, and the
                    // tables they leave must not make the backup foreign.
                    Journal journal(s);
                    BatchLedger ledger(s, "digest");
                }),
         BackupAccepted},
        {text, BackupForeign},
        {empty, BackupForeign},
        {db.home.File("missing.Bak"), BackupForeign},
        {Backup("trigger.Bak", AddTrigger), BackupForeign},
        {Backup("view.Bak", AddView), BackupForeign},
        {Backup("table.Bak", [](LocalStore& s) { s.Exec("CREATE TABLE 其他表 (x)"); }), BackupForeign},
        {Backup("index.Bak", [](LocalStore& s) { s.Exec("CREATE INDEX 其他索引 ON 打印调试(开票日期)"); }),
         BackupForeign},
        // One of our index names, on another table.
        {Backup("moved.Bak",
                [](LocalStore& s) {
                    // The index keeps its expected name but now covers another table, so the check
                    // must compare what an index is on and not only its name.
                    s.Exec("DROP INDEX 主表_开票日期");
                    s.Exec("CREATE INDEX 主表_开票日期 ON 打印调试(开票日期)");
                }),
         BackupForeign},
        {truncated, BackupIncomplete},
        {damaged, BackupIncomplete},
        {Backup("noservers.Bak", [](LocalStore& s) { s.Exec("DROP TABLE 服务器列表"); }), BackupIncomplete},
        {Backup("nousers.Bak", [](LocalStore& s) { s.Exec("DROP TABLE 用户权限表"); }), BackupIncomplete},
        {Backup("newer.Bak",
                [](LocalStore& s) { s.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='4.0' WHERE 有效标记='1'"); }),
         BackupIncomplete},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // The check must be read-only: the candidate's bytes are compared before and after, and no
        // write-ahead log may be left beside it.
        const std::string before = ReadFile(c.file);
        EXPECT_EQ(IsOneMDBfiles(c.file), c.result);
        EXPECT_EQ(ReadFile(c.file), before);
        EXPECT_FALSE(fs::exists(c.file + "-wal"));
    }
}

TEST_F(BackupRestoreTest, BackupIsAConsistentStandaloneCopyWhileTheDatabaseIsInUse)
{
    LocalStore other;
    other.Open(db.home.File(LocalStore::FileName));
    // BEGIN IMMEDIATE takes the write lock, so the uncommitted delete is pending while BackupTo
    // runs. The copy must still hold the three committed rows.
    other.Exec("BEGIN IMMEDIATE");
    other.Exec("DELETE FROM 网络发票开票记录主表");  // not committed while the backup runs
    const std::string file = Backup("copy.Bak");
    other.Exec("ROLLBACK");

    LocalStore copy;
    copy.OpenReadOnly(file);
    EXPECT_EQ(Count(copy), 3);
    EXPECT_EQ(copy.IntegrityCheck(), "ok");
    // The copy uses the delete journal mode, so it stands alone and needs no -wal file next to it.
    EXPECT_EQ(copy.Query("PRAGMA journal_mode").front().Text("journal_mode"), "delete");
    copy.Close();

    // A second backup to the same file replaces the first.
    db.Add({"1", 10.00, "2026-12-02", "20000000"});
    // The same name again: the count of 4 shows that the new copy overwrote the old one rather
    // than failing or appending.
    Backup("copy.Bak");
    copy.OpenReadOnly(file);
    EXPECT_EQ(Count(copy), 4);
}

TEST_F(BackupRestoreTest, BackupAsksFirstAndReportsHowItWent)
{
    BackupRestore window = Window();
    EXPECT_TRUE(fs::is_directory(db.home.File("Backup")));
    EXPECT_EQ(window.BackupAddress(), db.home.File("Backup/PamBakData.Bak"));
    EXPECT_EQ(window.RestoreAddress(), db.home.File("Backup/PamBakData.Bak"));
    // The suggested name carries the fixed clock's date, 2026-12-12, which is also the timestamp
    // seen in the error log below.
    EXPECT_EQ(window.SuggestedName(), "MIRDOBAK20261212");
    window.UseNewBackupFile(db.home.File("Backup/mine.Bak"));
    // The extension is appended unconditionally, so "mine.Bak" becomes "mine.Bak.Bak".
    EXPECT_EQ(window.BackupLabel(), "备份地址：" + db.home.File("Backup/mine.Bak.Bak"));
    window.UseDefaultBackupFile();

    // The first confirmation is declined, so nothing is reported and no file is written. The next
    // call has no scripted answer left and goes ahead.
    prompter.confirmAnswers = {false};
    EXPECT_TRUE(Statuses([&](auto& s) { return window.StartBackup(s); }).empty());
    EXPECT_FALSE(fs::exists(window.BackupAddress()));

    EXPECT_EQ(Statuses([&](auto& s) { return window.StartBackup(s); }),
              (std::vector<std::string>{"正在做备份前的数据整理，请等待......", "正在备份，请等待......",
                                        "备份地址：" + window.BackupAddress()}));
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{
                                     "confirm:确定备份当前数据到如下地址\r" + window.BackupAddress() + "\r的文件中吗？",
                                     "confirm:确定备份当前数据到如下地址\r" + window.BackupAddress() + "\r的文件中吗？",
                                     "info:数据备份成功！"}));
    EXPECT_EQ(IsOneMDBfiles(window.BackupAddress()), BackupAccepted);

    prompter.messages.clear();
    // The target folder does not exist. The backup returns false, shows an error and writes an
    // error-log entry keyed by the clock's time, while the live connection stays usable.
    window.UseNewBackupFile(db.home.File("no such folder/x"));
    EXPECT_FALSE(window.StartBackup([](const std::string&) {}));
    EXPECT_EQ(prompter.Last(), "error:数据备份失败！");
    EXPECT_TRUE(IniRead(log.FilePath(), ErrorLog::Section, "数据备份2026-12-12 10:30:00发生系统异常："));
    EXPECT_EQ(Count(db.store), 3);  // the shared connection still works
}

// Backups hold payers' identity numbers: the folder made for them and every backup file are
// their owner's alone whatever the umask.
TEST_F(BackupRestoreTest, BackupsAndTheirFolderAreTheOwnersAlone)
{
    // With the umask at zero, nothing but the window's own choices can limit the modes. "mine" is
    // given ".Bak" exactly as the label rule above shows.
    const test::ScopedUmask permissive(0);
    BackupRestore window = Window();
    EXPECT_EQ(test::ModeOf(window.DefaultFolder()), 0700u);
    ASSERT_TRUE(window.StartBackup([](const std::string&) {}));
    window.UseNewBackupFile(db.home.File("mine"));
    ASSERT_TRUE(window.StartBackup([](const std::string&) {}));
    for (const std::string& file : {window.DefaultFile(), db.home.File("mine.Bak")})
        EXPECT_EQ(test::ModeOf(file), 0600u) << file;
}

TEST_F(BackupRestoreTest, RestorePutsTheBackupInPlaceOfTheDatabase)
{
    BackupRestore window = Window();
    ASSERT_TRUE(window.StartBackup([](const std::string&) {}));
    // This record exists only in the live database, so the restore must take the row count back
    // from 4 to 3.
    db.Add({"1", 99.00, "2026-12-12", "30000000"});  // issued after the backup
    prompter.messages.clear();

    EXPECT_EQ(Statuses([&](auto& s) { return window.StartRestore(s); }),
              (std::vector<std::string>{"正在恢复，请等待......", "恢复地址：" + window.RestoreAddress()}));
    EXPECT_EQ(prompter.messages,
              (std::vector<std::string>{"confirm:确定恢复如下地址\r" + window.RestoreAddress() + "\r的数据到当前系统吗？",
                                        "info:数据恢复成功！"}));
    // A successful restore leaves this configuration flag at "1"; refused restores leave it empty.
    EXPECT_EQ(config.Read("数据刚刚恢复"), "1");
    ASSERT_TRUE(db.store.IsOpen());
    EXPECT_EQ(Count(db.store), 3);
    EXPECT_EQ(db.store.IntegrityCheck(), "ok");
    // The record added through `db` is seen by a fresh connection, which shows that the live store
    // now uses the restored file on disk.
    db.Add({"1", 1.00, "2026-12-12", "30000001"});  // the restored database is the live one
    LocalStore other;
    other.Open(db.home.File(LocalStore::FileName));
    EXPECT_EQ(Count(other), 4);
    const DatabaseRestore restore(db.store, db.home.Dir(), config, db.clock);
    // Neither the staging copy nor the kept copy of the old database may outlast a successful
    // restore.
    EXPECT_FALSE(fs::exists(restore.StagingPath()));
    EXPECT_FALSE(fs::exists(restore.KeptPath()));
}

TEST_F(BackupRestoreTest, RestoreRefusesWhatItCannotUseAndChangesNothing)
{
    const std::string foreign = db.home.File("foreign.Bak");
    WriteFile(foreign, "PK\x03\x04 a zip file");
    // Each candidate matches one message below: a missing file fails to read, a non-database or an
    // extra trigger or view is illegal, and a missing table or a newer version is incomplete.
    const std::string missingTable = Backup("old.Bak", [](LocalStore& s) { s.Exec("DROP TABLE 服务器列表"); });
    const std::string newer =
        Backup("newer.Bak", [](LocalStore& s) { s.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='4.1'"); });
    const std::string good = Backup("good.Bak", [](LocalStore& s) { s.Exec("DELETE FROM 网络发票开票记录主表"); });

    // Opened only for the last case and kept open until after the loop, so the valid backup is
    // refused while a second connection holds the database.
    LocalStore other;  // another program holding the database open
    const struct {
        std::string file;
        std::string message;
        bool otherOpen = false;
    } cases[] = {
        {db.home.File("missing.Bak"), "warning:原备份数据读取不成功，恢复失败！"},
        {foreign, "error:选择的数据备份文件不合法，不能恢复！"},
        {Backup("trigger.Bak", AddTrigger), "error:选择的数据备份文件不合法，不能恢复！"},
        {Backup("view.Bak", AddView), "error:选择的数据备份文件不合法，不能恢复！"},
        {missingTable, "error:选择的数据备份文件已经不完整或版本错误，不能恢复！"},
        {newer, "error:选择的数据备份文件已经不完整或版本错误，不能恢复！"},
        {good, "error:数据库正被其他程序使用，不能恢复！请关闭其他程序后再试。", true},
    };
    BackupRestore window = Window();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.otherOpen)
            other.Open(db.home.File(LocalStore::FileName));
        window.UseRestoreFile(c.file);
        EXPECT_FALSE(window.StartRestore([](const std::string&) {}));
        EXPECT_EQ(prompter.Last(), c.message);
        // After every refusal the live store is still open with its three rows, and the
        // restored-data flag is still unset.
        ASSERT_TRUE(db.store.IsOpen());
        EXPECT_EQ(Count(db.store), 3);
        EXPECT_EQ(config.Read("数据刚刚恢复"), "");
    }
    // No trigger or view from a refused candidate has reached the live database.
    EXPECT_TRUE(db.store.Query("SELECT name FROM sqlite_master WHERE type IN ('trigger','view')").empty());
    other.Close();
    window.UseRestoreFile(good);
    // With the other connection closed, the same backup now restores. It leaves no invoices,
    // because they were deleted from that copy.
    EXPECT_TRUE(window.StartRestore([](const std::string&) {}));
    EXPECT_EQ(Count(db.store), 0);
}

TEST_F(BackupRestoreTest, AnOlderBackupIsBroughtToTheCurrentSchema)
{
    // The copy is made to look like an older schema: version 3.6, two indexes gone and the TLS
    // column dropped.
    const std::string old = Backup("old.Bak", [](LocalStore& s) {
        s.Exec("DROP INDEX 主表_日清单");
        s.Exec("DROP INDEX 主表_月清单");
        s.Exec("ALTER TABLE 服务器列表 DROP COLUMN 加密标志");
        s.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='3.6' WHERE 有效标记='1'");
    });
    DatabaseRestore restore(db.store, db.home.Dir(), config, db.clock);
    // Restore must bring the copy up to version 3.8 and rebuild the dropped index, without losing
    // the three records.
    EXPECT_EQ(restore.Restore(old).kind, RestoreOutcome::Done);
    EXPECT_EQ(RecordedSchemaVersion(db.store), 3.8);
    EXPECT_EQ(db.store.Query("SELECT name FROM sqlite_master WHERE name='主表_日清单'").size(), 1u);
    EXPECT_EQ(Count(db.store), 3);
}

} // namespace
} // namespace kvnt
