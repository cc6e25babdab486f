// The backup and restore window: its pages and choices, and the whole round a clerk makes: a
// backup while the client works, more invoices, then a restore from the login window.
#include "ListDatabase.h"
#include "UiSupport.h"
#include "app/LoginController.h"
#include "app/LoginGateway.h"
#include "app/ui/TFormLoad.h"
#include "ca/CaFunctions.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "maintenance/ui/TFormCopytoFlie.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QtTest>

#include <functional>

using namespace kvnt;

namespace {

using Invoice = test::ListDatabase::Invoice;

// No login is made in these tests.
class NoGateway final : public LoginGateway {
public:
    // Every method refuses or returns empty, so the login window can be driven only through its
    // backup button.
    OnlineLogin LoadMainForm(const std::string&, const std::string&, const std::string&) override
    {
        return OnlineLogin::Refused;
    }
    OnlineLogin LoadSWRYForm(const std::string&, const std::string&) override { return OnlineLogin::Refused; }
    bool ensureReady() override { return false; }
    std::string getValue(const std::string&) override { return {}; }
    std::string getUkeyTime(int) override { return {}; }
    bool getNsr() override { return false; }
};

struct Home {
    // Each test starts with two invoices and one user; the restore test counts against these.
    Home()
    {
        db.Add({"1", 10.00, "2026-12-01", "00000001"});
        db.Add({"1", 20.00, "2026-12-02", "00000002"});
        AddUser("420100000000001");
    }

    void AddUser(const std::string& name)
    {
        // The user is inserted directly, and it shows up in the login window's user list, as the
        // later counts check.
        db.store.Exec("INSERT INTO 用户权限表(用户名称,子用户名,用户类型) VALUES(:A,'','0')", {{":A", name}});
    }

    std::int64_t Invoices()
    {
        // Counts the rows of the invoice master table.
        return db.store.Query("SELECT count(*) AS n FROM 网络发票开票记录主表").front().Integer("n");
    }

    std::unique_ptr<TFormCopytoFlie> Window(CopytoFlieOptions options = {})
    {
        // The parent is nullptr. The options carry the file choosers that tests replace.
        return std::make_unique<TFormCopytoFlie>(db.store, config, log, db.clock, prompter, db.home.Dir(), nullptr,
                                                 std::move(options));
    }

    test::ListDatabase db;
    AppConfig config{db.home.Dir()};
    ErrorLog log{db.home.Dir(), db.clock};
    test::RecordingPrompter prompter;
};

} // namespace

