/*
 * Qt tests of QtPrompter's message boxes, confirmation and input dialogs, and of TForminfoshow,
 * the non-modal window that gathers information lines. Each dialog blocks the caller in its own
 * event loop, so a test first arms OnModal or InspectBox and only then calls the prompter. A
 * polling timer waits for the modal window, records what it shows and clicks a button. LongTitled
 * gives a prompter whose boxes carry the long caption but share the same information window.
 * HideTick is called by hand to check when that window hides.
 */
#include "foundation/ui/QtPrompter.h"

#include "foundation/ui/TForminfoshow.h"
#include "foundation/ui/TInputForm.h"
#include "UiSupport.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kvnt;

namespace {

// Runs `act` on the modal window as soon as it is up (the box blocks the caller meanwhile).
void OnModal(std::function<void(QWidget*)> act)
{
    // The timer has no parent and gets rid of itself once it finds the window. Polling works
    // because the box's own event loop still delivers timer events while the caller waits.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            // deleteLater, not delete, because this lambda runs inside the timer's own signal.
            // Stopping the timer keeps it from firing again, so act runs only once.
            poll->deleteLater();
            poll->stop();
            act(modal);
        }
    });
    poll->start(10);
}

// What InspectBox copies out of a box before the click closes it.
struct SeenBox {
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool topMost = false;
    bool appModal = false;
    QStringList buttons;
};

// Inspects the next box and presses the button with the given text.
void InspectBox(SeenBox& seen, const QString& press)
{
    // seen is captured by reference, so it must outlive the box. Each test keeps it on its stack
    // until the prompter call returns.
    OnModal([&seen, press](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        seen.caption = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        seen.topMost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.appModal = box->windowModality() == Qt::ApplicationModal;
        // All button texts are gathered before any click, since clicking closes the box.
        for (QAbstractButton* button : box->buttons())
            seen.buttons << button->text();
        for (QAbstractButton* button : box->buttons())
            if (button->text() == press)
                button->click();
    });
}

} // namespace

class QtPrompterTest : public QObject {
    Q_OBJECT
private slots:
    void boxesHaveTheirCaptionAndIcon_data();
    void boxesHaveTheirCaptionAndIcon();
    void confirmationAnswersTheButtonPressed();
    void longTitledBoxesBreakTheirLinesAtCarriageReturns();
    void inputIsMaskedAndEmptyWhenCancelled();
    void infoLinesShowTheWindowAndHideAfterSevenTicks();
    void infoWindowCanBeEmptiedAndClosingOnlyHides();
};

void QtPrompterTest::boxesHaveTheirCaptionAndIcon_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("icon");
    QTest::newRow("plain") << 0 << "提示" << int(QMessageBox::NoIcon);
    QTest::newRow("info") << 1 << "提示" << int(QMessageBox::Information);
    QTest::newRow("warning") << 2 << "提示" << int(QMessageBox::Warning);
    QTest::newRow("error") << 3 << "提示" << int(QMessageBox::Critical);
    // The system kind uses the long caption with a warning icon.
    QTest::newRow("system") << 4 << "澜州省网络发票系统" << int(QMessageBox::Warning);
}

void QtPrompterTest::boxesHaveTheirCaptionAndIcon()
{
    QFETCH(int, kind);
    QtPrompter prompter;
    SeenBox seen;
    InspectBox(seen, "确定");
    const std::string text = "[开票人]不能为空，请输入信息！";
    // Indexed by kind, so the data rows' 0 to 4 pick ShowPlain through ShowSystemWarning.
    const std::vector<std::function<void()>> show{
        [&] { prompter.ShowPlain(text); }, [&] { prompter.ShowInfo(text); },
        [&] { prompter.ShowWarning(text); }, [&] { prompter.ShowError(text); },
        [&] { prompter.ShowSystemWarning(text); }};
    show.at(kind)();

    // QTEST compares against the current data row's column of that name.
    QTEST(seen.caption, "caption");
    QTEST(int(seen.icon), "icon");
    QCOMPARE(seen.text, QString::fromStdString(text));
    QCOMPARE(seen.buttons, QStringList{"确定"});
    // Every kind of box stays on top and blocks the whole application.
    QVERIFY(seen.topMost);
    QVERIFY(seen.appModal);
}

