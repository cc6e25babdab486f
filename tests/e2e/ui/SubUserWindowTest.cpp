// The sub-user windows against the reference bureau: the key user asks for a distribution, the main
// user moves a range and an amount to it, submits and switches it on, and the key user loads its key
// with them; a failed submission moves nothing; a failed key loading leaves the key inactive; a
// sub-user asks for stock and issues from it; a single user switches itself off and on.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "KeyUserDesk.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "invoicing/StockDownload.h"
#include "invoicing/ui/TJCSPXX.h"
#include "server/CaCertificateReader.h"
#include "stock/ui/SubUserGrid.h"
#include "stock/ui/TFYHsetuser.h"
#include "stock/ui/TFormUdateNsrzgHD.h"
#include "stock/ui/TNsrfpinfoForm.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <cstdlib>
#include <functional>
#include <memory>

using namespace kvnt;

namespace {

constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";
// The suffix the progress and success lines are expected to end with.
const std::string Time = "2026-12-12 10:30:00";

// A logged-in user with what the hall gives the sub-user windows.
struct Office : test::BureauClient {
    Office(int port, const std::string& certificates, const std::string& user, const std::string& subUser)
        : BureauClient(port, certificates, user, subUser)
    {
    }

    // The callback adds one to ended each time a window ends the session; limits goes by address,
    // so ActionLimits shows this office's TNsrfpinfoForm.
    StockWindowPorts Ports()
    {
        return {login, config, prompter, clock, log, client, &reader, {}, [this] { ++ended; }, &limits};
    }
    bool Said(const std::string& message) const
    {
        return std::find(prompter.messages.begin(), prompter.messages.end(), message) != prompter.messages.end();
    }

    // Built on ca from BureauClient, which as the base class exists before this member.
    CaCertificateReader reader{ca};
    TNsrfpinfoForm limits;
    int ended = 0;
};

// Acts on the modal window that opens next, once it is there.
void WhenModal(const std::function<void(QWidget&)>& act)
{
    // singleShot(0) runs when the event loop next turns, which is inside the modal's own loop when
    // the caller opens it right after; so it must be queued before the action that opens the
    // modal.
    QTimer::singleShot(0, [act] {
        QWidget* modal = nullptr;
        (void)QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; });
        if (modal)
            act(*modal);
    });
}

// With KVNT_SCREENSHOT_DIR set, keeps the window as a PNG file to look at.
// "开 票 功 能 激 活" stands left of "信 息 维 护 申 请", as in the main user's window.
bool ActivateBeforeApply(QWidget& window)
{
    // Each button's top-left is mapped into window coordinates, so buttons in different containers
    // compare correctly.
    auto x = [&](const char* name) { return kvnt::test::FindIn<QPushButton>(window, name)->mapTo(&window, QPoint()).x(); };
    return x("ButtonActivate") < x("ButtonApply");
}

