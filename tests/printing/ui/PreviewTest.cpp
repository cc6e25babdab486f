/*
 * Drives the print preview window, its launcher and the verification view through their named
 * child widgets and the QPrintPreviewWidget inside them. Each test builds its own Sandbox, a
 * temporary program folder whose database holds the sample invoices, and writes a settings text
 * for the general invoice before opening TPreview2Form on sample 1. ShownPreview then waits until
 * the first status panel shows the bare prompt, which the tests take to mean rendering has
 * finished. Whether a printer exists is decided by the WithPrinter or WithoutPrinter function
 * handed to each form, so both paths run on any machine. In the settings text, fields six to nine
 * are the left, right, top and bottom margins in pixels, as the status bar repeats them.
 */
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "printing/PrintLayout.h"
#include "printing/PrintSettings.h"
#include "printing/LayoutPage.h"
#include "printing/ui/IssuePage.h"
#include "printing/ui/LayoutRenderer.h"
#include "printing/ui/TFormPrintTS.h"
#include "printing/ui/TFormPriview.h"
#include "printing/ui/QtPrintSettings.h"
#include "printing/ui/TPreview2Form.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QFrame>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QSplitterHandle>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace kvnt;

namespace {

constexpr const char* GeneralSettings = "通用发票打印设置";

// A program folder with the sample invoices, and the login's tax office.
struct Sandbox {
    Sandbox()
    {
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        login.ProgramDir = home.Dir();
        login.SWJG_MC = "澜州市地方税务局";
        login.SWJG_DM = "24201000000";
    }

    IssuePage Sample(const char* kind, const char* lsh)
    {
        return OpenIssuePage(store, *IssueLayoutFor(kind), lsh, IssueTable::PrintTest, login, "");
    }

