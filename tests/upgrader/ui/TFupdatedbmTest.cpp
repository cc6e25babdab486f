/*
 * Qt tests for the upgrade window, which drives a SchemaUpgrader, shows one line per step, emits
 * finished with the result and reports a failure to a prompter. Each test creates a current
 * database, then sets its recorded version back so the upgrader has steps to run.
 */
#include "upgrader/ui/TFupdatedbm.h"

#include "TestSupport.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "upgrader/SchemaUpgrader.h"
#include "UiSupport.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kvnt;

class TFupdatedbmTest : public QObject {
    Q_OBJECT
private slots:
    void upgradesAnOlderDatabaseShowingEachStepAndCloses();
    void failingStepIsShownAndReported();
};

namespace {

std::string RecordedVersion(LocalStore& store)
{
    return store.Query("SELECT 本地数据库版本 FROM 数据库版本控制 WHERE 有效标记='1'").front().Text("本地数据库版本");
}

// Returns an empty string, meaning registration succeeded.
const auto NoRegistration = [](const std::string&) { return std::string(); };

} // namespace

void TFupdatedbmTest::upgradesAnOlderDatabaseShowingEachStepAndCloses()
{
    test::TempHome home;
    const AppConfig config(home.Dir());
    const test::FixedClock clock;
    CreateDatabase(home.Dir(), config, clock, NoRegistration);
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    // Setting the version back to 3.3 makes the upgrader run every step after it.
    store.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='3.3' WHERE 有效标记='1'");
    // Drops the column a later step adds, so the file matches one left at 3.3.
    store.Exec("ALTER TABLE 服务器列表 DROP COLUMN 加密标志");  // 3.3 had no TLS mark

    SchemaUpgrader upgrader(store, config, clock, NoRegistration, home.Dir());
    test::RecordingPrompter prompter;
    TFupdatedbm window(upgrader, prompter, 0);
    QCOMPARE(window.windowTitle(), QStringLiteral("本地数据库升级中"));
    // The spy is attached before show, so an emission during the run is not missed.
    QSignalSpy finished(&window, &TFupdatedbm::finished);
    window.show();

    // Showing the window is what starts the upgrade here; the spy waits up to 5 seconds for
    // finished.
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.first().first().toBool(), true);
    QCOMPARE(window.Succeeded(), std::optional<bool>(true));
    QCOMPARE(RecordedVersion(store), std::string("3.9"));
    QCOMPARE(window.Lines(), (QStringList{"正在升级到版本3.4...", "正在升级到版本3.5...", "正在升级到版本3.6...",
                                          "正在升级到版本3.7...", "正在升级到版本3.8...", "正在升级到版本3.9...",
                                          "升级完成，当前版本3.9"}));
    QVERIFY(prompter.messages.empty());
    // QTRY_VERIFY polls until the window has hidden itself after success.
    QTRY_VERIFY(!window.isVisible());
}

void TFupdatedbmTest::failingStepIsShownAndReported()
{
    test::TempHome home;
    const AppConfig config(home.Dir());
    const test::FixedClock clock;
    CreateDatabase(home.Dir(), config, clock, NoRegistration);
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    store.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='3.4' WHERE 有效标记='1'");
    store.Exec("DROP TABLE 行业明细表");  // the 3.5 step inserts into it

    SchemaUpgrader upgrader(store, config, clock, NoRegistration, home.Dir());
    test::RecordingPrompter prompter;
    TFupdatedbm window(upgrader, prompter, 0);
    // Called directly, so the failure can be checked right after it returns.
    window.updatedbm();

    QCOMPARE(window.Succeeded(), std::optional<bool>(false));
    QCOMPARE(RecordedVersion(store), std::string("3.4"));
    QCOMPARE(prompter.messages.size(), std::size_t{1});
    // Exactly one prompt, beginning with "error:".
    QVERIFY(prompter.messages.front().rfind("error:", 0) == 0);
    QVERIFY(!window.Lines().isEmpty());
}

KVNT_WINDOW_TEST_MAIN(TFupdatedbmTest)
#include "TFupdatedbmTest.moc"
