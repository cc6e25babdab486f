// The hall as a person meets it after an online login: its tree, the idle countdown, the
// closing question, the bulletin and the network check, against a small local peer.
#include "LocalHttpServer.h"
#include "SessionStock.h"
#include "UiSupport.h"
#include "TestSupport.h"
#include "app/ui/TInHallForm.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/IniFile.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/TextCodec.h"
#include "invoicing/ui/TMainForm.h"
#include "maintenance/ui/TResportMSGForm.h"
#include "printing/ui/QtPrintSettings.h"
#include "server/HttpClient.h"
#include "upgrader/SchemaUpgrader.h"
#include "UiSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <algorithm>
#include <limits>
#include <memory>

using namespace kvnt;

namespace {

// Served converted to GBK; the bulletin window must show this paragraph's text.
constexpr const char* BulletinPage = "<html><body><p>春节放假通知</p></body></html>";

// A program folder after an online login of the demo single user, a peer that answers the
// hall's downloads (pictures only; stock and limits are refused) and the bulletin page.
struct Hall {
    Hall()
    {
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        // Only the "getfppicinfo" command gets data. Every other command gets the GBK-encoded "■"
        // reply, which leaves stock and limits empty. The pictures reply holds three '@'-separated
        // parts; the tests check only that "ABCD" lands in general and that construction stays
        // empty.
        peer.server.Post("/kvnt/KVNTConsole", [](const httplib::Request& req, httplib::Response& res) {
            const bool pictures = req.get_param_value("command") == "getfppicinfo";
            res.set_content(pictures ? "0000011,ABCD@no comma@9999999,FF" : Utf8ToGbk("■没有数据"), "text/html");
        });
        peer.server.Get("/kvnt/ReportMsg.htm", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(Utf8ToGbk(BulletinPage), "text/html");
        });
        peer.Start();
        login.ProgramDir = home.Dir();
        login.UserKind = LoginKind::Single;
        login.Mode = WorkMode::Online;
        login.UrlUserType = "0";
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.NSR_MC = "澜州市示范餐饮有限公司";
        login.Password = "123456";
        login.BaseUrl = peer.Url("/kvnt");
        login.ServerUrl = login.BaseUrl + "/KVNTConsole";
        options.tickMs = std::numeric_limits<int>::max();  // the timers tick only by Tick()
        options.client = &client;
        // The lambdas read members, so a test can flip connected after Open. ended counts the
        // calls to endProgram, and the test process keeps running.
        options.networkConnected = [this] { return connected; };
        options.endProgram = [this] { ++ended; };
    }

    // Shown, with its display done; what the display said moves to displayMessages.
    TInHallForm& Open()
    {
        // Takes the options as they are at this moment, so tests change options before calling
        // Open.
        form = std::make_unique<TInHallForm>(HallPorts{store, config, login, prompter, clock, log, ca}, options);
        form->show();
        // Spins the event loop until the tree is built, the hall has hidden itself or something
        // was shown. A timeout aborts the whole test run.
        if (!QTest::qWaitFor([this] {
                return Tree()->topLevelItemCount() > 0 || !form->isVisible() || !prompter.messages.empty();
            }))
            qFatal("the hall did not display");
        // Empties prompter.messages, so later checks see only what follows the display.
        displayMessages = std::exchange(prompter.messages, {});
        return *form;
    }

    template <typename T> T* Find(const char* name) { return kvnt::test::FindIn<T>(*form, name); }
    QTreeWidget* Tree() { return Find<QTreeWidget>("TreeView1"); }
    // What the error log holds under a window's tag for the fixed clock's second.
    std::string Logged(const std::string& tag)
    {
        // The key is the tag followed by the fixed clock's timestamp and ErrorLog::SystemFault. An
        // empty string means nothing is logged under it.
        return IniRead(log.FilePath(), ErrorLog::Section, tag + "2026-12-12 10:30:00" + ErrorLog::SystemFault)
            .value_or("");
    }
    QLabel* Countdown() { return Find<QLabel>("LabelCountdown"); }
    // The named timer's second runs out `times` times over.
    void Tick(const char* timer, int times = 1)
    {
        QTimer* ticking = Find<QTimer>(timer);
        for (int i = 0; i < times; ++i)
            if (!QMetaObject::invokeMethod(ticking, "timeout"))
                qFatal("the timer %s does not tick", timer);
    }

