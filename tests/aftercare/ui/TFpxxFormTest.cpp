// The lookup window over a small store and a peer that plays getfpinfo: which invoices the local
// query lists, the exact query's controls, and what the processing buttons hand on.
#include "aftercare/ui/TFpxxForm.h"

#include "LocalDesk.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "UiSupport.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <fstream>

using namespace kvnt;

namespace {

// Tests the invoice lookup window over a store from LocalDesk and, where needed, a local GET peer.
// Invoice builds a main record whose printed and machine numbers both come from the serial's last
// three digits, so serial ...0101 gives number 00000101 and NO 14401190011100000101. Store inserts
// records into the desk's store, Packet writes one record as a peer reply, and Window builds the
// form with a processing callback that appends mode, kind, machine code and number to `opened` and
// returns false. Each test drives controls by object name and checks the list, footer, prompter
// lines and `opened`.
InvoiceRecord Invoice(const std::string& serial, const std::string& kind, const std::string& date,
                      const std::string& status, Fen amount, const std::string& user = "00000001")
{
    InvoiceRecord r;
    r.KPJL_LSH = serial;
    r.FPZL_DM = kind;
    r.YS_FP_DM = "144011900111";
    r.YS_FP_HM = "00000" + serial.substr(12);
    r.JD_FP_DM = "120260001101";
    r.JD_FP_HM = r.YS_FP_HM;
    r.JEXX = amount;
    r.FPZT = status;
    r.KP_RQ = date;
    r.NSRLSH = "420100000000001";
    r.FYHH = user;
    r.FKF_MC = "澜州市付款单位";
    return r;
}

} // namespace

class TFpxxFormTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs this before every test slot, so each test gets a new desk and store, user
    // 00000001 logged in on server date 2026-12-12, and an empty `opened`.
    void init()
    {
        desk = std::make_unique<test::LocalDesk>();
        desk->CreateStore();
        LoginContext& login = desk->login;
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.Password = "123456";
        login.UrlUserType = "0";
        login.ServerDate = "2026-12-12";
        login.ProgramDir = desk->home.Dir();
        opened.clear();
    }

    // Only rows 101 and 102 are listed: 103 to 105 have statuses other than "1", 106 is another
    // kind, 107 falls before the start date, and 108 belongs to user 00000002. The footer total is
    // 1050 + 2000 = 3050 fen, shown as 30.50.
    void localQueryListsThisUsersNormalInvoicesOfTheKindAndRange()
    {
        const struct {
            InvoiceRecord record;
            bool listed;
        } rows[] = {
            {Invoice("202612120000101", kind::General, "2026-12-10", "1", 1050), true},
            {Invoice("202612120000102", kind::General, "2026-12-12", "1", 2000), true},
            {Invoice("202612120000103", kind::General, "2026-12-11", "0", 300), false},
            {Invoice("202612120000104", kind::General, "2026-12-11", "2", 300), false},
            {Invoice("202612120000105", kind::General, "2026-12-11", "3", -300), false},
            {Invoice("202612120000106", kind::Construction, "2026-12-11", "1", 300), false},
            {Invoice("202612120000107", kind::General, "2026-11-30", "1", 300), false},
            {Invoice("202612120000108", kind::General, "2026-12-11", "1", 300, "00000002"), false},
        };
        for (const auto& row : rows)
            Store(row.record);
        TFpxxForm window = Window();
        Kind(window, kind::General);
        test::FindIn<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 1));
        test::FindIn<QPushButton>(window, "BtnLocalQuery")->click();
        QCOMPARE(window.List().RowCount(), std::size_t{2});
        QCOMPARE(window.List().Text(0, "NO码"), std::string("14401190011100000101"));
        QCOMPARE(window.FooterText(1), QStringLiteral("总计"));
        QCOMPARE(window.FooterText(7), QStringLiteral("30.50"));
        QCOMPARE(window.StatusPanel(2), QStringLiteral("查询本地数据"));

        // A start date after the end date gives the info line and leaves the previous two rows in
        // place.
        test::FindIn<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 13));
        test::FindIn<QPushButton>(window, "BtnLocalQuery")->click();
        QCOMPARE(desk->prompter.Last(), std::string("info:对不起，【开票日期起】不能大于【开票日期止】"));
        QCOMPARE(window.List().RowCount(), std::size_t{2});
    }

    // At the window's opening size the footer shows the total without scrolling, and the current
    // row's bold 10-point NO. fits its column.
    void listShowsEveryNumberWholeAndTheTotalWithoutScrolling()
    {
        // 123456789 fen gives the wide total 1234567.89, used to check that the footer column
        // fits.
        Store(Invoice("202612120000101", kind::General, "2026-12-10", "1", 123456789));
        TFpxxForm window = Window();
        Kind(window, kind::General);
        test::FindIn<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 1));
        test::FindIn<QPushButton>(window, "BtnLocalQuery")->click();
        auto* grid = test::FindIn<QTableView>(window, "GridList");
        grid->selectRow(0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        auto* footer = test::FindIn<QTableView>(window, "GridFooter");
        // Column 7 of the footer holds the total, and its rectangle must lie wholly inside the
        // viewport at the window's first size.
        const QRect total = footer->visualRect(footer->model()->index(0, 7));
        QVERIFY2(footer->viewport()->rect().contains(total),
                 qPrintable(QString("the total lies at %1..%2 of %3").arg(total.left()).arg(total.right())
                                .arg(footer->viewport()->width())));
        QCOMPARE(window.FooterText(7), QStringLiteral("1234567.89"));
        // The NO. is measured in bold 10-point type and must be narrower than grid column 3.
        QFont bold = grid->font();
        bold.setBold(true);
        bold.setPointSize(10);
        QVERIFY(QFontMetrics(bold).horizontalAdvance(QStringLiteral("14401190011100000101")) < grid->columnWidth(3));
    }

    void exactQueryControlsFollowTheCheckBoxAndUncheckingClearsTheNumbers()
    {
        TFpxxForm window = Window();
        auto* exact = test::FindIn<QCheckBox>(window, "CheckBoxExact");
        // With exact query unchecked, the search tab is disabled. Checking it disables the local
        // query and enables the server query, and unchecking it empties all four number edits.
        QVERIFY(!test::FindIn<QTabWidget>(window, "TabSearch")->isEnabled());
        exact->setChecked(true);
        QVERIFY(!test::FindIn<QPushButton>(window, "BtnLocalQuery")->isEnabled());
        QVERIFY(test::FindIn<QPushButton>(window, "BtnServerQuery")->isEnabled());
        for (const char* name : {"EditNo1", "EditNo2", "EditCode", "EditNumber"})
            test::FindIn<QLineEdit>(window, name)->setText(QStringLiteral("12345678"));
        exact->setChecked(false);
        for (const char* name : {"EditNo1", "EditNo2", "EditCode", "EditNumber"})
            QVERIFY(test::FindIn<QLineEdit>(window, name)->text().isEmpty());
        QVERIFY(test::FindIn<QPushButton>(window, "BtnLocalQuery")->isEnabled());
    }

    void serverQueryRowIsHandedOnWithoutFetchingAgain()
    {
        test::LocalHttpServer peer;
        // The peer counts GET requests and keeps the CXBJ, machine code and number parameters of
        // the last one in `asked`.
        int fetches = 0;
        const std::string packet = Packet(Invoice("202612120000201", kind::General, "2026-12-12", "1", 8880));
        peer.server.Get("/kvnt/KVNTConsole", [&](const httplib::Request& req, httplib::Response& res) {
            ++fetches;
            asked = req.get_param_value("CXBJ") + " " + req.get_param_value("DZFP_DM") + " " +
                    req.get_param_value("DZFP_HM");
            res.set_content(packet, "text/xml");
        });
        peer.Start();
        desk->login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        TFpxxForm window = Window();
        Kind(window, kind::General);
        test::FindIn<QCheckBox>(window, "CheckBoxExact")->setChecked(true);
        test::FindIn<QPushButton>(window, "BtnServerQuery")->click();
        // A server query with an empty NO. only warns and sends no request.
        QCOMPARE(desk->prompter.Last(), std::string("warning:请输入NO码！"));
        test::FindIn<QLineEdit>(window, "EditNo1")->setText(QStringLiteral("144011900111"));
        test::FindIn<QLineEdit>(window, "EditNo2")->setText(QStringLiteral("00000201"));
        test::FindIn<QPushButton>(window, "BtnServerQuery")->click();
        QCOMPARE(asked, std::string("0 144011900111 00000201"));
        QCOMPARE(window.List().RowCount(), std::size_t{1});
        QCOMPARE(window.FooterText(7), QStringLiteral("88.80"));

        test::FindIn<QPushButton>(window, "BtnVoid")->click();
        // Void reuses the row fetched by the exact query: the peer still saw just one request, and
        // the target carries mode 2, kind 0000011 and the fetched machine code and number.
        QCOMPARE(fetches, 1);
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(opened.front(), std::string("2 0000011 120260001101 00000201"));
        // This month's invoice is no red-letter case: no window, the rule's line.
        test::FindIn<QPushButton>(window, "BtnRed")->click();
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(desk->prompter.Last(), std::string("line:★对不起您的操作有误，非本月开具的发票才能做红字。"));
    }

    // A peer that answers every fetch with invoice A: neither B's row nor a row the fetched invoice
    // no longer belongs to hands A on.
    void onlyTheSelectedRowsInvoiceIsHandedOn()
    {
        const InvoiceRecord a = Invoice("202612120000301", kind::General, "2026-12-10", "1", 1000);
        const InvoiceRecord b = Invoice("202612120000302", kind::General, "2026-12-11", "1", 2000);
        Store(a);
        Store(b);
        test::LocalHttpServer peer;
        const std::string packet = Packet(a);
        peer.server.Get("/kvnt/KVNTConsole",
                        [&](const httplib::Request&, httplib::Response& res) { res.set_content(packet, "text/xml"); });
        peer.Start();
        desk->login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        TFpxxForm window = Window();
        Kind(window, kind::General);
        test::FindIn<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 1));
        // Reruns the local query, which must list both A and B.
        auto localRows = [&] {
            test::FindIn<QPushButton>(window, "BtnLocalQuery")->click();
            QCOMPARE(window.List().RowCount(), std::size_t{2});
        };
        auto voidRow = [&](const InvoiceRecord& r) {
            // The row is picked by comparing row 0's invoice-number column with the record, since
            // the list order is not fixed here.
            const int row = window.List().Text(0, "发票号码") == r.JD_FP_HM ? 0 : 1;
            test::FindIn<QTableView>(window, "GridList")->selectRow(row);
            test::FindIn<QPushButton>(window, "BtnVoid")->click();
        };
        localRows();
        // Voiding B fetches A from the peer, so nothing is handed on and the mismatch line is
        // shown.
        voidRow(b);
        QCOMPARE(opened, std::vector<std::string>{});
        QCOMPARE(desk->prompter.Last(),
                 std::string("line:■服务器返回的不是所查询的发票，请重新查询！ --2026-12-12 10:30:00"));
        voidRow(a);
        QCOMPARE(opened, std::vector<std::string>{"2 0000011 120260001101 00000301"});

        // A's row fetched by the exact query; B's row of a later local query is not A.
        auto* exact = test::FindIn<QCheckBox>(window, "CheckBoxExact");
        // A is fetched by the exact query; unchecking clears the numbers, and a local query then
        // lists both rows before B is voided with exact query checked again.
        exact->setChecked(true);
        test::FindIn<QLineEdit>(window, "EditNo1")->setText(QString::fromStdString(a.YS_FP_DM));
        test::FindIn<QLineEdit>(window, "EditNo2")->setText(QString::fromStdString(a.YS_FP_HM));
        test::FindIn<QPushButton>(window, "BtnServerQuery")->click();
        QCOMPARE(window.List().RowCount(), std::size_t{1});
        exact->setChecked(false);
        localRows();
        exact->setChecked(true);
        voidRow(b);
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(desk->prompter.Last(),
                 std::string("line:★加载发票信息失败，请确认您提供的信息是否正确！  --2026-12-12 10:30:00"));

        // A's row fetched by the exact query, then another kind chosen: A opens no window of that kind.
        test::FindIn<QLineEdit>(window, "EditNo1")->setText(QString::fromStdString(a.YS_FP_DM));
        test::FindIn<QLineEdit>(window, "EditNo2")->setText(QString::fromStdString(a.YS_FP_HM));
        test::FindIn<QPushButton>(window, "BtnServerQuery")->click();
        QCOMPARE(window.List().RowCount(), std::size_t{1});
        Kind(window, kind::Construction);
        desk->prompter.messages.clear();
        test::FindIn<QPushButton>(window, "BtnVoid")->click();
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(desk->prompter.Last(),
                 std::string("line:★加载发票信息失败，请确认您提供的信息是否正确！  --2026-12-12 10:30:00"));
    }

    // The kept copy is ProgramDir/archive/yyyy/mm/<machine code>_<machine number>.pdf of the row.
    void pdfCopyOfTheCurrentRowIsOpenedAndAMissingOneIsNamed()
    {
        Store(Invoice("202612120000101", kind::General, "2026-12-10", "1", 1050));
        Store(Invoice("202612120000102", kind::General, "2026-12-11", "1", 2000));
        // Path of row 101's copy under the desk's home directory, built from machine code
        // 120260001101 and number 00000101 in 2026/12.
        const std::string copy = desk->home.Dir() + "archive/2026/12/120260001101_00000101.pdf";
        QVERIFY(QDir().mkpath(QString::fromStdString(desk->home.Dir() + "archive/2026/12")));
        std::ofstream(copy) << "%PDF-1.4\n";
        TFpxxForm window = Window();
        std::vector<std::string> shown;
        // The opener records the path and reports success, so no real viewer is started.
        window.SetFileOpener([&](const std::string& path) {
            shown.push_back(path);
            return true;
        });
        Kind(window, kind::General);
        test::FindIn<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 1));
        test::FindIn<QPushButton>(window, "BtnLocalQuery")->click();
        auto* grid = test::FindIn<QTableView>(window, "GridList");
        // Sorting by column 2 fixes the row order before rows are selected by index; row 0's copy
        // exists and row 1's does not.
        grid->sortByColumn(2, Qt::AscendingOrder);
        grid->selectRow(0);
        test::FindIn<QPushButton>(window, "BtnPdfCopy")->click();
        QCOMPARE(shown, std::vector<std::string>{copy});
        grid->selectRow(1);
        test::FindIn<QPushButton>(window, "BtnPdfCopy")->click();
        QCOMPARE(shown.size(), std::size_t{1});
        // rfind at position 0 checks that the last line starts with the missing-copy warning,
        // whatever follows it.
        QVERIFY(desk->prompter.Last().rfind("warning:没有这张发票的PDF副本", 0) == 0);
    }

