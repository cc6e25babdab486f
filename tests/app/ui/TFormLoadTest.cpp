/*
 * Tests the login window TFormLoad against a fresh program folder. The folder's local store holds
 * one selected server row and remembered users of three kinds, and the server gateway refuses
 * every online login. Each test builds a LoginFixture, may seed config values before Open()
 * creates the form, and then drives widgets found by object name. It checks the widgets, the
 * shared LoginContext, the config values the handlers write back and what the recording prompter
 * was told. Find, Items and Leave all dereference form, so Open must come first.
 */
#include "app/ui/TFormLoad.h"

#include "TestSupport.h"
#include "UiSupport.h"
#include "app/LoginController.h"
#include "app/LoginGateway.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/Prompter.h"
#include "UiSupport.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

using namespace kvnt;

namespace {

using Messages = std::vector<std::string>;

// A server that refuses everybody, the way a "■" reply does: the reason was shown.
class RefusingGateway final : public LoginGateway {
public:
    explicit RefusingGateway(Prompter& prompter) : prompter_(prompter) {}
    // Shows one info message and refuses, so a refused login leaves exactly that message and no
    // loggedIn signal.
    OnlineLogin LoadMainForm(const std::string&, const std::string&, const std::string&) override
    {
        prompter_.ShowInfo("■密码错误！");
        return OnlineLogin::Refused;
    }
    // The other overrides answer with a refusal, false or an empty string, so no other controller
    // path can succeed through this gateway.
    OnlineLogin LoadSWRYForm(const std::string&, const std::string&) override { return OnlineLogin::Refused; }
    bool ensureReady() override { return false; }
    std::string getValue(const std::string&) override { return {}; }
    std::string getUkeyTime(int) override { return {}; }
    bool getNsr() override { return false; }

private:
    Prompter& prompter_;
};

// One login window over a fresh program folder with two remembered sub-user accounts.
struct LoginFixture {
    // The user rows give one single user (type '0'), one taxpayer with two sub-users (type '1')
    // and one officer (type '2'). The server row is marked selected, and its address and port
    // become ServerUrl.
    LoginFixture()
    {
        store.Create(home.File(LocalStore::FileName));
        store.ExecScript(
            "CREATE TABLE 用户权限表 (用户名称 varchar(50), 子用户名 varchar(50), 用户类型 varchar(1));"
            "CREATE TABLE 服务器列表 (服务器名 varchar(50), 服务器地址 varchar(100), 服务器端口 varchar(10),"
            " 选定标志 integer, 自定义标志 integer, 系统标记 varchar(10));"
            "INSERT INTO 服务器列表 VALUES('本机','127.0.0.1','8080',1,0,'KVNT');"
            "INSERT INTO 用户权限表 VALUES('000000000000111','','0');"
            "INSERT INTO 用户权限表 VALUES('000000000000222','00000002','1');"
            "INSERT INTO 用户权限表 VALUES('000000000000222','00000003','1');"
            "INSERT INTO 用户权限表 VALUES('张三','','2')");
        // Set before Open, so the registration callback receives this folder.
        login.ProgramDir = home.Dir();
    }

    // Builds a new form each call, so config written before it is what the form restores.
    void Open() { form = std::make_unique<TFormLoad>(controller, prompter); }

    template <typename T> T* Find(const char* name) { return kvnt::test::FindIn<T>(*form, name); }