    // Searches only the second level, where function nodes keep their code under Qt::UserRole. If
    // no node has the code, qFatal ends the run, so the function never falls off its end.
    QTreeWidgetItem* Node(const QString& code)
    {
        for (int i = 0; i < Tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem* group = Tree()->topLevelItem(i);
            for (int j = 0; j < group->childCount(); ++j) {
                if (group->child(j)->data(0, Qt::UserRole).toString() == code)
                    return group->child(j);
            }
        }
        qFatal("no node %s", qPrintable(code));
    }

    void DoubleClick(QTreeWidgetItem* item)
    {
        Tree()->scrollToItem(item);
        const QRect rect = Tree()->visualItemRect(item);
        // The press of the first click names the item the double click then opens.
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(Tree()->viewport(), Qt::LeftButton, {}, rect.center());
    }

    test::TempHome home;
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    test::RecordingPrompter prompter;
    std::vector<std::string> displayMessages;
    CaFunctions ca{login, prompter, config, clock};
    test::LocalHttpServer peer;
    // Handed to the hall through options.client, so every download reaches the local peer.
    HttpClient client{ClientRole::Shared};
    HallOptions options;
    bool connected = true;
    int ended = 0;
    // Declared last, so the form is destroyed before the store, config and peer it uses.
    std::unique_ptr<TInHallForm> form;
};

// Answers the modal window that opens next, once it is there.
void WhenModal(const std::function<void(QWidget&)>& act)
{
    // The zero timer queues the action. When the code under test then opens a modal window and
    // runs its nested loop, the timer fires inside that loop, and qWaitFor keeps spinning until
    // the modal exists. If none appears before the timeout, act is skipped and the caller's own
    // check fails.
    QTimer::singleShot(0, [act] {
        QWidget* modal = nullptr;
        QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; });
        if (modal)
            act(*modal);
    });
}

} // namespace