    // Members initialise in declaration order, so home exists before config and log read
    // home.Dir(), and clock before log. The constructor body runs after all of them.
    test::TempHome home;
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    test::RecordingPrompter prompter;
};

// Printer probes handed to the forms in place of a check on the machine.
bool WithPrinter()
{
    return true;
}

bool WithoutPrinter()
{
    return false;
}

// Finds a descendant by object name; when none matches it logs the name and returns null.
template <typename T>
T* Child(QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qWarning("missing control %s", name);
    return child;
}

// Text of the QLabel with this object name.
QString Text(QWidget& window, const char* label)
{
    return Child<QLabel>(window, label)->text();
}

// Shows the preview of the general sample under the stored settings text and waits for the page.
std::unique_ptr<TPreview2Form> ShownPreview(Sandbox& box, const char* settings)
{
    if (settings)
        box.config.Write(GeneralSettings, settings);
    auto form = std::make_unique<TPreview2Form>(box.Sample("0000011", "1"), box.config, box.prompter, nullptr,
                                                WithPrinter);
    form->show();
    // Waits, by QTest's default timeout, until statusPanel1 shows only the prompt. A timeout is
    // only logged, and the assertions that follow then fail on the unrendered page.
    if (!QTest::qWaitFor([&] { return Text(*form, "statusPanel1") == QStringLiteral("状态提示："); }))
        qWarning("the preview did not finish rendering");
    return form;
}

// Saves a screenshot only when KVNT_GRAB_DIR is set, under the given file name in that folder.
void SaveGrab(QWidget& window, const char* name)
{
    const QByteArray dir = qgetenv("KVNT_GRAB_DIR");
    if (!dir.isEmpty())
        window.grab().save(QString::fromUtf8(dir) + QLatin1Char('/') + QLatin1String(name));
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT
private slots:
    void previewShowsEveryControlAfterRestoringTheSettings();
    void previewWithoutPrinterReportsAndStaysClosable();
    void previewWithoutStoredSettingsShowsTheDesignMargins();
    void unknownPaperCodeKeepsTheInvoicePaper();
    void zoomButtonsAreExclusive();
    void wheelScrollsThirtyUnitsPerNotch();
    void clickedPanelSelectsTheEdgeOfThePositionButtons();
    void positionButtonsStopAtTheirLimits_data();
    void positionButtonsStopAtTheirLimits();
    void draggedPanelIsHeldWithinItsLimit();
    void refreshRendersAgain();
    void launcherOffersTheFourSamples();
    void launcherWithoutPrinterOpensNothing();
    void launcherKeepsTheChoiceOfPdfCopies();
    void launcherOpensTheChosenSampleWithItsSettings();
    void verificationPreviewShowsTheWholeInvoiceOnItsPage();
    void statusStampLeavesTheFiguresUnderItLegible();
};

void PreviewTest::previewShowsEveryControlAfterRestoringTheSettings()
{
    Sandbox box;
    auto form = ShownPreview(box, "9-7-1-2-0-30-0-45-0-0-");
    TPreview2Form& w = *form;
    QCOMPARE(w.windowTitle(), QStringLiteral("【预览输出与打印设置】"));
    QVERIFY(w.windowState() & Qt::WindowMaximized);

    const struct {
        const char* name;
        const char* text;
        const char* hint;
    } buttons[] = {{"fitHeightButton", "适高", ""}, {"normalButton", "正常", ""},  {"fitWidthButton", "适宽", ""},
                   {"moveLeftButton", "←", ""},    {"moveRightButton", "→", ""}, {"moveUpButton", "↑", ""},
                   {"moveDownButton", "↓", ""},    {"setupButton", "设置", "打印设置"},
                   {"printButton", "打印", "开始打印"}, {"backButton", "返回", "返回"}};
    for (const auto& b : buttons) {
        QToolButton* button = Child<QToolButton>(w, b.name);
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QString::fromUtf8(b.text));
        QCOMPARE(button->toolTip(), QString::fromUtf8(b.hint));
    }
    QCOMPARE(Child<QGroupBox>(w, "positionGroup")->title(), QStringLiteral("位置移动"));
    QAction* refresh = Child<QAction>(w, "refreshAction");
    QCOMPARE(refresh->text(), QStringLiteral("刷新"));
    QCOMPARE(refresh->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));

    // Ready: enabled, the margins of the stored text on the status bar and in the panels.
    QVERIFY(Child<QWidget>(w, "toolBar")->isEnabled());
    QVERIFY(Child<QToolButton>(w, "backButton")->isEnabled());
    QVERIFY(Child<QToolButton>(w, "fitWidthButton")->isChecked());
    // The status bar repeats the stored text's margins in pixels: left 30, right 0, top 45, bottom
    // 0.
    QCOMPARE(Text(w, "statusPanel2"), QStringLiteral(" 左边界30 /右边界0/上边界45 /下边界0"));
    QCOMPARE(Text(w, "statusPanel3"), QStringLiteral("纸张：(24.10cm×17.78cm)"));
    // Each panel is its margin plus a fixed extra: left 30 + 20 = 50, right 0 + 11 = 11, top 45 +
    // 10 = 55, bottom 0 + 10 = 10. The tooltips carry the bare margin.
    QCOMPARE(Child<QFrame>(w, "leftPanel")->width(), 50);
    QCOMPARE(Child<QFrame>(w, "rightPanel")->width(), 11);
    QCOMPARE(Child<QFrame>(w, "topPanel")->height(), 55);
    QCOMPARE(Child<QFrame>(w, "bottomPanel")->height(), 10);
    QCOMPARE(Child<QFrame>(w, "leftPanel")->toolTip(), QStringLiteral("30"));
    QCOMPARE(Child<QFrame>(w, "topPanel")->toolTip(), QStringLiteral("45"));
    QCOMPARE(Child<QPrintPreviewWidget>(w, "preview")->pageCount(), 1);
    SaveGrab(w, "TPreview2Form.png");
}

void PreviewTest::previewWithoutPrinterReportsAndStaysClosable()
{
    Sandbox box;
    box.config.Write(GeneralSettings, "9-7-1-2-0-30-0-45-0-0-");
    TPreview2Form w(box.Sample("0000011", "1"), box.config, box.prompter, nullptr, WithoutPrinter);
    w.show();
    // QTRY waits, since the report arrives only after the window is shown.
    QTRY_COMPARE(box.prompter.Last(), std::string("error:系统未安装打印机,请先安装打印机！"));
    // Without a printer the status stays on the processing message, the toolbar and back button
    // stay disabled and no page is rendered, yet the window still closes.
    QCOMPARE(Text(w, "statusPanel1"), QStringLiteral("状态提示：正在处理数据，请稍等..."));
    QVERIFY(!Child<QWidget>(w, "toolBar")->isEnabled());
    QVERIFY(!Child<QToolButton>(w, "backButton")->isEnabled());
    QCOMPARE(Child<QPrintPreviewWidget>(w, "preview")->pageCount(), 0);
    QVERIFY(w.close());
    QVERIFY(!w.isVisible());
}