void Shot(QWidget& window, const char* name)
{
    const QString dir = qEnvironmentVariable("KVNT_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // Activating and processing events first lets the grab show the window drawn and in front; the
    // file is name plus ".png" in that folder.
    window.activateWindow();
    QApplication::processEvents();
    window.grab().save(QDir(dir).filePath(QString::fromUtf8(name) + ".png"));
}

void Type(QLineEdit* edit, const QString& text)
{
    // Selecting all first makes the typed text replace the old one; keyClicks sends real key
    // events, so handlers that react to typing run, as the "2x" check needs.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// The row of a grid holding the texts in the given columns.
int GridRow(const QTableView* grid, const std::vector<std::pair<int, QString>>& cells)
{
    // Returns the first row whose display text matches in every given column, or -1; with no cells
    // the first row matches.
    for (int row = 0; row < grid->model()->rowCount(); ++row) {
        bool all = true;
        for (const auto& [column, text] : cells)
            all = all && grid->model()->index(row, column).data().toString() == text;
        if (all)
            return row;
    }
    return -1;
}

bool Red(const QTableView* grid, int row)
{
    // Only column 0's foreground role decides; a cell with no colour yields an invalid QColor,
    // which is not red.
    return grid->model()->index(row, 0).data(Qt::ForegroundRole).value<QColor>() == QColor(Qt::red);
}

void Submit(TFYHsetuser& window, int page)
{
    // The tab is chosen first: the test submits stock with page 0 and amounts with page 1 through
    // the same action.
    kvnt::test::FindIn<QTabWidget>(window, "PageControl1")->setCurrentIndex(page);
    kvnt::test::FindIn<QAction>(window, "ActionSubmit")->trigger();
}

// Moves numbers of the grid row through the stock dialog: start and count typed, target chosen.
void MoveRange(TFYHsetuser& window, int row, const QString& start, const QString& count, const QString& target,
               const char* screenshot = nullptr)
{
    auto* grid = kvnt::test::FindIn<SubUserGrid>(window, "GridStock");
    grid->View()->selectRow(row);
    // Queued before the ButtonStockDistribute click that opens the dialog.
    WhenModal([&](QWidget& dialog) {
        Type(kvnt::test::FindIn<QLineEdit>(dialog, "EditStart"), start);
        Type(kvnt::test::FindIn<QLineEdit>(dialog, "EditCount"), count);
        auto* targets = kvnt::test::FindIn<QComboBox>(dialog, "ComboTarget");
        targets->setCurrentIndex(targets->findText(target));
        if (screenshot)
            Shot(dialog, screenshot);
        kvnt::test::FindIn<QPushButton>(dialog, "ButtonOk")->click();
        // If OK leaves the dialog open, as when the numbers are refused, ButtonBack closes it so
        // the modal loop ends.
        if (dialog.isVisible())
            kvnt::test::FindIn<QPushButton>(dialog, "ButtonBack")->click();
    });
    kvnt::test::FindIn<QPushButton>(window, "ButtonStockDistribute")->click();
}

// The key user's hall opens 用户管理 (WH003); `act` works on the request panel, which is closed
// afterwards unless it closed itself.
void OnRequestPanel(test::KeyUserDesk& desk, const std::function<void(QWidget&)>& act)
{
    // The panel is closed if act left it open, so OpenFunction returns.
    WhenModal([&](QWidget& panel) {
        act(panel);
        if (panel.isVisible())
            panel.close();
    });
    desk.hall->OpenFunction("WH003");
}

// The key user's last message, as Qt Test prints it.
QString LastSaid(const test::KeyUserDesk& desk)
{
    return QString::fromStdString(desk.prompter.Last());
}

// What the key holds, in an order of its own: "kind approved-count single offline total" in fen,
// and "kind code first-last".
std::vector<std::string> ApprovalHeld(const KeyFileContents& key)
{
    // Worked: kind 0000011 with 100 invoices and 500000, 2000000 and 5000000 fen gives "0000011
    // 100 500000 2000000 5000000"; sorting removes the key's own order.
    std::vector<std::string> out;
    for (const KeyApproval& a : key.approval)
        out.push_back(a.kind + " " + std::to_string(a.maxCount) + " " + std::to_string(a.singleMax) + " " +
                      std::to_string(a.offlineLimit) + " " + std::to_string(a.totalLimit));
    std::sort(out.begin(), out.end());
    return out;
}
std::vector<std::string> StockHeld(const KeyFileContents& key)
{
    std::vector<std::string> out;
    // e.g. "0000011 242012600011 1041-1050"; first and last are numbers, so they carry no leading
    // zeros.
    for (const KeyStockRange& r : key.stock)
        out.push_back(r.kind + " " + r.code + " " + std::to_string(r.first) + "-" + std::to_string(r.last));
    std::sort(out.begin(), out.end());
    return out;
}

// The demo kinds and the codes of their blank paper.
const std::vector<std::pair<std::string, std::string>> DemoKinds{{"0000011", "242012600011"},
                                                                  {"0002011", "242012620011"},
                                                                  {"0003011", "242012630011"},
                                                                  {"0003012", "242012630012"},
                                                                  {"0009011", "242012690011"}};

// The key user's seeded numbers of every kind: the lower half online, the upper half in the key
// the bureau issued activated.
std::vector<std::string> SeededKeyUserStock()
{
    // Ten entries, two ranges of 25 per kind; with DemoKinds ascending, the list comes out already
    // sorted, as the comparisons with the sorted StockHeld need.
    std::vector<std::string> out;
    for (const auto& [kind, code] : DemoKinds) {
        out.push_back(kind + " " + code + " 3001-3025");
        out.push_back(kind + " " + code + " 3026-3050");
    }
    return out;
}

// Its approval as the bureau keeps it (100 invoices, 5 000.00 each, 20 000.00 offline) with the
// total limit of each kind in fen.
std::vector<std::string> KeyUserApproval(const std::map<std::string, std::string>& totals)
{
    std::vector<std::string> out;
    for (const auto& [kind, code] : DemoKinds)
        out.push_back(kind + " 100 500000 2000000 " + (totals.count(kind) ? totals.at(kind) : "5000000"));
    return out;
}

// The user's stock and limits as its hall would download them (no login: a key user needs its key).
InvoiceSession DownloadAs(int port, const std::string& fyhh)
{
    test::TempHome home;
    AppConfig config(home.Dir());
    test::FixedClock clock;
    test::RecordingPrompter prompter;
    LoginContext login;
    // A throwaway folder and services; the session is downloaded with UrlUserType "1" for Group's
    // sub-user fyhh and password 123456.
    login.ServerUrl = "http://127.0.0.1:" + std::to_string(port) + "/kvnt/KVNTConsole";
    login.UrlUserType = "1";
    HttpClient client(ClientRole::Shared);
    InvoiceSession session;
    StockDownload(login, config, prompter, clock, client).GetFpSpInfo(session, Group, fyhh, "123456");
    return session;
}

} // namespace

class SubUserWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Certificates for the single user and for the three group sub-users, each in its own
        // folder.
        certificates["single"] = test::MakeTestCertificates(state.File("single"), "35010012345678X", "00000001");
        for (const char* sub : {"00000001", "00000002", "00000003"})
            certificates[sub] = test::MakeTestCertificates(state.File(sub), "420102757000002", sub);
    }

    // Each slot gets a bureau on a fresh state folder, so no slot sees another's changes; cleanup
    // drops it.
    void init() { StartBureau(); }
    void cleanup() { bureau.reset(); }

    void mainUserMovesARangeAndAnAmountToASwitchedOffKeyUserWhoLoadsThemIntoItsKey()
    {
        // The key user asks for a distribution: its invoicing and its key are switched off.
        test::KeyUserDesk third(bureau->Port(), certificates["00000003"], BureauState());
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        bool keyButtonShown = false;
        // Requesting a distribution ends the hall's session once and leaves KeyState and key item
        // "6" at "0".
        OnRequestPanel(third, [&](QWidget& panel) {
            QCOMPARE(kvnt::test::FindIn<QLabel>(panel, "LabelUserType")->text(), QStringLiteral("分用户"));
            keyButtonShown = kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->isVisible();
            Shot(panel, "TFYHsetuser-request-key");
            kvnt::test::FindIn<QPushButton>(panel, "ButtonRequest")->click();
        });
        // The key activation button is shown to this key user.
        QVERIFY(keyButtonShown);
        QCOMPARE(third.ended, 1);
        QCOMPARE(third.login.KeyState, std::string("0"));
        QCOMPARE(third.Key().items.at("6"), std::string("0"));

        Office main(bureau->Port(), certificates["00000001"], Group, "00000001");
        // Cleared, so the count below covers only this window's downloads.
        main.prompter.messages.clear();
        {
            // Switched on, the main user's rows are red: they cannot be given away.
            TFYHsetuser window(main.Ports());
            window.show();
            QCOMPARE(window.windowTitle(), QStringLiteral("分用户设置"));
            QCOMPARE(kvnt::test::FindIn<QLabel>(window, "LabelUserType")->text(), QStringLiteral("主用户"));
            auto* pages = kvnt::test::FindIn<QTabWidget>(window, "PageControl1");
            QCOMPARE(pages->count(), 4);
            const QStringList captions{"用户结存信息分配", "用户限开金额分配", "用户开票功能开通", "主用户资格申请功能"};
            for (int page = 0; page < pages->count(); ++page)
                QCOMPARE(pages->tabText(page), captions[page]);
            QTableView* stock = kvnt::test::FindIn<SubUserGrid>(window, "GridStock")->View();
            // The main user's range starting at 1001 is red; the key user's range from 3001 is
            // not.
            const int own = GridRow(stock, {{0, "00000001"}, {4, "1001"}});
            QVERIFY(own >= 0 && Red(stock, own));
            QVERIFY(!Red(stock, GridRow(stock, {{0, "00000003"}, {4, "3001"}})));
            // Four downloads, each between its two progress lines.
            QCOMPARE(main.prompter.messages.size(), std::size_t(8));
            QCOMPARE(main.prompter.messages.front(), "line:★正在下载发票结存信息，请稍后...！  --" + Time);
            QCOMPARE(main.prompter.messages.back(), "line:★结存信息下载成功！  --" + Time);
            window.OpenStockDialog(static_cast<std::size_t>(own));  // nothing opens

            // ButtonApply on page 3 ends the session and hides the window.
            pages->setCurrentIndex(3);
            kvnt::test::FindIn<QPushButton>(window, "ButtonApply")->click();
            QCOMPARE(main.ended, 1);
            QVERIFY(!window.isVisible());
        }
        main.prompter.messages.clear();

        // A window opened after applying finds the main user's row no longer red.
        TFYHsetuser window(main.Ports());
        window.show();
        QTableView* stock = kvnt::test::FindIn<SubUserGrid>(window, "GridStock")->View();
        const int own = GridRow(stock, {{0, "00000001"}, {4, "1001"}});
        QVERIFY(own >= 0 && !Red(stock, own));
        Shot(window, "TFYHsetuser-1-stock");

        // Numbers running past the end of the holder's range are refused before anything is sent.
        MoveRange(window, own, "1045", "10", "00000003");
        QCOMPARE(main.prompter.Last(), std::string("info:查询不到符合条件的号码段！"));
        QCOMPARE(GridRow(stock, {{0, "00000001"}, {4, "1001"}, {5, "1050"}}), own);

        // 10 numbers from 1041 run to 1050: the main user keeps 40 (1001-1040) and 00000003 gets
        // 10 (1041-1050); column 3 holds the count.
        MoveRange(window, own, "1041", "10", "00000003", "TNsrjexinfoForm");
        QVERIFY(GridRow(stock, {{0, "00000001"}, {3, "40"}, {4, "1001"}, {5, "1040"}}) >= 0);
        QVERIFY(GridRow(stock, {{0, "00000003"}, {3, "10"}, {4, "1041"}, {5, "1050"}}) >= 0);

        auto* amounts = kvnt::test::FindIn<SubUserGrid>(window, "GridAmounts");
        kvnt::test::FindIn<QTabWidget>(window, "PageControl1")->setCurrentIndex(1);
        Shot(window, "TFYHsetuser-2-amounts");
        // The monthly footer, 750000.00, must be the same after the move, since the amount only
        // shifts between users.
        const QString monthlyTotal = amounts->FooterText(3);
        QCOMPARE(monthlyTotal, QStringLiteral("750000.00"));
        amounts->View()->selectRow(GridRow(amounts->View(), {{0, "00000001"}, {1, QString::fromUtf8(
                                                                                     "澜州省地方税务局通用网络发票")}}));
        WhenModal([&](QWidget& dialog) {
            // The main user's general kind shows limit 50000.00 and increase 1000.00 before
            // anything is moved.
            QCOMPARE(kvnt::test::FindIn<QLineEdit>(dialog, "EditLimit")->text(), QStringLiteral("50000.00"));
            QCOMPARE(kvnt::test::FindIn<QLineEdit>(dialog, "EditIncrease")->text(), QStringLiteral("1000.00"));
            auto* monthly = kvnt::test::FindIn<QLineEdit>(dialog, "EditMonthlyPart");
            // "2x" is refused with a prompt and the edit emptied; "2000" then goes through.
            Type(monthly, "2x");
            QCOMPARE(main.prompter.Last(), std::string("info:您输入的分出金额错误，请重新输入！"));
            QVERIFY(monthly->text().isEmpty());
            Type(monthly, "2000");
            Type(kvnt::test::FindIn<QLineEdit>(dialog, "EditIncreasePart"), "100");
            auto* targets = kvnt::test::FindIn<QComboBox>(dialog, "ComboTarget");
            targets->setCurrentIndex(targets->findText("00000003"));
            Shot(dialog, "TFormSubusercashdivide");
            kvnt::test::FindIn<QPushButton>(dialog, "ButtonOk")->click();
        });
        kvnt::test::FindIn<QPushButton>(window, "ButtonAmountDistribute")->click();
        QTableView* amountView = amounts->View();
        // Worked: 2000 of 50000.00 leaves 48000.00 and gives 00000003 52000.00; 100 of 1000.00
        // leaves 900.00 and gives 100.00.
        QVERIFY(GridRow(amountView, {{0, "00000001"}, {3, "48000.00"}, {4, "900.00"}}) >= 0);
        QVERIFY(GridRow(amountView, {{0, "00000003"}, {3, "52000.00"}, {4, "100.00"}}) >= 0);
        QCOMPARE(amounts->FooterText(3), monthlyTotal);

        // ActionLimits shows the TNsrfpinfoForm passed in the ports, with five rows.
        kvnt::test::FindIn<QAction>(window, "ActionLimits")->trigger();
        QVERIFY(main.limits.isVisible());
        QCOMPARE(main.limits.Grid()->model()->rowCount(), 5);
        Shot(main.limits, "TNsrfpinfoForm");

        Submit(window, 0);
        QCOMPARE(main.prompter.Last(), "line:分配结存信息确认成功" + Time);
        // A second submit of page 0 is refused as already submitted, while page 1 submits on its
        // own.
        Submit(window, 0);
        QCOMPARE(main.prompter.Last(), std::string("warning:您分配的结存信息已经提交，不能重复提交！"));
        Submit(window, 1);
        QCOMPARE(main.prompter.Last(), "line:分配结存信息确认成功" + Time);

        kvnt::test::FindIn<QTabWidget>(window, "PageControl1")->setCurrentIndex(2);
        QTableView* users = kvnt::test::FindIn<SubUserGrid>(window, "GridSubUsers")->View();
        users->selectRow(GridRow(users, {{0, "00000003"}}));
        Shot(window, "TFYHsetuser-3-open");
        kvnt::test::FindIn<QTabWidget>(window, "PageControl1")->setCurrentIndex(3);
        Shot(window, "TFYHsetuser-4-apply");
        QVERIFY(ActivateBeforeApply(window));
        // Opening 00000003 asks for confirmation, then ends the session (ended 2) and closes both
        // the window and the limits form.
        kvnt::test::FindIn<QPushButton>(window, "ButtonOpen")->click();
        QVERIFY(main.Said("confirm:开通成功后，本页面将自动关闭！"));
        QCOMPARE(main.prompter.Last(), std::string("info:您分配了分户信息，系统将自动退出。!"));
        QCOMPARE(main.ended, 2);
        QVERIFY(!window.isVisible());
        QVERIFY(!main.limits.isVisible());
        // Its five online ranges, the five its key holds, and the moved one.
        QCOMPARE(window.OwnStock().RowCount(), std::size_t(11));

        // The main user switches itself on again.
        TFYHsetuser again(main.Ports());
        // ButtonActivate alone ends the session a third time.
        kvnt::test::FindIn<QPushButton>(again, "ButtonActivate")->click();
        QCOMPARE(main.prompter.Last(), std::string("info:开票功能激活成功后系统，系统将自动关闭！"));
        QCOMPARE(main.ended, 3);

        // 00000003 logs in with its key: its hall has the moved numbers and amount.
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        // KeyState stays "0" until the key is loaded below, although the hall already has the
        // moved numbers.
        QCOMPARE(third.login.KeyState, std::string("0"));
        InvoiceSession& session = third.OpenHall().Session().invoices;
        // Both ends of the moved range are in the hall's stock, numbered with eight digits.
        QVERIFY(session.NumberInStock(kind::General, "242012600011", "00001041"));
        QVERIFY(session.NumberInStock(kind::General, "242012600011", "00001050"));
        KindLimitState limits;
        session.LoadKindLimits(limits, kind::General);
        // Worked: 5210000 fen is 52100.00, the moved 52000.00 plus the 100.00 increase.
        QCOMPARE(limits.remaining, Fen{5210000});
        QCOMPARE(limits.enabled, std::string("1"));
        {
            // TJCSPXX built from the session shows the range 1041-1050 and 52100.00.
            TJCSPXX shown(session, third.login);
            QVERIFY(GridRow(kvnt::test::FindIn<QTableView>(shown, "stockGrid"), {{3, "1041"}, {4, "1050"}}) >= 0);
            QVERIFY(GridRow(kvnt::test::FindIn<QTableView>(shown, "limitsGrid"), {{1, "52100.00"}}) >= 0);
        }

        // "UKey 激活": the approval and every range it holds go into the key, which is active again.
        third.prompter.messages.clear();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->click(); });
        QCOMPARE(LastSaid(third), QStringLiteral("info:ukey激活成功！"));
        QCOMPARE(third.login.KeyState, std::string("1"));
        QCOMPARE(third.ended, 1);
        const KeyFileContents key = third.Key();
        QCOMPARE(key.items.at("6"), std::string("1"));
        // Only the general kind's total becomes 5210000 fen; the others keep 5000000.
        QCOMPARE(ApprovalHeld(key), KeyUserApproval({{"0000011", "5210000"}}));
        // The key holds the ten seeded ranges plus 1041-1050, both sides sorted.
        std::vector<std::string> released = SeededKeyUserStock();
        released.push_back("0000011 242012600011 1041-1050");
        std::sort(released.begin(), released.end());
        QCOMPARE(StockHeld(key), released);
        // The bureau holds them as the key's: none is left to issue online.
        InvoiceSession online = DownloadAs(bureau->Port(), "00000003");
        QVERIFY(!online.NumberInStock(kind::General, "242012600011", "00001041"));
        QVERIFY(!online.NumberInStock(kind::General, "242012600011", "00003001"));

        // Offline, the stock window shows the moved numbers from the key.
        QVERIFY2(third.LogIn("RadioOffline"), third.prompter.Last().c_str());
        TInHallForm& offline = third.OpenHall();
        // Given the key and log, the window shows the key's stock with eight-digit numbers.
        TJCSPXX fromKey(offline.Session().invoices, third.login, nullptr, third.key.get(), &third.log);
        QTableView* keyStock = kvnt::test::FindIn<QTableView>(fromKey, "stockGrid");
        QVERIFY(GridRow(keyStock, {{1, "242012600011"}, {3, "00001041"}, {4, "00001050"}}) >= 0);

        // In the main user's download, 1041 is gone and 1040 is still its own.
        InvoiceSession first = DownloadAs(bureau->Port(), "00000001");
        QVERIFY(!first.NumberInStock(kind::General, "242012600011", "00001041"));
        QVERIFY(first.NumberInStock(kind::General, "242012600011", "00001040"));
    }

    void keyUserAppliesAgainAndItsKeyIsLoadedAgain()
    {
        test::KeyUserDesk third(bureau->Port(), certificates["00000003"], BureauState());
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonRequest")->click(); });
        QCOMPARE(third.Key().items.at("6"), std::string("0"));

        // While it is switched off the bureau keeps its numbers: the key stays as it was.
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->click(); });
        QCOMPARE(LastSaid(third), QStringLiteral("info:■您的开票功能尚未开通，请等待主用户开通后再激活！"));
        QCOMPARE(third.Key().items.at("6"), std::string("0"));
        // The key still holds five ranges after the refused loading.
        QCOMPARE(third.Key().stock.size(), std::size_t(5));

        // SwitchOn opens the main user's window on the same bureau.
        SwitchOn("00000003");
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->click(); });
        QCOMPARE(LastSaid(third), QStringLiteral("info:ukey激活成功！"));

        // kvnt-taxkey shows the approval and every range of the user, in yuan and as numbered.
        const QJsonObject shown = ShowKey(third.keyPath);
        QCOMPARE(shown["activated"].toString(), QStringLiteral("1"));
        std::vector<std::string> approval;
        for (const QJsonValue& row : shown["approval"].toArray()) {
            const QJsonObject a = row.toObject();
            // Amounts come back in yuan: 500000 fen shows as 5000.00, 2000000 as 20000.00 and
            // 5000000 as 50000.00.
            approval.push_back((a["FPZL_DM"].toString() + " " + a["XKZS"].toString() + " " + a["DZZDJE"].toString() +
                                " " + a["XKJE_LX"].toString() + " " + a["XKJE_ALL"].toString())
                                   .toStdString());
        }
        std::sort(approval.begin(), approval.end());
        std::vector<std::string> expected;
        for (const auto& [kind, code] : DemoKinds)
            expected.push_back(kind + " 100 5000.00 20000.00 50000.00");
        QCOMPARE(approval, expected);
        std::vector<std::string> stock;
        for (const QJsonValue& row : shown["stock"].toArray()) {
            const QJsonObject r = row.toObject();
            stock.push_back((r["FPZL_DM"].toString() + " " + r["FP_DM"].toString() + " " + r["QSHM"].toString() + "-" +
                             r["ZZHM"].toString())
                                .toStdString());
        }
        // Sorted, this equals SeededKeyUserStock, whose order is already ascending.
        std::sort(stock.begin(), stock.end());
        QCOMPARE(stock, SeededKeyUserStock());
    }

    void aKeyLoadingThatFailsHalfWayLeavesTheKeyInactiveAndLosesNoRange()
    {
        test::KeyUserDesk third(bureau->Port(), certificates["00000003"], BureauState());
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonRequest")->click(); });
        SwitchOn("00000003");

        // The bureau answers nothing for a range: the walk stops, the key is emptied but not active.
        bureau.reset();
        // Restarts on the same state folder with the bureau-seal-empty fault; the desk is
        // repointed at the new port before logging in.
        StartBureau("bureau-seal-empty", true);
        third.PointAt(bureau->Port());
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        third.prompter.messages.clear();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->click(); });
        // Exactly these two prompts, in this order.
        QCOMPARE(third.prompter.messages,
                 (std::vector<std::string>{"info:加密信息失败！", "warning:ukey激活失败！"}));
        QCOMPARE(third.login.KeyState, std::string("0"));
        QCOMPARE(third.Key().items.at("6"), std::string("0"));
        QVERIFY(third.Key().stock.empty());

        // The bureau still knows every range: the next loading brings them all.
        bureau.reset();
        // Restarted without a fault on the same state, the bureau still has every range.
        StartBureau(nullptr, true);
        third.PointAt(bureau->Port());
        QVERIFY2(third.LogIn("RadioOnline"), third.prompter.Last().c_str());
        third.OpenHall();
        OnRequestPanel(third, [](QWidget& panel) { kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->click(); });
        QCOMPARE(LastSaid(third), QStringLiteral("info:ukey激活成功！"));
        QCOMPARE(third.Key().items.at("6"), std::string("1"));
        QCOMPARE(StockHeld(third.Key()), SeededKeyUserStock());
    }

    void aStockSubmissionTheBureauFailsHalfWayMovesNoRange()
    {
        // Drops init's bureau and starts one with the bureau-stock-submit fault on a fresh state.
        bureau.reset();
        StartBureau("bureau-stock-submit");
        {
            Office second(bureau->Port(), certificates["00000002"], Group, "00000002");
            TFYHsetuser panel(second.Ports());
            // 00000002 asks for a distribution; its office and window end at the brace.
            kvnt::test::FindIn<QPushButton>(panel, "ButtonRequest")->click();
        }
        Office main(bureau->Port(), certificates["00000001"], Group, "00000001");
        {
            TFYHsetuser window(main.Ports());
            // The main user applies first, so the next window's rows can be moved.
            kvnt::test::FindIn<QPushButton>(window, "ButtonApply")->click();
        }
        TFYHsetuser window(main.Ports());
        QTableView* stock = kvnt::test::FindIn<SubUserGrid>(window, "GridStock")->View();
        // All 50 numbers from 1001 go to 00000002 in the window before submitting.
        MoveRange(window, GridRow(stock, {{0, "00000001"}, {4, "1001"}}), "1001", "50", "00000002");
        QVERIFY(GridRow(stock, {{0, "00000002"}, {4, "1001"}}) >= 0);
        Submit(window, 0);
        // The submit fails with the server error prompt plus Time, and the grid goes back to where
        // the bureau holds the ranges.
        QVERIFY(main.Said("line:■服务器处理请求时出错，请稍后再试！" + Time));
        // The window shows the ranges where the bureau still holds them.
        QVERIFY(GridRow(stock, {{0, "00000001"}, {4, "1001"}, {5, "1050"}}) >= 0);
        QCOMPARE(GridRow(stock, {{0, "00000002"}, {4, "1001"}}), -1);
        // Downloads confirm 1001 still belongs to 00000001 and not to 00000002.
        QVERIFY(DownloadAs(bureau->Port(), "00000001").NumberInStock(kind::General, "242012600011", "00001001"));
        QVERIFY(!DownloadAs(bureau->Port(), "00000002").NumberInStock(kind::General, "242012600011", "00001001"));
    }

    void subUserAsksForADistributionAndIssuesFromTheMovedRange()
    {
        {
            Office second(bureau->Port(), certificates["00000002"], Group, "00000002");
            TFYHsetuser panel(second.Ports());
            QCOMPARE(kvnt::test::FindIn<QLabel>(panel, "LabelUserType")->text(), QStringLiteral("分用户"));
            QCOMPARE(panel.height(), 380);
            QVERIFY(kvnt::test::FindIn<QPushButton>(panel, "ButtonKeyActivate")->isHidden());
            Shot(panel, "TFYHsetuser-request");
            kvnt::test::FindIn<QPushButton>(panel, "ButtonRequest")->click();
            QVERIFY(second.Said("confirm:您请求主用户对您进行发票分发，在这个过程中专用软件将停止您的使用权限！"
                                "如果确定系统将自动退出。"));
            QCOMPARE(second.ended, 1);
        }
        Office main(bureau->Port(), certificates["00000001"], Group, "00000001");
        {
            TFYHsetuser window(main.Ports());
            kvnt::test::FindIn<QPushButton>(window, "ButtonApply")->click();
        }
        TFYHsetuser window(main.Ports());
        window.show();
        QTableView* stock = kvnt::test::FindIn<SubUserGrid>(window, "GridStock")->View();
        // Five numbers from 1001 give 00000002 the range 1001-1005.
        MoveRange(window, GridRow(stock, {{0, "00000001"}, {4, "1001"}}), "1001", "5", "00000002");
        // Next to the sub-user's own 2001..2050 nothing joins: a row of its own.
        QVERIFY(GridRow(stock, {{0, "00000002"}, {4, "1001"}, {5, "1005"}}) >= 0);
        Submit(window, 0);
        QTableView* users = kvnt::test::FindIn<SubUserGrid>(window, "GridSubUsers")->View();
        // MultiSelection makes the second selectRow add to the selection instead of replacing it,
        // so both users are selected.
        users->setSelectionMode(QAbstractItemView::MultiSelection);
        users->selectRow(GridRow(users, {{0, "00000002"}}));
        users->selectRow(GridRow(users, {{0, "00000001"}}));
        kvnt::test::FindIn<QPushButton>(window, "ButtonOpen")->click();
        // With the main user selected, ButtonOpen is refused with a warning; after clearing,
        // opening 00000002 alone ends the session.
        QCOMPARE(main.prompter.Last(), std::string("warning:此处不能开通主用户的开票功能，请到【申请功能】中开通"));
        users->clearSelection();
        users->selectRow(GridRow(users, {{0, "00000002"}}));
        kvnt::test::FindIn<QPushButton>(window, "ButtonOpen")->click();
        QCOMPARE(main.ended, 2);

        // A new office for 00000002, now switched on.
        Office second(bureau->Port(), certificates["00000002"], Group, "00000002");
        InvoiceDraft draft;
        draft.FPZL_DM = kind::General;
        draft.YS_FP_DM = "242012600011";
        draft.YS_FP_HM = "00001003";
        draft.FKF_MC = "澜州市付款单位";
        draft.FKF_ZJHM = "420100199001011234";
        draft.KPR = "王五";
        draft.HY_DM = "7";
        draft.HYMX_DM = "48";
        draft.HYMX_MC = "饮食业";
        // One checked line of 88.00 with its other fields empty; resize(4) adds three default
        // lines.
        draft.lines = {{true, "餐费", "", "", "", "", "", "", "", "", "88.00"}};
        draft.lines.resize(4);
        KindLimitState limits;
        second.session.LoadKindLimits(limits, kind::General);
        // Number 00001003 lies inside the moved 1001-1005; once issued, the bureau no longer lists
        // it in 00000002's stock.
        const IssueOutcome issued = second.Transaction().Issue(draft, limits);
        QVERIFY2(issued.result == IssueResult::Issued, second.prompter.Last().c_str());
        QVERIFY(!DownloadAs(bureau->Port(), "00000002").NumberInStock(kind::General, "242012600011", "00001003"));
    }

    void singleUserSwitchesInvoicingOffAndOnAgain()
    {
        Office single(bureau->Port(), certificates["single"], Single, "");
        TFormUdateNsrzgHD window(single.Ports());
        window.show();
        QCOMPARE(window.windowTitle(), QStringLiteral("发票资格核定修改申请"));
        QCOMPARE(kvnt::test::FindIn<QLabel>(window, "LabelUserType")->text(), QStringLiteral("单用户"));
        Shot(window, "TFormUdateNsrzgHD");
        QVERIFY(ActivateBeforeApply(window));
        // ButtonApply ends the session, and a fresh download shows the general kind disabled
        // ("0").
        kvnt::test::FindIn<QPushButton>(window, "ButtonApply")->click();
        QCOMPARE(single.ended, 1);
        InvoiceSession off;
        single.Download(off);
        KindLimitState limits;
        off.LoadKindLimits(limits, kind::General);
        QCOMPARE(limits.enabled, std::string("0"));

        TFormUdateNsrzgHD again(single.Ports());
        // Activating gives its success prompt, ends the session again and leaves own stock
        // non-empty; a new download shows the kind enabled.
        kvnt::test::FindIn<QPushButton>(again, "ButtonActivate")->click();
        QCOMPARE(single.prompter.Last(), std::string("info:激活成功，系统将自动关闭！"));
        QCOMPARE(single.ended, 2);
        QVERIFY(again.OwnStock().RowCount() > 0);
        InvoiceSession on;
        single.Download(on);
        on.LoadKindLimits(limits, kind::General);
        QCOMPARE(limits.enabled, std::string("1"));
    }