class TInHallFormTest : public QObject {
    Q_OBJECT
private slots:
    void onlineSingleUserSeesTheFunctionsOfOnlineMode()
    {
        Hall h;
        TInHallForm& form = h.Open();
        QCOMPARE(form.windowTitle(), QStringLiteral("澜州省网络发票"));
        QCOMPARE(h.Find<QLabel>("LabelTaxpayer")->text(), QStringLiteral("纳税人名称：澜州市示范餐饮有限公司"));
        // The groups and codes are expected in exactly this order for an online single user.
        const QList<QPair<QString, QStringList>> expected{
            {"发票开票", {"KP001"}},
            {"发票处理", {"CX001"}},
            {"清单查询", {"QD001", "QD002"}},
            {"系统维护", {"WH001", "WH002", "WH003", "WH004", "WH005", "WH006"}}};
        QCOMPARE(h.Tree()->topLevelItemCount(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            QTreeWidgetItem* group = h.Tree()->topLevelItem(i);
            QCOMPARE(group->text(0), expected[i].first);
            QStringList codes;
            for (int j = 0; j < group->childCount(); ++j)
                codes << group->child(j)->data(0, Qt::UserRole).toString();
            QCOMPARE(codes, expected[i].second);
        }
        // The refused stock and limits leave empty datasets; the pictures reply is loaded.
        QCOMPARE(form.Session().invoices.ClientDSNSRJC.RowCount(), std::size_t{0});
        QCOMPARE(QString::fromStdString(form.Session().pictures.general), QStringLiteral("ABCD"));
        QVERIFY(form.Session().pictures.construction.empty());
    }

    void builtNodesOpenTheirWindowsModally()
    {
        Hall h;
        TInHallForm& form = h.Open();
        // WhenModal is armed before each OpenFunction, because OpenFunction blocks while its
        // window is modal.
        for (const char* code : {"KP001", "WH003", "WH004", "WH006", "QD001", "QD002", "WH002", "CX001"}) {
            QString opened;
            WhenModal([&](QWidget& window) {
                opened = window.objectName();
                window.close();
            });
            form.OpenFunction(code);
            QVERIFY2(!opened.isEmpty(), code);
        }
        QVERIFY(h.prompter.messages.empty());
    }

    void nodeOfALaterReleaseSaysSo()
    {
        Hall h;
        // "ZZ001" is in no group, so opening it only tells the user the function is not available.
        h.Open().OpenFunction("ZZ001");
        QCOMPARE(h.prompter.Last(), std::string("info:该功能未开通"));
        // A group node opens nothing.
        h.prompter.messages.clear();
        // Top-level item 2 is a group; double-clicking it opens no window and says nothing.
        h.DoubleClick(h.Tree()->topLevelItem(2));
        QVERIFY(h.prompter.messages.empty());
    }

    void idleCountdownShowsInTheLastSecondsAndEndsWithoutQuestion()
    {
        Hall h;
        // The limit is 31 seconds. The backup reminder is on, yet the timeout ending must still
        // ask nothing.
        h.config.Write("系统关闭时间", "31");
        h.config.Write("备份提醒", "1");
        TInHallForm& form = h.Open();
        QVERIFY(h.Countdown()->styleSheet().contains("color: red"));
        // Shown once the countdown is below 30.
        h.Tick("TimerCountdown", 2);
        QVERIFY(!h.Countdown()->isVisible());
        h.Tick("TimerCountdown");
        QVERIFY(h.Countdown()->isVisible());
        QCOMPARE(h.Countdown()->text(), QStringLiteral("系统即将关闭，剩余时限 28 秒"));

        // Any mouse action hides the label and restarts the full limit.
        QTest::mouseMove(h.Find<QLabel>("LabelTaxpayer"), QPoint(3, 4));
        QVERIFY(!h.Countdown()->isVisible());
        QCOMPARE(h.Countdown()->text(), QStringLiteral("系统即将关闭，剩余时限 31 秒"));

        // The program ends on the tick after the countdown reached 0, without a question.
        h.Tick("TimerCountdown", 31);
        QCOMPARE(h.ended, 0);
        QCOMPARE(h.Countdown()->text(), QStringLiteral("系统即将关闭，剩余时限 0 秒"));
        h.Tick("TimerCountdown");
        QCOMPARE(h.ended, 1);
        QVERIFY(form.ClosingByTimeout());
        QVERIFY(h.Countdown()->isVisible());
        // The close after a timeout asks no backup question even though the reminder is on.
        form.close();
        QVERIFY(h.prompter.messages.empty());
    }

    void hiddenPanelComesBackAtTheLeftEdge()
    {
        Hall h;
        h.Open();
        QWidget* panel = h.Find<QWidget>("PanelLeft");
        QWidget* right = h.Find<QWidget>("PanelRight");
        h.Find<QToolButton>("ButtonHidePanel")->click();
        QVERIFY(!panel->isVisible());
        QTRY_COMPARE(right->x(), 0);  // the layout has given the panel's room to the right area
        // TInHallForm::PanelEdge is the distance from the left edge within which the hidden panel
        // comes back.
        QTest::mouseMove(right, QPoint(TInHallForm::PanelEdge + 40, 300));
        QVERIFY(!panel->isVisible());
        QTest::mouseMove(right, QPoint(TInHallForm::PanelEdge - 5, 300));
        QVERIFY(panel->isVisible());
    }

    void closingAsksForTheBackupOnlyWhenTheReminderIsOn()
    {
        Hall h;
        h.Open();
        QVERIFY(!h.Find<QCheckBox>("CheckBoxBackup")->isChecked());
        // Clicking the label toggles the reminder check box, and the handler writes "1".
        QTest::mouseClick(h.Find<QLabel>("LabelBackup"), Qt::LeftButton);
        QCOMPARE(h.config.Read("备份提醒"), std::string("1"));
        QString opened;
        WhenModal([&](QWidget& window) {
            opened = window.objectName();
            window.close();
        });
        // Closing asks the backup confirmation and then opens the backup window, which WhenModal
        // closes.
        h.form->close();
        QCOMPARE(opened, QStringLiteral("TFormCopytoFlie"));
        QCOMPARE(h.prompter.messages, (std::vector<std::string>{"confirm:请您备份数据！如果已经备份请选择【取消】按钮！"}));

        // A second hall starts with the reminder on. Unchecking it writes "0", so closing asks
        // nothing.
        Hall quiet;
        quiet.config.Write("备份提醒", "1");
        quiet.Open();
        QVERIFY(quiet.Find<QCheckBox>("CheckBoxBackup")->isChecked());
        quiet.Find<QCheckBox>("CheckBoxBackup")->click();
        QCOMPARE(quiet.config.Read("备份提醒"), std::string("0"));
        quiet.form->close();
        QVERIFY(quiet.prompter.messages.empty());
    }

    void bulletinOpensByItselfUntilItsMarkWasShown_data()
    {
        QTest::addColumn<QString>("readMark");
        QTest::addColumn<QString>("noticeMark");
        QTest::addColumn<bool>("opens");
        // The bulletin is due when the read mark differs from the stored notice mark, including
        // when none was stored.
        QTest::newRow("new mark") << "M2" << "M1" << true;
        QTest::newRow("never shown") << "M2" << "" << true;
        QTest::newRow("already shown") << "M2" << "M2" << false;
    }

    void bulletinOpensByItselfUntilItsMarkWasShown()
    {
        QFETCH(QString, readMark);
        QFETCH(QString, noticeMark);
        QFETCH(bool, opens);
        Hall h;
        h.config.Write("读取信息标记", readMark.toStdString());
        h.config.Write("公告信息标记", noticeMark.toStdString());
        h.Open();
        auto bulletin = [&] { return h.form->findChild<TResportMSGForm*>("TResportMSGForm"); };
        // Only its timer opens the bulletin by itself: it runs when the bulletin is due.
        QCOMPARE(h.Find<QTimer>("TimerBulletin")->isActive(), opens);
        QVERIFY(!bulletin());
        if (opens) {
            h.Tick("TimerBulletin");
            QTRY_VERIFY(bulletin() && bulletin()->isVisible());
            QCOMPARE(bulletin()->windowTitle(), QStringLiteral("通知"));
            QVERIFY(bulletin()->findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("春节放假通知")));
            QVERIFY(!h.Find<QTimer>("TimerBulletin")->isActive());
        }
        // In every row the notice mark now equals the read mark: the tick wrote it, or it was
        // already equal.
        QCOMPARE(QString::fromStdString(h.config.Read("公告信息标记")), readMark);

        // "请您查看通知" opens it on demand and writes the same mark again.
        QTest::mouseClick(h.Find<QLabel>("LabelNotice"), Qt::LeftButton);
        QTRY_VERIFY(bulletin() && bulletin()->isVisible());
        QCOMPARE(QString::fromStdString(h.config.Read("公告信息标记")), readMark);
        // The session reports the same mark as the config.
        QCOMPARE(QString::fromStdString(h.form->Session().NoticeMark()), readMark);
    }