void PreviewTest::previewWithoutStoredSettingsShowsTheDesignMargins()
{
    Sandbox box;
    auto form = ShownPreview(box, nullptr);
    // 10 mm at 96 pixels per inch.
    QCOMPARE(Text(*form, "statusPanel2"), QStringLiteral(" 左边界38 /右边界38/上边界38 /下边界38"));
    QCOMPARE(Child<QPrintPreviewWidget>(*form, "preview")->pageCount(), 1);
    QVERIFY(box.prompter.messages.empty());
}

// A stored paper code that names no paper known here (another driver's, a damaged text) must
// not put the custom-sized invoice on B5, which cuts off the boxes at its right.
void PreviewTest::unknownPaperCodeKeepsTheInvoicePaper()
{
    Sandbox box;
    // The first field, 999, is the paper code.
    auto form = ShownPreview(box, "999-7-1-1-0-30-0-45-0-0-");
    QCOMPARE(Text(*form, "statusPanel3"), QStringLiteral("纸张：(24.10cm×17.78cm)"));  // 241.04 × 177.8 mm
    QCOMPARE(Text(*form, "statusPanel2"), QStringLiteral(" 左边界30 /右边界0/上边界45 /下边界0"));
    QCOMPARE(box.prompter.messages, std::vector<std::string>{"warning:无法识别的纸张类型！"});

    // Applied for print after print, it is reported once.
    box.prompter.messages.clear();
    // Each pass restores into a fresh page and printer through the one QtPrintSettings object.
    QtPrintSettings settings(box.config, box.prompter);
    for (int print = 0; print < 3; ++print) {
        LayoutPage page(*IssueLayoutFor("0000011"));
        QPrinter printer(QPrinter::HighResolution);
        QVERIFY(settings.RestorePrintSettings(GeneralSettings, page, printer));
        const QSizeF paper = printer.pageLayout().fullRect(QPageLayout::Millimeter).size();
        // The paper must stay within 0.05 mm of 241.04 × 177.8 mm on every pass.
        QVERIFY(std::abs(paper.width() - 241.04) < 0.05 && std::abs(paper.height() - 177.8) < 0.05);
    }
    // After the clear, three restores through one QtPrintSettings add a single warning.
    QCOMPARE(box.prompter.messages, std::vector<std::string>{"warning:无法识别的纸张类型！"});
}

void PreviewTest::zoomButtonsAreExclusive()
{
    Sandbox box;
    auto form = ShownPreview(box, "9-7-1-1-0-30-0-45-0-0-");
    auto* preview = Child<QPrintPreviewWidget>(*form, "preview");
    // The preview opens fitted to width, matching the checked fitWidthButton.
    QCOMPARE(preview->zoomMode(), QPrintPreviewWidget::FitToWidth);

    Child<QToolButton>(*form, "normalButton")->click();
    QCOMPARE(preview->zoomMode(), QPrintPreviewWidget::CustomZoom);
    // Normal means a custom zoom of factor 1, and it unchecks fit width.
    QCOMPARE(preview->zoomFactor(), 1.0);
    QVERIFY(!Child<QToolButton>(*form, "fitWidthButton")->isChecked());

    Child<QToolButton>(*form, "fitHeightButton")->click();
    QCOMPARE(preview->zoomMode(), QPrintPreviewWidget::FitInView);
    QVERIFY(!Child<QToolButton>(*form, "normalButton")->isChecked());
}