    // Copies the item texts in order so whole lists can be compared with QCOMPARE.
    QStringList Items(const char* comboName)
    {
        QStringList items;
        auto* combo = Find<QComboBox>(comboName);
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    // Sends a synthetic FocusOut straight to the combo without moving real focus. The reason
    // matters: the default Tab reason counts as leaving, while PopupFocusReason does not.
    void Leave(const char* comboName, Qt::FocusReason reason = Qt::TabFocusReason)
    {
        QFocusEvent leave(QEvent::FocusOut, reason);
        QApplication::sendEvent(Find<QComboBox>(comboName), &leave);
    }

    test::TempHome home;
    LocalStore store;
    // Members are built in declaration order: the folder comes before the config and log, the
    // prompter before the gateway, and the controller after everything it refers to. The form is
    // declared last, so it is destroyed first.
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LoginContext login;
    test::RecordingPrompter prompter;
    RefusingGateway gateway{prompter};
    CaFunctions ca{login, prompter, config, clock};
    Messages registrations;
    // The registration callback records each folder it is asked to register and returns an empty
    // string. With no "注册信息" value it is called once with the home folder; with "1" preset it is
    // not called.
    LoginController controller{store, config, login, prompter, gateway, ca, log,
                               [this](const std::string& dir) {
                                   registrations.push_back(dir);
                                   return std::string();
                               }};
    std::unique_ptr<TFormLoad> form;
};

} // namespace

class TFormLoadTest : public QObject {
    Q_OBJECT
private slots:
    void createsTheSessionAndRestoresNothingAsSingleUser();
    void restoresRememberedModeAndKind();
    void leavingTheBoxesPadsThem();
    void kindSwitchChangesLabelListsAndSubUserRow();
    void modeSwitchIsWrittenBack();
    void failedLoginFocusesAndClearsThePassword();
    void refusedLoginKeepsTheWindowAndClearsThePassword();
    void networkButtonOpensTheSettingsModally();
};

// With an empty config the window defaults to an online single-user session with CA enabled, runs
// registration once and writes the flag "1".
void TFormLoadTest::createsTheSessionAndRestoresNothingAsSingleUser()
{
    LoginFixture f;
    f.Open();
    QCOMPARE(f.form->windowTitle(), QStringLiteral("网络发票登录"));
    QVERIFY(f.login.UserKind == LoginKind::Single);
    QVERIFY(f.login.CaEnabled);
    QCOMPARE(f.login.ServerUrl, std::string("http://127.0.0.1:8080/kvnt/KVNTConsole"));
    QCOMPARE(f.registrations, Messages{f.home.Dir()});
    QCOMPARE(f.config.Read("注册信息"), std::string("1"));
    QVERIFY(f.prompter.messages.empty());

    QVERIFY(f.Find<QRadioButton>("RadioOnline")->isChecked());
    QVERIFY(f.Find<QRadioButton>("RadioSingle")->isChecked());
    // Single-user kind lists only the row of type '0'.
    QCOMPARE(f.Items("ComboBoxUser"), QStringList{"000000000000111"});
    QVERIFY(f.Find<QComboBox>("ComboBoxSubUser")->isHidden());
    QCOMPARE(f.Find<QComboBox>("ComboBoxUser")->toolTip(), QStringLiteral("请输入纳税人流水号非零位"));
    QCOMPARE(f.Find<QLineEdit>("EditPassword")->echoMode(), QLineEdit::Password);
    QCOMPARE(f.Items("ComboBoxCA"), (QStringList{"澜州CA", "颐信CA"}));
    // The choices are written back as the handlers run.
    QCOMPARE(f.config.Read("开票状态"), std::string("0"));
    // The kind codes seen in these tests are "1" single, "2" sub-user and "3" officer; the mode
    // codes are "0" online and "1" offline.
    QCOMPARE(f.config.Read("用户选择类型"), std::string("1"));
}

void TFormLoadTest::restoresRememberedModeAndKind()
{
    LoginFixture f;
    // Seeded before Open: mode "1" restores Offline, kind "2" restores SubUser, and registration
    // flag "1" skips registration.
    f.config.Write("开票状态", "1");
    f.config.Write("用户选择类型", "2");
    f.config.Write("注册信息", "1");
    f.Open();

    QVERIFY(f.Find<QRadioButton>("RadioOffline")->isChecked());
    QVERIFY(f.Find<QRadioButton>("RadioSub")->isChecked());
    QVERIFY(f.login.Mode == WorkMode::Offline);
    QVERIFY(f.login.UserKind == LoginKind::SubUser);
    QVERIFY(!f.Find<QComboBox>("ComboBoxSubUser")->isHidden());
    // The sub-user taxpayer appears once although it has two rows.
    QCOMPARE(f.Items("ComboBoxUser"), QStringList{"000000000000222"});
    QVERIFY(f.registrations.empty());
}

void TFormLoadTest::leavingTheBoxesPadsThem()
{
    // Taxpayer numbers are padded with leading zeros to 15 characters ("123" becomes
    // "000000000000123") and sub-user numbers to 8 ("5" becomes "00000005"). Officer names stay as
    // typed.
    LoginFixture f;
    f.config.Write("用户选择类型", "2");
    f.Open();
    auto* user = f.Find<QComboBox>("ComboBoxUser");
    auto* subUser = f.Find<QComboBox>("ComboBoxSubUser");

    user->setEditText("123");
    f.Leave("ComboBoxUser", Qt::PopupFocusReason);  // opening the list is not leaving
    QCOMPARE(user->currentText(), QStringLiteral("123"));
    f.Leave("ComboBoxUser");
    QCOMPARE(user->currentText(), QStringLiteral("000000000000123"));

    subUser->setEditText("5");
    f.Leave("ComboBoxSubUser");
    QCOMPARE(subUser->currentText(), QStringLiteral("00000005"));

    f.Find<QRadioButton>("RadioOfficer")->click();
    user->setEditText("123");
    f.Leave("ComboBoxUser");
    QCOMPARE(user->currentText(), QStringLiteral("123"));
}

void TFormLoadTest::kindSwitchChangesLabelListsAndSubUserRow()
{
    LoginFixture f;
    f.Open();
    auto* label = f.Find<QLabel>("LabelUser");
    auto* subUser = f.Find<QComboBox>("ComboBoxSubUser");

    // Officer kind hides the sub-user row and lists only the type '2' name.
    f.Find<QRadioButton>("RadioOfficer")->click();
    QCOMPARE(label->text(), QStringLiteral("税收管理员"));
    QVERIFY(subUser->isHidden());
    QCOMPARE(f.Items("ComboBoxUser"), QStringList{"张三"});
    QCOMPARE(f.config.Read("用户选择类型"), std::string("3"));

    f.Find<QRadioButton>("RadioSub")->click();
    QCOMPARE(label->text(), QStringLiteral("纳税人流水号"));
    QVERIFY(!subUser->isHidden());
    QCOMPARE(f.config.Read("用户选择类型"), std::string("2"));
    // Typing a taxpayer fills the sub-user list of that taxpayer.
    f.Find<QComboBox>("ComboBoxUser")->setEditText("000000000000222");
    QCOMPARE(f.Items("ComboBoxSubUser"), (QStringList{"00000002", "00000003"}));

    f.Find<QRadioButton>("RadioSingle")->click();
    QVERIFY(subUser->isHidden());
    QVERIFY(f.login.UserKind == LoginKind::Single);
    QCOMPARE(f.config.Read("用户选择类型"), std::string("1"));
}

void TFormLoadTest::modeSwitchIsWrittenBack()
{
    LoginFixture f;
    f.Open();
    f.Find<QRadioButton>("RadioOffline")->click();
    QCOMPARE(f.config.Read("开票状态"), std::string("1"));
    QVERIFY(f.login.Mode == WorkMode::Offline);
    f.Find<QRadioButton>("RadioOnline")->click();
    QCOMPARE(f.config.Read("开票状态"), std::string("0"));
    // Index 1 of the CA combo selects CaProvider::Second.
    f.Find<QComboBox>("ComboBoxCA")->setCurrentIndex(1);
    QVERIFY(f.login.CaKind == CaProvider::Second);
}

void TFormLoadTest::failedLoginFocusesAndClearsThePassword()
{
    LoginFixture f;
    f.Open();
    // The window is shown and exposed first, so the focus check below sees a real focus widget.
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form.get()));
    auto* password = f.Find<QLineEdit>("EditPassword");
    password->setText("secret");
    QTest::keyClick(password, Qt::Key_Return);  // Enter in the password box logs in

    // An empty taxpayer box gives one warning naming the field, clears the password and puts focus
    // back on the taxpayer box.
    QCOMPARE(f.prompter.messages, Messages{"warning:[纳税人流水号]不能为空，请输入信息！"});
    QVERIFY(password->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Find<QComboBox>("ComboBoxUser")));
}