    void lostNetworkIsReportedOnce()
    {
        Hall h;
        h.Open();
        // A tick while connected says nothing.
        h.Tick("TimerNetwork");
        QVERIFY(h.prompter.messages.empty());
        h.connected = false;
        // Three ticks while disconnected give one warning and stop the timer, so later ticks
        // cannot repeat it.
        h.Tick("TimerNetwork", 3);
        QCOMPARE(h.prompter.messages,
                 std::vector<std::string>{"warning:本地检测您的网络不通，如果您有离线资格，请更换离线开票模式！"});
        QVERIFY(!h.Find<QTimer>("TimerNetwork")->isActive());
    }

    void stockDownloadFailureClosesTheHall()
    {
        Hall h;
        // With the peer stopped, the stock download cannot connect. The hall hides itself, and
        // that ends Open's wait.
        h.peer.Stop();
        h.Open();
        QTRY_VERIFY(!h.form->isVisible());
        // The last display message is a "line:" entry with the fixed clock's time appended.
        QCOMPARE(h.displayMessages.back(),
                 std::string("line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --2026-12-12 10:30:00"));
    }

    void shutdownSettingChangesTheRunningLimit()
    {
        Hall h;
        // 5000 is above the setting window's cap, so the window shows 3600.
        h.config.Write("系统关闭时间", "5000");
        TInHallForm& form = h.Open();
        bool shownCapped = false;
        WhenModal([&](QWidget& window) {
            auto* edit = window.findChild<QLineEdit*>("EditLimit");
            shownCapped = edit->text() == "3600";
            edit->setText("45");
            window.findChild<QPushButton*>("ButtonOk")->click();
        });
        form.OpenFunction("WH006");
        QVERIFY(shownCapped);
        QCOMPARE(h.config.Read("系统关闭时间"), std::string("45"));
        QCOMPARE(h.prompter.Last(), std::string("info:设置关闭时间成功！"));
        // The new limit counts from the next user action.
        QTest::keyClick(&form, Qt::Key_Shift);
        QCOMPARE(h.Countdown()->text(), QStringLiteral("系统即将关闭，剩余时限 45 秒"));
    }