class TFormCopytoFlieTest : public QObject {
    Q_OBJECT
private slots:
    void pagesAndChoices()
    {
        Home h;
        QStringList offered;
        CopytoFlieOptions options;
        // Both choosers record what the window hands them and answer with a fixed file, so no file
        // dialog opens.
        options.chooseNewFile = [&](const QString& suggested) {
            offered << suggested;
            return QString::fromStdString(h.db.home.File("mine.Bak"));
        };
        options.chooseRestoreFile = [&](const QString& current) {
            offered << current;
            return QString::fromStdString(h.db.home.File("other.Bak"));
        };
        auto window = h.Window(options);
        window->show();
        const QString defaultFile = QString::fromStdString(h.db.home.File("Backup/PamBakData.Bak"));
        QCOMPARE(window->windowTitle(), QStringLiteral("数据备份还原"));
        auto* pages = kvnt::test::FindIn<QTabWidget>(*window, "PageControl1");
        QCOMPARE(pages->tabText(0), QStringLiteral("  系统数据备份  "));
        QCOMPARE(pages->tabText(1), QStringLiteral(" 系统数据恢复  "));
        QCOMPARE(pages->currentIndex(), 0);
        // The Backup folder exists once the window is shown.
        QVERIFY(QFileInfo(QString::fromStdString(h.db.home.File("Backup"))).isDir());
        QVERIFY(kvnt::test::FindIn<QRadioButton>(*window, "BackupDefault")->isChecked());
        QVERIFY(!kvnt::test::FindIn<QPushButton>(*window, "BackupFileButton")->isVisible());
        QCOMPARE(kvnt::test::FindIn<QLabel>(*window, "BackupAddress")->text(), "备份地址：" + defaultFile);
        QCOMPARE(kvnt::test::FindIn<QLabel>(*window, "RestoreAddress")->text(), "恢复地址：" + defaultFile);
        test::Screenshot(*window, "TFormCopytoFlie-backup.png");

        kvnt::test::FindIn<QRadioButton>(*window, "BackupOther")->click();
        QVERIFY(kvnt::test::FindIn<QPushButton>(*window, "BackupFileButton")->isVisible());
        kvnt::test::FindIn<QPushButton>(*window, "BackupFileButton")->click();
        // The window appends ".Bak" to the chosen name even when it already ends that way, giving
        // mine.Bak.Bak.
        QCOMPARE(kvnt::test::FindIn<QLabel>(*window, "BackupAddress")->text(),
                 QString::fromStdString("备份地址：" + h.db.home.File("mine.Bak.Bak")));
        // Switching back to the default hides the chooser button and restores the default address.
        kvnt::test::FindIn<QRadioButton>(*window, "BackupDefault")->click();
        QVERIFY(!kvnt::test::FindIn<QPushButton>(*window, "BackupFileButton")->isVisible());
        QCOMPARE(kvnt::test::FindIn<QLabel>(*window, "BackupAddress")->text(), "备份地址：" + defaultFile);

        pages->setCurrentIndex(1);
        kvnt::test::FindIn<QRadioButton>(*window, "RestoreOther")->click();
        kvnt::test::FindIn<QPushButton>(*window, "RestoreFileButton")->click();
        QCOMPARE(kvnt::test::FindIn<QLabel>(*window, "RestoreAddress")->text(),
                 QString::fromStdString("恢复地址：" + h.db.home.File("other.Bak")));
        // The backup chooser was offered a suggested name inside Backup, and the restore chooser
        // was offered the default file as the current one.
        QCOMPARE(offered, (QStringList{QString::fromStdString(h.db.home.File("Backup/MIRDOBAK20261212")), defaultFile}));
        test::Screenshot(*window, "TFormCopytoFlie-restore.png");
        // The progress animation stays hidden while no restore runs.
        QVERIFY(!kvnt::test::FindIn<QProgressBar>(*window, "RestoreAnimation")->isVisible());
        QVERIFY(h.prompter.messages.empty());
    }

    // A backup while the client holds the database open and another connection is writing,
    // more invoices, then the restore from the login window: the later invoices and users are
    // gone, the earlier ones are there. A damaged backup is refused and changes nothing.
    void backupWhileWorkingThenRestoreFromTheLoginWindow()
    {
        Home h;
        LocalStore writer;
        writer.Open(h.db.home.File(LocalStore::FileName));
        // BEGIN IMMEDIATE takes the write lock, and the uncommitted delete is not visible to other
        // connections. The backup must complete while this lock is held and still contain both
        // invoices.
        writer.Exec("BEGIN IMMEDIATE");
        writer.Exec("DELETE FROM 网络发票开票记录主表");
        auto window = h.Window();
        window->show();
        kvnt::test::FindIn<QPushButton>(*window, "BackupStart")->click();
        // The rollback comes only after the backup, so the invoices never really left.
        writer.Exec("ROLLBACK");
        writer.Close();
        QCOMPARE(h.prompter.Last(), std::string("info:数据备份成功！"));
        // The window is closed before more data is added.
        window.reset();

        // A third invoice and a second user are added after the backup, so the restore must drop
        // both.
        h.db.Add({"1", 30.00, "2026-12-12", "00000003"});
        h.AddUser("420100000000009");

        LoginContext login;
        login.ProgramDir = h.db.home.Dir();
        NoGateway gateway;
        CaFunctions ca(login, h.prompter, h.config, h.db.clock);
        LoginController controller(h.db.store, h.config, login, h.prompter, gateway, ca, h.log,
                                   [](const std::string&) { return std::string(); });
        TFormLoad form(controller, h.prompter);
        form.show();
        auto* users = kvnt::test::FindIn<QComboBox>(form, "ComboBoxUser");
        // Two users exist before the restore.
        QCOMPARE(users->count(), 2);

        // WhenModal is set up before the click because the click opens the backup window modally
        // and does not return until it closes. The handler picks the restore page, starts the
        // restore, then returns.
        const auto restoreThroughTheLoginWindow = [&] {
            test::WhenModal([&](QWidget& opened) {
                QCOMPARE(opened.objectName(), QStringLiteral("TFormCopytoFlie"));
                kvnt::test::FindIn<QTabWidget>(opened, "PageControl1")->setCurrentIndex(1);
                kvnt::test::FindIn<QPushButton>(opened, "RestoreStart")->click();
                kvnt::test::FindIn<QPushButton>(opened, "RestoreReturn")->click();
            });
            kvnt::test::FindIn<QPushButton>(form, "ButtonBackup")->click();
        };

        // Cut short, as by a full disk or a pulled stick.
        const QString good = QString::fromStdString(h.db.home.File("Backup/PamBakData.Bak"));
        QVERIFY(QFile::copy(good, good + ".good"));
        // Halving the file imitates a cut-short copy; the intact copy is kept aside to put back
        // afterwards.
        QVERIFY(QFile::resize(good, QFileInfo(good).size() / 2));
        restoreThroughTheLoginWindow();
        QCOMPARE(h.prompter.Last(), std::string("error:选择的数据备份文件已经不完整或版本错误，不能恢复！"));
        // The refused restore leaves the third invoice and the second user in place.
        QCOMPARE(h.Invoices(), 3);
        QCOMPARE(users->count(), 2);

        QVERIFY(QFile::remove(good));
        // Puts the intact backup back and restores again.
        QVERIFY(QFile::rename(good + ".good", good));
        restoreThroughTheLoginWindow();
        QCOMPARE(h.prompter.Last(), std::string("info:数据恢复成功！"));
        // The database is back to the two invoices the backup held, and it passes the integrity
        // check.
        QCOMPARE(h.Invoices(), 2);
        QCOMPARE(h.db.store.IntegrityCheck(), std::string("ok"));
        // The login window's list now shows only the user present at backup time.
        QCOMPARE(users->count(), 1);
        QCOMPARE(users->itemText(0), QStringLiteral("420100000000001"));
        // A successful restore leaves this configuration key set to "1".
        QCOMPARE(h.config.Read("数据刚刚恢复"), std::string("1"));
    }