private:
    // The callback returns false and only records the target, so the processing buttons can be
    // checked without opening a real window.
    TFpxxForm Window()
    {
        return TFpxxForm(desk->Ports(),
                         [this](const ProcessingTarget& t, const DataSet&, const DataSet&) {
                             opened.push_back(std::to_string(static_cast<int>(t.mode)) + " " + t.kind + " " +
                                              t.machineCode + " " + t.machineNumber);
                             return false;
                         });
    }
    // Selects the combo item whose data equals the kind code; findData returns -1 for an unknown
    // kind, and the QVERIFY then fails the test.
    static void Kind(TFpxxForm& window, const char* kind)
    {
        auto* list = test::FindIn<QComboBox>(window, "ComboBoxKind");
        list->setCurrentIndex(list->findData(QString::fromLatin1(kind)));
        QVERIFY(list->currentIndex() >= 0);
    }
    // Wraps the record in a one-row main dataset and inserts it into the desk's store under the
    // record's own kind.
    void Store(const InvoiceRecord& r)
    {
        DataSet main;
        main.Define(MainDataSetColumns());
        AppendRecord(main, r);
        InsertMainRow(desk->store, *FindKind(r.FPZL_DM), main, 0);
    }
    // The detail table is defined but left empty, so the reply carries only the main row.
    static std::string Packet(const InvoiceRecord& r)
    {
        DataSet main, detail;
        main.Define(MainDataSetColumns());
        detail.Define(DetailDataSetColumns(*FindKind(r.FPZL_DM)));
        AppendRecord(main, r);
        test::RecordingPrompter quiet;
        return WriteTwoTablePacket(main, detail, MainPacketTable, "T_KVNT_TYFWYMX_", "query", "query", std::nullopt,
                                   quiet);
    }

    // Recreated in init, so every test slot starts from a new store and home directory.
    std::unique_ptr<test::LocalDesk> desk;
    std::vector<std::string> opened;
    // Holds the parameters of the peer's last request, written by the handler in
    // serverQueryRowIsHandedOnWithoutFetchingAgain.
    std::string asked;
};

KVNT_WINDOW_TEST_MAIN(TFpxxFormTest)
#include "TFpxxFormTest.moc"