    void escapeLeavesTheHallOpen()
    {
        Hall h;
        h.config.Write("备份提醒", "1");
        TInHallForm& form = h.Open();
        // Escape is sent both to the tree and to the form; neither closes the hall.
        QTest::keyClick(h.Tree(), Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        QApplication::processEvents();
        QVERIFY(form.isVisible());
        QCOMPARE(h.ended, 0);
        QVERIFY(h.prompter.messages.empty());
    }

    // Each opening makes the screen anew over the hall's stock: what the last one was left
    // with (a typed payer, a disabled issue button, a NO. used since) is gone.
    void issuingScreenIsMadeForEveryOpening()
    {
        Hall h;
        TInHallForm& form = h.Open();
        InvoiceSession& invoices = form.Session().invoices;
        // One stock row starting at number 1. The issuing screen shows the code and number joined
        // as "14400000000100000001".
        test::GiveStock(invoices, {{"0000011", "144000000001", 1, 10}});
        WhenModal([&](QWidget& window) {
            QCOMPARE(window.findChild<QLineEdit*>("FWYNO3")->text(), QStringLiteral("14400000000100000001"));
            window.findChild<QComboBox*>("ComboBox2")->setEditText(QStringLiteral("付款单位甲"));
            window.findChild<QPushButton*>("ButtonIssue")->setEnabled(false);
            window.close();
        });
        form.OpenFunction("KP001");
        // No issuing window stays as a child after it closes, so the next opening builds a new
        // one.
        QVERIFY(form.findChildren<TMainForm*>().isEmpty());

        // Number 1 is used, so the next screen must offer number 2 with an empty payer and an
        // enabled issue button.
        invoices.ConsumeNumber("0000011", "144000000001", "00000001");
        QString number, payer;
        bool issueEnabled = false;
        WhenModal([&](QWidget& window) {
            number = window.findChild<QLineEdit*>("FWYNO3")->text();
            payer = window.findChild<QComboBox*>("ComboBox2")->currentText();
            issueEnabled = window.findChild<QPushButton*>("ButtonIssue")->isEnabled();
            window.close();
        });
        form.OpenFunction("KP001");
        QCOMPARE(number, QStringLiteral("14400000000100000002"));
        QCOMPARE(payer, QString());
        QVERIFY(issueEnabled);
    }

    void issuingAsksWhenNoPrinterIsInstalled_data()
    {
        QTest::addColumn<int>("printer");  // 0 none, 1 one, 2 as the system reports
        QTest::addColumn<bool>("asked");
        QTest::newRow("no printer") << 0 << true;
        QTest::newRow("a printer") << 1 << false;
        // This row uses the real printer check, so its expectation follows the machine.
        QTest::newRow("the system's printers") << 2 << !PrinterInstalled();
    }

    void issuingAsksWhenNoPrinterIsInstalled()
    {
        QFETCH(int, printer);
        QFETCH(bool, asked);
        Hall h;
        // Only rows 0 and 1 replace the printer check.
        if (printer < 2)
            h.options.printerInstalled = [printer] { return printer == 1; };
        TInHallForm& form = h.Open();
        test::GiveStock(form.Session().invoices, {{"0000011", "144000000001", 1, 10}});
        // The first confirmation is answered "no", declining to issue without a printer.
        h.prompter.confirmAnswers = {false};
        WhenModal([](QWidget& window) {
            window.findChild<QPushButton*>("ButtonIssue")->click();
            window.close();
        });
        form.OpenFunction("KP001");
        const std::string question = "confirm:您未安装打印机，是否继续开票！";
        const auto& said = h.prompter.messages;
        QCOMPARE(std::count(said.begin(), said.end(), question), asked ? 1 : 0);
        if (asked)  // declined: nothing further happens
            QCOMPARE(said.back(), question);
    }

    // A query that fails in window code is logged under the window's tag and shown; the hall
    // and the program go on.
    void failingQueriesInWindowsAreLoggedAndShown_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("code");  // the function opened; none for the hall's own tree
        QTest::addColumn<QString>("tag");
        // Each row drops one table, opens one function (none for the tree) and expects the log tag
        // of the window that queries it.
        QTest::newRow("function tree") << "表名表" << "" << "InHallForm";
        QTest::newRow("issuing screen's drawers") << "用户权限表" << "KP001" << "MainForm";
        QTest::newRow("print adjustment's sample") << "打印调试" << "WH005" << "FormPrintTS";
    }