    // A backup file that holds what our programs never make (a trigger that would change every
    // later invoice, a view) is refused before anything of it is used.
    void backupWithObjectsOfAnotherProgramIsRefused()
    {
        const struct {
            const char* name;
            const char* extra;
        } cases[] = {
            {"trigger.Bak", "CREATE TRIGGER 改金额 AFTER INSERT ON 网络发票开票记录主表 BEGIN UPDATE 网络发票开票记录主表"
                            " SET 金额小写=0 WHERE 开票记录流水号=new.开票记录流水号; END"},
            {"view.Bak", "CREATE VIEW 发票视图 AS SELECT * FROM 网络发票开票记录主表"},
        };
        for (const auto& c : cases) {
            Home h;
            const std::string file = h.db.home.File(c.name);
            // Copies the live database to a file, then changes that copy directly.
            h.db.store.BackupTo(file);
            {
                LocalStore crafted;
                // Invoices deleted in the copy would show in the live count if any of the copy
                // were used. The scope closes the crafted store before the restore opens the file.
                crafted.OpenExclusive(file);
                crafted.Exec("DELETE FROM 网络发票开票记录主表");
                crafted.Exec(c.extra);
            }
            CopytoFlieOptions options;
            // The restore chooser answers with the crafted file.
            options.chooseRestoreFile = [&](const QString&) { return QString::fromStdString(file); };
            auto window = h.Window(options);
            window->show();
            kvnt::test::FindIn<QTabWidget>(*window, "PageControl1")->setCurrentIndex(1);
            kvnt::test::FindIn<QRadioButton>(*window, "RestoreOther")->click();
            kvnt::test::FindIn<QPushButton>(*window, "RestoreFileButton")->click();
            kvnt::test::FindIn<QPushButton>(*window, "RestoreStart")->click();

            QCOMPARE(h.prompter.Last(), std::string("error:选择的数据备份文件不合法，不能恢复！"));
            // Still two invoices, so nothing of the crafted file was applied.
            QCOMPARE(h.Invoices(), 2);
            // No trigger or view reached the live database.
            QVERIFY(h.db.store.Query("SELECT name FROM sqlite_master WHERE type IN ('trigger','view')").empty());
            // The key stays unset after a refused restore.
            QCOMPARE(h.config.Read("数据刚刚恢复"), std::string());
        }
    }
};

KVNT_WINDOW_TEST_MAIN(TFormCopytoFlieTest)
#include "TFormCopytoFlieTest.moc"
