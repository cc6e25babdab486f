/*
 * Drives the network settings window and its host-info dialog against a fresh database built by
 * CreateDatabase. Proxy mode and server choice come from the configuration and the server list
 * table, and the proxy password comes from a secret store. Confirming writes them back and sets
 * the login context's server URL. Most tests pass the Home's MemorySecretStore; one omits it to
 * see the file store used instead. The host-info test edits through a NetworkSettings object, then
 * opens a new window to see the change kept.
 */
#include "maintenance/ui/TFormNetSet.h"

#include "TestSupport.h"
#include "UiSupport.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/FileSecretStore.h"
#include "foundation/SecretStore.h"
#include "maintenance/ui/TFormHostInfo.h"
#include "upgrader/SchemaUpgrader.h"
#include "UiSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

using namespace kvnt;

class TFormNetSetTest : public QObject {
    Q_OBJECT

private:
    // A fresh program folder with its database, per test.
    struct Home {
        Home()
        {
            // The database is created before the store opens it, and ProgramDir points at the same
            // folder.
            CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
            store.Open(home.File(LocalStore::FileName));
            login.ProgramDir = home.Dir();
        }
        std::unique_ptr<TFormNetSet> Window()
        {
            // Passing &secrets keeps the proxy password in the test's store rather than the user's
            // file.
            return std::make_unique<TFormNetSet>(store, config, login, prompter, nullptr, &secrets);
        }
        test::TempHome home;
        AppConfig config{home.Dir()};
        test::FixedClock clock;
        LocalStore store;
        LoginContext login;
        test::RecordingPrompter prompter;
        MemorySecretStore secrets;
    };

    template <typename T>
    static T* Find(QWidget& window, const char* name) { return kvnt::test::FindIn<T>(window, name); }

    // These are the four proxy fields that are enabled only while the custom proxy is chosen.
    static QList<QLineEdit*> ProxyEdits(QWidget& window)
    {
        return {Find<QLineEdit>(window, "EditProxyHost"), Find<QLineEdit>(window, "EditProxyPort"),
                Find<QLineEdit>(window, "EditProxyUser"), Find<QLineEdit>(window, "EditProxyPassword")};
    }

private slots:
    void openingReflectsTheConfiguration()
    {
        Home h;
        // "1" selects the browser proxy; the next test shows the custom proxy stored as "2".
        h.config.Write("代理服务器设置", "1");
        h.config.Write("代理服务器地址", "proxy.local");
        h.config.Write("代理服务端口", "3128");
        h.secrets.Write(ProxyPassword.key, "pw");
        auto window = h.Window();

        QCOMPARE(window->windowTitle(), QStringLiteral("网络设置"));
        QVERIFY(Find<QRadioButton>(*window, "RadioBrowserProxy")->isChecked());
        QCOMPARE(Find<QLineEdit>(*window, "EditProxyHost")->text(), QStringLiteral("proxy.local"));
        QCOMPARE(Find<QLineEdit>(*window, "EditProxyPort")->text(), QStringLiteral("3128"));
        QCOMPARE(Find<QLineEdit>(*window, "EditProxyPassword")->text(), QStringLiteral("pw"));
        QCOMPARE(Find<QLineEdit>(*window, "EditProxyPassword")->echoMode(), QLineEdit::Password);
        // The fields are disabled because the browser proxy, not the custom one, is chosen.
        for (QLineEdit* edit : ProxyEdits(*window))
            QVERIFY(!edit->isEnabled());
        // With only built-in rows, the default server is chosen and can only be viewed, so the
        // delete action stays hidden.
        QCOMPARE(Find<QComboBox>(*window, "ComboBoxServer")->currentText(), QStringLiteral("本机测试服务器"));
        QCOMPARE(Find<QPushButton>(*window, "ButtonLookEdit")->text(), QStringLiteral("查看"));
        QVERIFY(!Find<QAction>(*window, "ActionDelete")->isVisible());
        // Nothing has changed yet, so OK is disabled.
        QVERIFY(!Find<QPushButton>(*window, "ButtonOk")->isEnabled());
        QCOMPARE(Find<QPushButton>(*window, "ButtonTest")->toolTip(), QStringLiteral("测试网络"));
    }