void PreviewTest::wheelScrollsThirtyUnitsPerNotch()
{
    Sandbox box;
    auto form = ShownPreview(box, "9-7-1-1-0-30-0-45-0-0-");
    // A small window makes the page at normal zoom overflow both ways, so both scroll bars reach
    // past 100.
    form->resize(500, 400);
    Child<QToolButton>(*form, "normalButton")->click();
    QGraphicsView* view = Child<QPrintPreviewWidget>(*form, "preview")->findChild<QGraphicsView*>();
    QVERIFY(view);
    QScrollBar* vertical = view->verticalScrollBar();
    QScrollBar* horizontal = view->horizontalScrollBar();
    QTRY_VERIFY(vertical->maximum() > 100 && horizontal->maximum() > 100);
    vertical->setValue(0);
    horizontal->setValue(0);

    auto wheel = [&](int notches, Qt::KeyboardModifiers modifiers) {
        const QPointF at(view->viewport()->width() / 2.0, view->viewport()->height() / 2.0);
        // An angle delta of -120 is one wheel notch down, sent at the middle of the viewport.
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    wheel(2, Qt::NoModifier);
    // Two notches give 60, so 30 per notch. Control turns a notch horizontal and leaves the
    // vertical bar alone, and -1 notch moves back up by 30.
    QCOMPARE(vertical->value(), 60);
    QCOMPARE(horizontal->value(), 0);
    wheel(1, Qt::ControlModifier);
    QCOMPARE(horizontal->value(), 30);
    QCOMPARE(vertical->value(), 60);
    wheel(-1, Qt::NoModifier);
    QCOMPARE(vertical->value(), 30);
}

void PreviewTest::clickedPanelSelectsTheEdgeOfThePositionButtons()
{
    Sandbox box;
    auto form = ShownPreview(box, "9-7-1-1-0-30-0-45-0-0-");
    auto enabled = [&](const char* name) { return Child<QToolButton>(*form, name)->isEnabled(); };
    // The left edge at start.
    QVERIFY(enabled("moveLeftButton") && enabled("moveRightButton"));
    QVERIFY(!enabled("moveUpButton") && !enabled("moveDownButton"));

    // Clicking the bottom panel selects a top or bottom edge: only up and down are enabled.
    // Clicking the right panel returns to left and right.
    QTest::mouseClick(Child<QFrame>(*form, "bottomPanel"), Qt::LeftButton);
    QVERIFY(!enabled("moveLeftButton") && !enabled("moveRightButton"));
    QVERIFY(enabled("moveUpButton") && enabled("moveDownButton"));

    QTest::mouseClick(Child<QFrame>(*form, "rightPanel"), Qt::LeftButton);
    QVERIFY(enabled("moveLeftButton") && enabled("moveRightButton"));
    QVERIFY(!enabled("moveUpButton") && !enabled("moveDownButton"));
}

void PreviewTest::positionButtonsStopAtTheirLimits_data()
{
    QTest::addColumn<QString>("panel");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("panelSize");

    // Left 40 plus 20 presses of one pixel each would reach 60 but stops at 50; the panel is then
    // 50 + 20 = 70.
    QTest::newRow("right on the left edge stops at 50")
        << "leftPanel" << "moveRightButton" << "9-7-1-1-0-40-5-20-20-0-" << 20
        << " 左边界50 /右边界5/上边界20 /下边界20" << 70;
    // Left 3 minus 5 presses stops at 0, so the panel is just its extra 20.
    QTest::newRow("left on the left edge stops at 0")
        << "leftPanel" << "moveLeftButton" << "9-7-1-1-0-3-5-20-20-0-" << 5 << " 左边界0 /右边界5/上边界20 /下边界20"
        << 20;
    // On the right edge, moving left widens the right margin: 45 + 9 stops at 50, and the panel is
    // 50 + 11 = 61.
    QTest::newRow("left on the right edge stops at 50")
        << "rightPanel" << "moveLeftButton" << "9-7-1-1-0-3-45-20-20-0-" << 9
        << " 左边界3 /右边界50/上边界20 /下边界20" << 61;
    // Top 65 + 9 stops at 70, giving a panel of 70 + 10 = 80; the bottom edge moving up stops at
    // 70 the same way.
    QTest::newRow("down on the top edge stops at 70")
        << "topPanel" << "moveDownButton" << "9-7-1-1-0-3-5-65-20-0-" << 9 << " 左边界3 /右边界5/上边界70 /下边界20"
        << 80;
    QTest::newRow("up on the bottom edge stops at 70")
        << "bottomPanel" << "moveUpButton" << "9-7-1-1-0-3-5-20-66-0-" << 9
        << " 左边界3 /右边界5/上边界20 /下边界70" << 80;
    // Bottom 2 minus 4 presses stops at 0, leaving a panel of 10.
    QTest::newRow("down on the bottom edge stops at 0")
        << "bottomPanel" << "moveDownButton" << "9-7-1-1-0-3-5-20-2-0-" << 4 << " 左边界3 /右边界5/上边界20 /下边界0"
        << 10;
}

void PreviewTest::positionButtonsStopAtTheirLimits()
{
    QFETCH(QString, panel);
    QFETCH(QString, button);
    QFETCH(QString, settings);
    QFETCH(int, presses);
    QFETCH(QString, status);
    QFETCH(int, panelSize);

    Sandbox box;
    auto form = ShownPreview(box, settings.toUtf8().constData());
    auto* edge = Child<QFrame>(*form, panel.toLatin1().constData());
    QTest::mouseClick(edge, Qt::LeftButton);
    for (int i = 0; i < presses; ++i)
        Child<QToolButton>(*form, button.toLatin1().constData())->click();

    QCOMPARE(Text(*form, "statusPanel2"), status);
    const bool side = panel == QLatin1String("leftPanel") || panel == QLatin1String("rightPanel");
    QCOMPARE(side ? edge->width() : edge->height(), panelSize);
    // The tooltip is the panel size less its fixed extra: 20 on the left, 11 on the right and 10
    // at top and bottom.
    QCOMPARE(edge->toolTip(), QString::number(panelSize - (panel == QLatin1String("leftPanel")    ? 20
                                                           : panel == QLatin1String("rightPanel") ? 11
                                                                                                  : 10)));
}

void PreviewTest::draggedPanelIsHeldWithinItsLimit()
{
    Sandbox box;
    auto form = ShownPreview(box, "9-7-1-1-0-30-0-45-0-0-");
    auto* columns = Child<QSplitter>(*form, "columnSplitter");
    // Handle 1 lies between the splitter's first two widgets; this test drags it as the left
    // panel's edge.
    QSplitterHandle* handle = columns->handle(1);
    // Drag the left panel's edge 200 pixels to the right, in small steps as a mouse does.
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    // Twenty moves of 10 pixels with the left button held, as press, move and release events.
    for (int dx = 10; dx <= 200; dx += 10) {
        QMouseEvent move(QEvent::MouseMove, grip + QPoint(dx, 0), handle->mapToGlobal(grip + QPoint(dx, 0)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip + QPoint(200, 0));

    // The 200 pixels would widen the panel to 250, a margin of 230. It is held at 70, a margin of
    // 50, in the page, the status bar and the panel alike.
    QCOMPARE(Child<QFrame>(*form, "leftPanel")->width(), 70);
    QCOMPARE(form->Page().margins.left, 50);
    QCOMPARE(Text(*form, "statusPanel2"), QStringLiteral(" 左边界50 /右边界0/上边界45 /下边界0"));
}

void PreviewTest::refreshRendersAgain()
{
    Sandbox box;
    auto form = ShownPreview(box, "9-7-1-1-0-30-0-45-0-0-");
    Child<QToolButton>(*form, "normalButton")->click();
    // The spy is attached after the click on normal, so it counts only the paint request from
    // refresh. Refresh also sets the zoom back to fit width.
    QSignalSpy painted(Child<QPrintPreviewWidget>(*form, "preview"), &QPrintPreviewWidget::paintRequested);
    Child<QAction>(*form, "refreshAction")->trigger();
    QCOMPARE(painted.count(), 1);
    QVERIFY(Child<QToolButton>(*form, "fitWidthButton")->isChecked());
    QCOMPARE(Text(*form, "statusPanel1"), QStringLiteral("状态提示："));
}

void PreviewTest::launcherOffersTheFourSamples()
{
    Sandbox box;
    // Made with new and no parent; its close button closes and frees it, which the QPointer below
    // observes.
    auto* w = new TFormPrintTS(box.store, box.config, box.prompter, box.log, box.login,
                               [](const std::string&) { return std::string(); }, nullptr, WithPrinter);
    QPointer<TFormPrintTS> alive(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("打印调试"));
    QCOMPARE(Child<QGroupBox>(*w, "kindChoice")->title(), QStringLiteral("发票打印调试"));
    const QStringList entries{QStringLiteral("澜州省地方税收通用发票打印调试"), QStringLiteral("建筑业统一发票打印调试"),
                              QStringLiteral("销售不动产统一发票打印调试"), QStringLiteral("保险业统一发票打印调试")};
    for (int i = 0; i < entries.size(); ++i) {
        auto* entry = Child<QRadioButton>(*w, QStringLiteral("kindEntry%1").arg(i + 1).toLatin1().constData());
        QCOMPARE(entry->text(), entries[i]);
        QCOMPARE(entry->isChecked(), i == 0);
    }
    QCOMPARE(Child<QPushButton>(*w, "okButton")->text(), QStringLiteral("确定"));
    w->show();
    SaveGrab(*w, "TFormPrintTS.png");
    Child<QPushButton>(*w, "closeButton")->click();
    QTRY_VERIFY(alive.isNull());  // freed once closed
}

void PreviewTest::launcherWithoutPrinterOpensNothing()
{
    Sandbox box;
    auto* w = new TFormPrintTS(box.store, box.config, box.prompter, box.log, box.login,
                               [](const std::string&) { return std::string(); }, nullptr, WithoutPrinter);
    w->show();
    Child<QPushButton>(*w, "okButton")->click();
    QCOMPARE(box.prompter.messages, std::vector<std::string>{"info:没有设置打印机，请安装设置打印机！"});
    // Without a printer the ok button only reports the message; no preview window is created under
    // the launcher.
    QVERIFY(!w->findChild<TPreview2Form*>());
    w->close();
}

void PreviewTest::launcherKeepsTheChoiceOfPdfCopies()
{
    Sandbox box;
    // Each call opens a new launcher, which reads the stored choice afresh.
    const auto open = [&box] {
        auto* w = new TFormPrintTS(box.store, box.config, box.prompter, box.log, box.login,
                                   [](const std::string&) { return std::string(); }, nullptr, WithPrinter);
        w->show();
        return w;
    };
    TFormPrintTS* w = open();
    auto* box1 = Child<QCheckBox>(*w, "pdfCopyBox");
    QCOMPARE(box1->text(), QStringLiteral("打印发票时保存PDF副本"));
    QVERIFY(!box1->isChecked());  // off until chosen
    box1->click();
    // A click writes the choice to the configuration at once, "1" here and "0" after the second
    // click.
    QCOMPARE(box.config.Read("打印发票保存PDF副本"), std::string("1"));
    w->close();
    w = open();
    QVERIFY(Child<QCheckBox>(*w, "pdfCopyBox")->isChecked());
    Child<QCheckBox>(*w, "pdfCopyBox")->click();
    QCOMPARE(box.config.Read("打印发票保存PDF副本"), std::string("0"));
    w->close();
}

void PreviewTest::launcherOpensTheChosenSampleWithItsSettings()
{
    Sandbox box;
    std::vector<std::string> askedAdverts;
    // The advert callback records each kind code it is asked for and returns an empty string.
    auto* w = new TFormPrintTS(
        box.store, box.config, box.prompter, box.log, box.login,
        [&](const std::string& kind) {
            askedAdverts.push_back(kind);
            return std::string();
        },
        nullptr, WithPrinter);
    w->show();
    Child<QRadioButton>(*w, "kindEntry4")->click();

    QString paper, margins;
    // Runs inside the modal loop that the ok click starts. It inspects the preview, waits for
    // rendering, copies the two status texts and clicks back to end the loop.
    QTimer::singleShot(0, [&] {
        auto* preview = qobject_cast<TPreview2Form*>(QApplication::activeModalWidget());
        QVERIFY(preview);
        QVERIFY(QTest::qWaitFor([&] { return Text(*preview, "statusPanel1") == QStringLiteral("状态提示："); }));
        paper = Text(*preview, "statusPanel3");
        margins = Text(*preview, "statusPanel2");
        Child<QToolButton>(*preview, "backButton")->click();
    });
    Child<QPushButton>(*w, "okButton")->click();  // returns once the preview is closed

    // Insurance starts from its default settings: top margin 45 pixels on its 240 mm paper.
    QCOMPARE(box.config.Read("保险业发票打印设置"), std::string("3-15-1-1-0-0-0-45-0-0-"));
    QCOMPARE(paper, QStringLiteral("纸张：(24.00cm×17.78cm)"));
    QCOMPARE(margins, QStringLiteral(" 左边界0 /右边界0/上边界45 /下边界0"));
    // The advert is asked once, for the insurance kind code.
    QCOMPARE(askedAdverts, std::vector<std::string>{"0003011"});
    QVERIFY(box.prompter.messages.empty());
    w->close();
}

void PreviewTest::verificationPreviewShowsTheWholeInvoiceOnItsPage()
{
    // A record with main fields only; FPZT "1" is the status also used by the stamp test.
    LayoutRecord record;
    record.hasMain = true;
    record.main = {{"FWM", "12345678901234567890"}, {"CXM", "20100101260495640542"}, {"FPZT", "1"}};
    TFormPriview w(*FullInvoiceLayoutFor("0000011"), record, {});
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), QStringLiteral("发票扫码验码"));
    QVERIFY(w.windowState() & Qt::WindowMaximized);
    QCOMPARE(Text(w, "statusPanel1"), QStringLiteral("状态提示："));
    // The page takes its size from the full invoice layout, not from any stored print settings.
    QCOMPARE(w.Page().pageWidthMm, 241.0);
    QCOMPARE(w.Page().pageLengthMm, 160.8);
    QTRY_COMPARE(Child<QPrintPreviewWidget>(w, "preview")->pageCount(), 1);
    // Only shows: no print command anywhere.
    for (const QAbstractButton* button : w.findChildren<QAbstractButton*>())
        QVERIFY(!button->text().contains(QStringLiteral("打印")));
    SaveGrab(w, "TFormPriview.png");
}

// The verified invoice drawn with its stamp and without: every pixel of text stays as dark as it
// was, and the stamp darkens no pixel of the paper as far as text, so the amount it lies across
// reads as before.
void PreviewTest::statusStampLeavesTheFiguresUnderItLegible()
{
    const PrintLayout& layout = *FullInvoiceLayoutFor("0000011");
    // Paints the same record under the given status on a white 1500 × 1000 image, so the only
    // difference between two calls comes from the status.
    auto draw = [&](const std::string& status) {
        LayoutRecord record;
        record.hasMain = true;
        record.main = {{"FPZT", status}, {"JEXX", "1280"}, {"KPR", "王五"}};
        record.details = {{{"XM_MC", "饮食业-餐费"}, {"JEXX", "1280"}}, {{"XM_MC", "饮食业-酒水"}, {"JEXX", "88.8"}}};
        QImage page(1500, 1000, QImage::Format_RGB32);
        page.setDotsPerMeterX(5906);  // 150 dpi
        page.setDotsPerMeterY(5906);
        page.fill(Qt::white);
        QPainter painter(&page);
        PaintLayout(painter, LayoutPage(layout), FillLayout(layout, record), {});
        return page;
    };
    // An empty status draws no stamp; status "1" draws it.
    const QImage plain = draw("");
    const QImage stamped = draw("1");
    int text = 0, changed = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const int before = qGray(plain.pixel(x, y));
            const int after = qGray(stamped.pixel(x, y));
            changed += before != after;
            // Pixels darker than gray 100 count as text and must stay under 100. Paper lighter
            // than 200 must stay above 128, and mid grays go unchecked.
            if (before < 100) {
                ++text;
                QVERIFY2(after < 100, qPrintable(QString("text at %1,%2 covered").arg(x).arg(y)));
            } else if (before > 200) {
                QVERIFY2(after > 128, qPrintable(QString("the stamp as dark as text at %1,%2").arg(x).arg(y)));
            }
        }
    // Both counts must exceed 1000 pixels, so a blank page or a missing stamp cannot pass.
    QVERIFY(text > 1000);
    QVERIFY2(changed > 1000, "no stamp drawn");
}

KVNT_WINDOW_TEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
