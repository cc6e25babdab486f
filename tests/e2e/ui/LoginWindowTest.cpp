// The login window against the reference bureau with its demo users, as a person logs in.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"
#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "app/ui/TFormLoad.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"
#include "UiSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kvnt;

namespace {

// A fresh program folder whose selected server is the bureau, with the certificate of
// sub-user 00000002 installed, and a login window over it.
struct Session {
    // Order matters: the database is created, opened, pointed at the bureau on port and given the
    // certificate of 00000002 before the form is built on the controller.
    explicit Session(int port)
    {
        CreateDatabase(home.Dir(), config, clock, RegisterKeyDevice);
        store.Open(home.File(LocalStore::FileName));
        test::PointAtBureau(store, port);
        test::InstallCertificate(home, test::MakeTestCertificates(home.File("certs"), "420102757000002", "00000002"));
        login.ProgramDir = home.Dir();
        form = std::make_unique<TFormLoad>(controller, prompter);
    }

    // Finds a child of the login form by object name and widget type.
    template <typename T> T* Find(const char* name) { return test::FindIn<T>(*form, name); }

    // Fills the form as a person would: kind radio, user and sub-user texts, password, then the
    // login button.
    bool LogIn(const char* kindRadio, const QString& user, const QString& subUser, const QString& password)
    {
        Find<QRadioButton>(kindRadio)->click();
        Find<QComboBox>("ComboBoxUser")->setEditText(user);
        Find<QComboBox>("ComboBoxSubUser")->setEditText(subUser);
        Find<QLineEdit>("EditPassword")->setText(password);
        // The spy exists before the click, so an emission during the click is counted; only
        // exactly one emission counts as logged in.
        QSignalSpy loggedIn(form.get(), &TFormLoad::loggedIn);
        Find<QPushButton>("ButtonLogin")->click();
        return loggedIn.count() == 1;
    }

    // Members are built in declaration order and gateway, ca and controller are made from members
    // above them, so moving one below its user would hand it an unbuilt object; form comes last
    // and is destroyed first.
    test::TempHome home;
    test::FixedClock clock;
    AppConfig config{home.Dir()};
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    test::RecordingPrompter prompter;
    OnlineLoginGateway gateway{login, config, prompter, clock};
    CaFunctions ca{login, prompter, config, clock};
    LoginController controller{store, config, login, prompter, gateway, ca, log, RegisterKeyDevice};
    std::unique_ptr<TFormLoad> form;
};

} // namespace

class LoginWindowTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // One bureau with the demo seed serves every slot.
        bureau = std::make_unique<test::BureauProcess>(state.Dir(), std::vector<std::string>{"--seed", "demo"});
    }

    // Three demo users, one per login kind; the officer has no FYHH and only the single user
    // expects KeyFlagB set.
    void demoUsersLogIn_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("subUser");
        QTest::addColumn<QString>("NSRLSH");
        QTest::addColumn<QString>("FYHH");
        QTest::addColumn<bool>("KeyFlagB");
        QTest::newRow("single user") << "RadioSingle" << "420100000000001" << ""
                                     << "420100000000001" << "00000001" << true;
        QTest::newRow("sub-user") << "RadioSub" << "420100000000002" << "2"
                                  << "420100000000002" << "00000002" << false;
        QTest::newRow("tax officer") << "RadioOfficer" << "swry01" << "" << "swry01" << "" << false;
    }

    void demoUsersLogIn()
    {
        QFETCH(QString, kind);
        QFETCH(QString, user);
        QFETCH(QString, subUser);
        Session s(bureau->Port());
        if (!subUser.isEmpty()) {
            // Leaving the sub-user box pads the number, as it does for a person typing.
            s.Find<QRadioButton>(kind.toUtf8().constData())->click();
            s.Find<QComboBox>("ComboBoxSubUser")->setEditText(subUser);
            // The padded result, "2" becoming "00000002", replaces subUser before logging in.
            subUser = QString::fromStdString(s.controller.LeaveSubUserBox(subUser.toStdString()));
        }
        QVERIFY2(s.LogIn(kind.toUtf8().constData(), user, subUser, "123456"),
                 s.prompter.Last().c_str());
        QFETCH(QString, NSRLSH);
        QFETCH(QString, FYHH);
        QFETCH(bool, KeyFlagB);
        QCOMPARE(QString::fromStdString(s.login.NSRLSH), NSRLSH);
        QCOMPARE(QString::fromStdString(s.login.FYHH), FYHH);
        QCOMPARE(s.login.KeyFlagB, KeyFlagB);
        QVERIFY(!s.login.NSR_MC.empty());
        // A successful login adds no prompt.
        QVERIFY(s.prompter.messages.empty());
        // The password box is emptied after logging in.
        QVERIFY(s.Find<QLineEdit>("EditPassword")->text().isEmpty());
        // The user is remembered once.
        QCOMPARE(s.store.Query("SELECT * FROM 用户权限表").size(), std::size_t{1});
    }

    void wrongPasswordShowsTheServersRefusal()
    {
        Session s(bureau->Port());
        // 654321 is not the demo password 123456: the login fails with exactly one prompt
        // beginning "info:■" and no user row is kept.
        QVERIFY(!s.LogIn("RadioSingle", "420100000000001", "", "654321"));
        QCOMPARE(s.prompter.messages.size(), std::size_t{1});
        QVERIFY(s.prompter.Last().rfind("info:■", 0) == 0);
        QVERIFY(s.store.Query("SELECT * FROM 用户权限表").empty());
    }

    void stoppedServerGivesLoginFailed()
    {
        // A bureau of its own, so ending it leaves the shared one running.
        test::TempHome otherState;
        int port = 0;
        {
            // Only the port outlives the braces, where the process object is destroyed; the login
            // then targets that port.
            test::BureauProcess stopped(otherState.Dir(), {"--seed", "demo"});
            port = stopped.Port();
        }
        Session s(port);
        QVERIFY(!s.LogIn("RadioSingle", "420100000000001", "", "123456"));
        // The whole prompt list must be this single warning.
        QCOMPARE(s.prompter.messages, std::vector<std::string>{"warning:登录失败！"});
    }

    void cleanupTestCase() { bureau.reset(); }

private:
    test::TempHome state;
    std::unique_ptr<test::BureauProcess> bureau;
};

KVNT_WINDOW_TEST_MAIN(LoginWindowTest)
#include "LoginWindowTest.moc"
