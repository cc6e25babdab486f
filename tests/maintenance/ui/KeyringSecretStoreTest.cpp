/*
 * Checks that when no secret service answers, whether the session bus is missing or running
 * without one, ProgramSecrets writes to the per-user file beside the configuration.
 * CheckFallsBackQuickly writes in one scope and reads in a second scope with fresh store objects,
 * so the value must come from disk. It then checks the file's mode and the total time taken.
 */
#include "maintenance/ui/KeyringSecretStore.h"

#include "TestSupport.h"
#include "foundation/AppConfig.h"
#include "foundation/FileSecretStore.h"
#include "foundation/ProgramSecrets.h"
#include "UiSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace kvnt;

// Where no keyring answers, secrets go to the user's own file beside the configuration and
// outlast the run, and nobody waits long for that.
class KeyringSecretStoreTest : public QObject {
    Q_OBJECT

private:
    static void CheckFallsBackQuickly()
    {
        test::TempHome home;
        const AppConfig config(home.Dir());
        QElapsedTimer clock;
        clock.start();
        {
            KeyringSecretStore keyring(1000);
            const test::KeyringInstalled installed(keyring);
            ProgramSecrets secrets(config);
            QVERIFY(secrets.Write(ProxyPassword.key, "s3cret"));
            // The keyring still reports unavailable after the write, so the value went to the
            // file.
            QVERIFY(!keyring.Available());
            QCOMPARE(secrets.Read("never-written"), std::string());
        }
        {
            KeyringSecretStore nextRun(1000);
            const test::KeyringInstalled installed(nextRun);
            QCOMPARE(ProgramSecrets(config).Read(ProxyPassword.key), std::string("s3cret"));
        }
        // The file is readable and writable by its owner only.
        QCOMPARE(test::ModeOf(home.File(FileSecretStore::FileName)), 0600u);
        // Both rounds together must finish within 4.5 seconds.
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));
    }

private slots:
    void withoutASessionBus()
    {
        // Points the bus address at a socket path that does not exist.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvnt-bus");
        CheckFallsBackQuickly();
    }

    void withASessionBusButNoSecretService()
    {
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        // --print-address puts the bus address on the first output line. Without the daemon, the
        // case is skipped.
        if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
            QSKIP("dbus-daemon is not available");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
        CheckFallsBackQuickly();
        bus.kill();
        bus.waitForFinished();
    }
};

KVNT_WINDOW_TEST_MAIN(KeyringSecretStoreTest)
#include "KeyringSecretStoreTest.moc"