void QtPrompterTest::confirmationAnswersTheButtonPressed()
{
    QtPrompter prompter;
    SeenBox seen;
    InspectBox(seen, "确定");
    // Pressing 确定 makes AskConfirm return true. The box asks with the question icon and also
    // offers 取消.
    QVERIFY(prompter.AskConfirm("是否作废？"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.caption, QStringLiteral("提示"));
    QVERIFY(seen.buttons.contains("取消"));

    // Reusing seen overwrites its fields but appends to buttons, so only the answer is checked on
    // this second round.
    InspectBox(seen, "取消");
    QVERIFY(!prompter.AskConfirm("是否作废？"));
}

// The windows whose boxes all carry the long title; their information lines still go to the one
// information window.
void QtPrompterTest::longTitledBoxesBreakTheirLinesAtCarriageReturns()
{
    QtPrompter prompter;
    Prompter& titled = prompter.LongTitled();
    SeenBox seen;
    InspectBox(seen, "确定");
    // Carriage returns in the text become line feeds in the box.
    QVERIFY(titled.AskConfirm("确定备份当前数据到如下地址\r/home/a.Bak\r的文件中吗？"));
    QCOMPARE(seen.caption, QStringLiteral("澜州省网络发票系统"));
    QCOMPARE(seen.icon, QMessageBox::Question);
    QCOMPARE(seen.text, QStringLiteral("确定备份当前数据到如下地址\n/home/a.Bak\n的文件中吗？"));
    // LongTitled on an already long-titled prompter returns that same prompter.
    QCOMPARE(&titled.LongTitled(), &titled);

    titled.InfoLine("★数据备份成功！");
    QCOMPARE(prompter.InfoWindow().Lines(), QStringList{"★数据备份成功！"});
}

void QtPrompterTest::inputIsMaskedAndEmptyWhenCancelled()
{
    QtPrompter prompter;
    QString caption;
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    // The input dialog is driven through its only line edit and the buttons named ButtonOK and
    // ButtonCancel.
    OnModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        auto* edit = modal->findChild<QLineEdit*>();
        echo = edit->echoMode();
        edit->setText("abc 123");
        modal->findChild<QPushButton*>("ButtonOK")->click();
    });
    // The typed text comes back as entered, including the space, and the prompt becomes the
    // caption of a password-style edit.
    QCOMPARE(prompter.AskInput("请输入密码"), std::string("abc 123"));
    QCOMPARE(caption, QStringLiteral("请输入密码"));
    QCOMPARE(echo, QLineEdit::Password);

    OnModal([&](QWidget* modal) {
        caption = modal->windowTitle();
        modal->findChild<QLineEdit*>()->setText("typed");
        modal->findChild<QPushButton*>("ButtonCancel")->click();
    });
    // Cancel drops the typed text and returns an empty string.
    QCOMPARE(prompter.AskInput("  "), std::string());
    QCOMPARE(caption, QStringLiteral("录入标题"));  // a blank prompt keeps the caption
}

void QtPrompterTest::infoLinesShowTheWindowAndHideAfterSevenTicks()
{
    QtPrompter prompter;
    prompter.InfoLine("★下载成功！ --2026-12-12 10:30:00");
    TForminfoshow& window = prompter.InfoWindow();
    QCOMPARE(window.windowTitle(), QStringLiteral("网络通讯信息提示"));
    QVERIFY(window.isVisible());
    QVERIFY(!window.isModal());

    // Four ticks pass, then a new line restarts the count. Six more ticks leave the window
    // visible, and the seventh tick since the restart hides it.
    for (int tick = 0; tick < 4; ++tick)
        window.HideTick();
    prompter.InfoLine("■服务器拒绝 --2026-12-12 10:30:04");  // a new line restarts the count
    for (int tick = 0; tick < 6; ++tick)
        window.HideTick();
    QVERIFY(window.isVisible());
    window.HideTick();
    QVERIFY(!window.isVisible());
    // Hiding keeps both lines.
    QCOMPARE(window.Lines(), (QStringList{"★下载成功！ --2026-12-12 10:30:00",
                                          "■服务器拒绝 --2026-12-12 10:30:04"}));
}

void QtPrompterTest::infoWindowCanBeEmptiedAndClosingOnlyHides()
{
    TForminfoshow window;
    window.InfoLine("line");
    // close only hides the window.
    window.close();
    QVERIFY(!window.isVisible());
    QCOMPARE(window.Lines(), QStringList{"line"});  // closing keeps the lines

    // The clear action is found by its object name, ActionClear.
    auto* clear = window.findChild<QAction*>("ActionClear");
    QVERIFY(clear);
    QCOMPARE(clear->text(), QStringLiteral("清空信息"));
    clear->trigger();
    QVERIFY(window.Lines().isEmpty());
}

KVNT_WINDOW_TEST_MAIN(QtPrompterTest)
#include "QtPrompterTest.moc"