void TFormLoadTest::refusedLoginKeepsTheWindowAndClearsThePassword()
{
    LoginFixture f;
    f.Open();
    QSignalSpy loggedIn(f.form.get(), &TFormLoad::loggedIn);
    f.Find<QComboBox>("ComboBoxUser")->setEditText("000000000000111");
    f.Find<QLineEdit>("EditPassword")->setText("secret");
    f.Find<QPushButton>("ButtonLogin")->click();

    QCOMPARE(f.prompter.messages, (Messages{"info:■密码错误！"}));
    QCOMPARE(loggedIn.count(), 0);
    QVERIFY(f.Find<QLineEdit>("EditPassword")->text().isEmpty());
    // A refused login leaves the four remembered user rows as they were.
    QCOMPARE(f.store.Query("SELECT * FROM 用户权限表").size(), std::size_t{4});
}

void TFormLoadTest::networkButtonOpensTheSettingsModally()
{
    LoginFixture f;
    f.Open();
    QString shown;
    // click() blocks in the settings dialog's modal loop. The zero timer fires inside that loop,
    // records the active modal's title and closes it, and that lets click() return.
    QTimer::singleShot(0, [&shown] {
        if (QWidget* window = QApplication::activeModalWidget()) {
            shown = window->windowTitle();
            window->close();
        }
    });
    f.Find<QPushButton>("ButtonNetSet")->click();
    QCOMPARE(shown, QStringLiteral("网络设置"));
}

KVNT_WINDOW_TEST_MAIN(TFormLoadTest)
#include "TFormLoadTest.moc"