private:
    // A bureau on a state of its own, or on the last one again.
    void StartBureau(const char* fault = nullptr, bool sameState = false)
    {
        // sameState keeps the counter, so the new process opens the last state folder again;
        // otherwise a new folder is used.
        if (!sameState)
            ++bureaus;
        std::vector<std::string> arguments{"--seed", "demo", "--date", "2026-12-12"};
        // Registers the valid certificates of Group's sub-users 00000002 and 00000003.
        for (const char* sub : {"00000002", "00000003"}) {
            arguments.push_back("--register-cert-file");
            arguments.push_back(std::string(Group) + ":" + sub + ":" + certificates[sub] + "/valid.pem");
        }
        // An empty string is passed when no fault is named.
        bureau = std::make_unique<test::BureauProcess>(BureauState(), arguments, fault ? fault : "");
    }
    // Named from the counter: the first slot's init raises it from 0 to 1, giving "bureau-1".
    std::string BureauState() { return state.File("bureau-" + std::to_string(bureaus)); }
    // The main user switches a sub-user on (用户开票功能开通).
    void SwitchOn(const char* fyhh)
    {
        Office main(bureau->Port(), certificates["00000001"], Group, "00000001");
        TFYHsetuser window(main.Ports());
        kvnt::test::FindIn<QTabWidget>(window, "PageControl1")->setCurrentIndex(2);
        QTableView* users = kvnt::test::FindIn<SubUserGrid>(window, "GridSubUsers")->View();
        // Selects the sub-user's row on page 2 and opens it; the window must be closed after the
        // confirmation.
        users->selectRow(GridRow(users, {{0, fyhh}}));
        kvnt::test::FindIn<QPushButton>(window, "ButtonOpen")->click();
        QVERIFY(main.Said("confirm:开通成功后，本页面将自动关闭！"));
        QVERIFY(!window.isVisible());
    }
    // What kvnt-taxkey shows of the key file.
    QJsonObject ShowKey(const std::string& keyPath)
    {
        const std::string out = state.File("shown.json");
        // KVNT_BINARY_DIR is joined to the tool path by literal concatenation; a non-zero exit
        // yields an empty object, so the field checks then fail.
        if (test::RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-taxkey show --key ") + keyPath + " >" + out) != 0)
            return {};
        QFile file(QString::fromStdString(out));
        file.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    test::TempHome state;
    std::map<std::string, std::string> certificates;
    std::unique_ptr<test::BureauProcess> bureau;
    // Counts the bureaus started on fresh state; see BureauState.
    int bureaus = 0;
};

KVNT_WINDOW_TEST_MAIN(SubUserWindowTest)
#include "SubUserWindowTest.moc"
