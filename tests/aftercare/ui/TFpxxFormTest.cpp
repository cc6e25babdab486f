// The lookup window over a small store and a peer that plays getfpinfo: which invoices the local
// query lists, the exact query's controls, and what the processing buttons hand on.
#include "aftercare/ui/TFpxxForm.h"

#include "LocalDesk.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "foundation/LoginContext.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "server/DataPacket.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <fstream>

using namespace kvnt;

namespace {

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

template <typename T>
T* Child(QWidget& window, const char* name)
{
    T* child = window.findChild<T*>(QString::fromLatin1(name));
    if (!child)
        qFatal("no widget %s", name);
    return child;
}

} // namespace

class TFpxxFormTest : public QObject {
    Q_OBJECT

private slots:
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
        Child<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 1));
        Child<QPushButton>(window, "BtnLocalQuery")->click();
        QCOMPARE(window.List().RowCount(), std::size_t{2});
        QCOMPARE(window.List().Text(0, "NO码"), std::string("14401190011100000101"));
        QCOMPARE(window.FooterText(1), QStringLiteral("总计"));
        QCOMPARE(window.FooterText(7), QStringLiteral("30.50"));
        QCOMPARE(window.StatusPanel(2), QStringLiteral("查询本地数据"));

        Child<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 13));
        Child<QPushButton>(window, "BtnLocalQuery")->click();
        QCOMPARE(desk->prompter.Last(), std::string("info:对不起，【开票日期起】不能大于【开票日期止】"));
        QCOMPARE(window.List().RowCount(), std::size_t{2});
    }

    void exactQueryControlsFollowTheCheckBoxAndUncheckingClearsTheNumbers()
    {
        TFpxxForm window = Window();
        auto* exact = Child<QCheckBox>(window, "CheckBoxExact");
        QVERIFY(!Child<QTabWidget>(window, "TabSearch")->isEnabled());
        exact->setChecked(true);
        QVERIFY(!Child<QPushButton>(window, "BtnLocalQuery")->isEnabled());
        QVERIFY(Child<QPushButton>(window, "BtnServerQuery")->isEnabled());
        for (const char* name : {"EditNo1", "EditNo2", "EditCode", "EditNumber"})
            Child<QLineEdit>(window, name)->setText(QStringLiteral("12345678"));
        exact->setChecked(false);
        for (const char* name : {"EditNo1", "EditNo2", "EditCode", "EditNumber"})
            QVERIFY(Child<QLineEdit>(window, name)->text().isEmpty());
        QVERIFY(Child<QPushButton>(window, "BtnLocalQuery")->isEnabled());
    }

    void serverQueryRowIsHandedOnWithoutFetchingAgain()
    {
        test::LocalHttpServer peer;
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
        Child<QCheckBox>(window, "CheckBoxExact")->setChecked(true);
        Child<QPushButton>(window, "BtnServerQuery")->click();
        QCOMPARE(desk->prompter.Last(), std::string("warning:请输入NO码！"));
        Child<QLineEdit>(window, "EditNo1")->setText(QStringLiteral("144011900111"));
        Child<QLineEdit>(window, "EditNo2")->setText(QStringLiteral("00000201"));
        Child<QPushButton>(window, "BtnServerQuery")->click();
        QCOMPARE(asked, std::string("0 144011900111 00000201"));
        QCOMPARE(window.List().RowCount(), std::size_t{1});
        QCOMPARE(window.FooterText(7), QStringLiteral("88.80"));

        Child<QPushButton>(window, "BtnVoid")->click();
        QCOMPARE(fetches, 1);
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(opened.front(), std::string("2 0000011 120260001101 00000201"));
        // This month's invoice is no red-letter case: no window, the rule's line.
        Child<QPushButton>(window, "BtnRed")->click();
        QCOMPARE(opened.size(), std::size_t{1});
        QCOMPARE(desk->prompter.Last(), std::string("line:★对不起您的操作有误，非本月开具的发票才能做红字。"));
    }

    // The kept copy is ProgramDir/archive/yyyy/mm/<machine code>_<machine number>.pdf of the row.
    void pdfCopyOfTheCurrentRowIsOpenedAndAMissingOneIsNamed()
    {
        Store(Invoice("202612120000101", kind::General, "2026-12-10", "1", 1050));
        Store(Invoice("202612120000102", kind::General, "2026-12-11", "1", 2000));
        const std::string copy = desk->home.Dir() + "archive/2026/12/120260001101_00000101.pdf";
        QVERIFY(QDir().mkpath(QString::fromStdString(desk->home.Dir() + "archive/2026/12")));
        std::ofstream(copy) << "%PDF-1.4\n";
        TFpxxForm window = Window();
        std::vector<std::string> shown;
        window.SetFileOpener([&](const std::string& path) {
            shown.push_back(path);
            return true;
        });
        Kind(window, kind::General);
        Child<QDateEdit>(window, "DateStart")->setDate(QDate(2026, 12, 1));
        Child<QPushButton>(window, "BtnLocalQuery")->click();
        auto* grid = Child<QTableView>(window, "GridList");
        grid->sortByColumn(2, Qt::AscendingOrder);
        grid->selectRow(0);
        Child<QPushButton>(window, "BtnPdfCopy")->click();
        QCOMPARE(shown, std::vector<std::string>{copy});
        grid->selectRow(1);
        Child<QPushButton>(window, "BtnPdfCopy")->click();
        QCOMPARE(shown.size(), std::size_t{1});
        QVERIFY(desk->prompter.Last().rfind("warning:没有这张发票的PDF副本", 0) == 0);
    }

private:
    TFpxxForm Window()
    {
        return TFpxxForm(desk->Ports(),
                         [this](const ProcessingTarget& t, const DataSet&, const DataSet&) {
                             opened.push_back(std::to_string(static_cast<int>(t.mode)) + " " + t.kind + " " +
                                              t.machineCode + " " + t.machineNumber);
                             return false;
                         });
    }
    static void Kind(TFpxxForm& window, const char* kind)
    {
        auto* list = Child<QComboBox>(window, "ComboBoxKind");
        list->setCurrentIndex(list->findData(QString::fromLatin1(kind)));
        QVERIFY(list->currentIndex() >= 0);
    }
    void Store(const InvoiceRecord& r)
    {
        DataSet main;
        main.Define(MainDataSetColumns());
        AppendRecord(main, r);
        InsertMainRow(desk->store, *FindKind(r.FPZL_DM), main, 0);
    }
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

    std::unique_ptr<test::LocalDesk> desk;
    std::vector<std::string> opened;
    std::string asked;
};

QTEST_MAIN(TFpxxFormTest)
#include "TFpxxFormTest.moc"