    void customProxyEnablesTheEditsAndConfirmSavesIt()
    {
        Home h;
        auto window = h.Window();
        window->show();
        QVERIFY(Find<QRadioButton>(*window, "RadioNoProxy")->isChecked());

        QTest::mouseClick(Find<QRadioButton>(*window, "RadioCustomProxy"), Qt::LeftButton);
        for (QLineEdit* edit : ProxyEdits(*window))
            QVERIFY(edit->isEnabled());
        QVERIFY(Find<QPushButton>(*window, "ButtonOk")->isEnabled());

        QTest::keyClicks(Find<QLineEdit>(*window, "EditProxyHost"), "proxy.local");
        QTest::keyClicks(Find<QLineEdit>(*window, "EditProxyPort"), "3128");
        QTest::keyClicks(Find<QLineEdit>(*window, "EditProxyPassword"), "s3cret");
        QTest::mouseClick(Find<QPushButton>(*window, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(window->result(), int(QDialog::Accepted));
        // The custom proxy is stored as "2", and the port is kept in the configuration.
        QCOMPARE(h.config.Read("代理服务器设置"), std::string("2"));
        QCOMPARE(h.config.Read("代理服务端口"), std::string("3128"));
        // The password never reaches the configuration, only the secret store.
        QCOMPARE(h.config.Read("代理用户密码"), std::string());
        QCOMPARE(h.secrets.Read(ProxyPassword.key), std::string("s3cret"));
    }

    void okStaysDisabledUntilSomethingChanges()
    {
        Home h;
        auto window = h.Window();
        window->show();
        auto* ok = Find<QPushButton>(*window, "ButtonOk");
        // Clicking the radio that is already chosen does not count as a change.
        QTest::mouseClick(Find<QRadioButton>(*window, "RadioNoProxy"), Qt::LeftButton);  // already chosen
        QVERIFY(!ok->isEnabled());
        QTest::mouseClick(Find<QRadioButton>(*window, "RadioBrowserProxy"), Qt::LeftButton);
        QVERIFY(ok->isEnabled());
    }

    // Without a store of its own the window keeps the password in the user's file and says so;
    // the check box shows whether the chosen server is reached over TLS.
    void passwordNoteAndTlsMark()
    {
        Home h;
        // A custom row whose 加密标志 is 1, which the TLS mark reflects once the row is chosen.
        h.store.Exec("INSERT INTO 服务器列表(服务器名,服务器地址,服务器端口,选定标志,自定义标志,系统标记,加密标志) "
                     "VALUES('加密','bureau.example','443',0,1,'KVNT',1)");
        // Built without a secret store, the window keeps the password in the file store in the
        // home folder and names that file in the note.
        TFormNetSet window(h.store, h.config, h.login, h.prompter);
        window.show();
        const QString file = QString::fromStdString(h.home.File(FileSecretStore::FileName));
        QCOMPARE(Find<QLabel>(window, "LabelPasswordNote")->text(),
                 QStringLiteral("代理用户密码保存在仅本用户可读的文件“%1”中。").arg(file));
        auto* tls = Find<QCheckBox>(window, "CheckBoxTls");
        // In this window the mark only shows the chosen server's setting and cannot be changed.
        QVERIFY(!tls->isEnabled());
        QVERIFY(!tls->isChecked());

        auto* combo = Find<QComboBox>(window, "ComboBoxServer");
        combo->setCurrentText(QStringLiteral("加密"));
        // setCurrentText does not emit textActivated, so the test emits it to run the window's
        // handler as a user's pick would.
        emit combo->textActivated(combo->currentText());
        QVERIFY(tls->isChecked());

        QTest::mouseClick(Find<QRadioButton>(window, "RadioCustomProxy"), Qt::LeftButton);
        QTest::keyClicks(Find<QLineEdit>(window, "EditProxyHost"), "proxy.local");
        QTest::keyClicks(Find<QLineEdit>(window, "EditProxyPort"), "3128");
        QTest::keyClicks(Find<QLineEdit>(window, "EditProxyPassword"), "s3cret");
        QTest::mouseClick(Find<QPushButton>(window, "ButtonOk"), Qt::LeftButton);
        QCOMPARE(FileSecretStore(file.toStdString()).Read(ProxyPassword.key), std::string("s3cret"));
        // For a TLS row the URL uses https and is built from the row's address and port.
        QCOMPARE(QString::fromStdString(h.login.ServerUrl), QStringLiteral("https://bureau.example:443/kvnt/KVNTConsole"));
    }

    void hostInfoAddsAServerThatBecomesTheChosenUserRow()
    {
        Home h;
        // The dialog is opened on the settings object after Open has loaded it.
        NetworkSettings settings(h.store, h.config, h.login, h.prompter, h.secrets);
        settings.Open();
        TFormHostInfo hostInfo(settings, settings.LookEdit());

        QCOMPARE(hostInfo.windowTitle(), QStringLiteral("主机信息"));
        auto* save = Find<QPushButton>(hostInfo, "ButtonSave");
        auto* add = Find<QPushButton>(hostInfo, "ButtonAdd");
        QVERIFY(!save->isEnabled());
        // Fields are disabled while a built-in row is shown.
        QVERIFY(!Find<QLineEdit>(hostInfo, "EditName")->isEnabled());  // a built-in row is only viewed

        QTest::mouseClick(add, Qt::LeftButton);
        QCOMPARE(Find<QLineEdit>(hostInfo, "EditName")->text(), QStringLiteral("新服务器名"));
        QCOMPARE(Find<QLineEdit>(hostInfo, "EditAddress")->text(), QStringLiteral("127.0.0.1"));
        QCOMPARE(Find<QLineEdit>(hostInfo, "EditPort")->text(), QStringLiteral("80"));
        QVERIFY(save->isEnabled());
        QVERIFY(!add->isEnabled());

        auto* tls = Find<QCheckBox>(hostInfo, "CheckBoxTls");
        QVERIFY(tls->isEnabled());
        QVERIFY(!tls->isChecked());
        QTest::mouseClick(tls, Qt::LeftButton);
        // Saving makes the new row the chosen one with TLS on, and the caption switches to the
        // edit wording.
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!save->isEnabled());
        QVERIFY(add->isEnabled());
        QCOMPARE(QString::fromStdString(settings.ChosenRow()->name), QStringLiteral("新服务器名"));
        QVERIFY(settings.ChosenRow()->tls);
        QCOMPARE(QString::fromStdString(settings.LookEditCaption()), QStringLiteral("修改"));

        // A window opened now shows the new row chosen, editable and deletable.
        auto window = h.Window();
        QCOMPARE(Find<QComboBox>(*window, "ComboBoxServer")->currentText(), QStringLiteral("新服务器名"));
        QCOMPARE(Find<QPushButton>(*window, "ButtonLookEdit")->text(), QStringLiteral("修改"));
        QVERIFY(Find<QAction>(*window, "ActionDelete")->isVisible());
        // The TLS mark follows the saved row.
        QVERIFY(Find<QCheckBox>(*window, "CheckBoxTls")->isChecked());
    }
};

KVNT_WINDOW_TEST_MAIN(TFormNetSetTest)
#include "TFormNetSetTest.moc"