    void failingQueriesInWindowsAreLoggedAndShown()
    {
        QFETCH(QString, table);
        QFETCH(QString, code);
        QFETCH(QString, tag);
        Hall h;
        h.options.printerInstalled = [] { return true; };
        const std::string drop = "DROP TABLE " + table.toStdString();
        // The tree's table is dropped before Open so that building the tree fails. The others are
        // dropped after Open, so the hall displays normally and only the opened window fails.
        if (code.isEmpty())
            h.store.Exec(drop);
        TInHallForm& form = h.Open();
        if (!code.isEmpty()) {
            h.store.Exec(drop);
            WhenModal([](QWidget& window) {
                // Any dialog with an "okButton" is accepted before the window closes.
                if (auto* ok = window.findChild<QPushButton*>("okButton"))
                    ok->click();
                window.close();
            });
            form.OpenFunction(code.toStdString());
        }
        std::string logged;
        // Polls until an entry appears under the tag, because the failure may be logged after
        // queued events run.
        QTRY_VERIFY(!(logged = h.Logged(tag.toStdString())).empty());
        QVERIFY2(logged.find(table.toStdString()) != std::string::npos, logged.c_str());
        // The error may be shown during display or afterwards, so both lists are joined, and the
        // error must appear exactly once.
        std::vector<std::string> said = h.displayMessages;
        said.insert(said.end(), h.prompter.messages.begin(), h.prompter.messages.end());
        QVERIFY(std::count(said.begin(), said.end(), "error:发生系统异常：" + logged) == 1);
        QVERIFY(form.isVisible());
        QCOMPARE(h.ended, 0);
    }

    void passwordEditsDropCharactersOutsideTheSet()
    {
        Hall h;
        TInHallForm& form = h.Open();
        QString typed;
        WhenModal([&](QWidget& window) {
            auto* edit = window.findChild<QLineEdit*>("EditNewPassword");
            // The hyphen and the space are dropped, which leaves "ab_cd9".
            QTest::keyClicks(edit, "ab_c-d 9");
            typed = edit->text();
            QCOMPARE(window.windowTitle(), QStringLiteral("用户密码修改"));
            window.close();
        });
        form.OpenFunction("WH004");
        QCOMPARE(typed, QStringLiteral("ab_cd9"));
    }

    void startedUpgradeEndsTheProgramWithoutAQuestion()
    {
        Hall h;
        h.config.Write("备份提醒", "1");
        int checks = 0;
        // Counts the checks and asks to escalate on the first one.
        h.options.autoEscalate = [&checks] { return ++checks > 0; };
        // Built and shown directly instead of through Open, so the test waits on ended rather than
        // on the display.
        h.form = std::make_unique<TInHallForm>(
            HallPorts{h.store, h.config, h.login, h.prompter, h.clock, h.log, h.ca}, h.options);
        h.form->show();
        QTRY_COMPARE(h.ended, 1);
        // The escalation check runs once, and nothing after it builds the tree.
        QCOMPARE(checks, 1);
        QCOMPARE(h.Tree()->topLevelItemCount(), 0);  // nothing more is refreshed or built
        h.form->close();
        QVERIFY(h.prompter.messages.empty());
    }
};

KVNT_WINDOW_TEST_MAIN(TInHallFormTest)
#include "TInHallFormTest.moc"
