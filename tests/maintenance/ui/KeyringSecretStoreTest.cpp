#include "maintenance/ui/KeyringSecretStore.h"

#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

using namespace kvnt;

// Where no keyring answers, secrets last for the run, and nobody waits long for that.
class KeyringSecretStoreTest : public QObject {
    Q_OBJECT

private:
    static void CheckFallsBackQuickly()
    {
        QElapsedTimer clock;
        clock.start();
        KeyringSecretStore store(1000);
        store.Write(ProxyPasswordKey, "s3cret");
        QCOMPARE(store.Read(ProxyPasswordKey), std::string("s3cret"));
        QCOMPARE(store.Read("never-written"), std::string());
        QVERIFY(!store.KeyringAnswers());
        QVERIFY2(clock.elapsed() < 2500, qPrintable(QString::number(clock.elapsed())));
    }

private slots:
    void withoutASessionBus()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kvnt-bus");
        CheckFallsBackQuickly();
    }

    void withASessionBusButNoSecretService()
    {
        QProcess bus;
        bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address")});
        if (!bus.waitForStarted() || !bus.waitForReadyRead(5000))
            QSKIP("dbus-daemon is not available");
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
        CheckFallsBackQuickly();
        bus.kill();
        bus.waitForFinished();
    }
};

QTEST_MAIN(KeyringSecretStoreTest)
#include "KeyringSecretStoreTest.moc"
