// Through the windows against the reference bureau: the lookup lists this month's invoice and
// the processing window voids it; in the next month the lookup fetches an earlier invoice by its
// NO. and the processing window issues its red-letter invoice on the next NO. and prints it; a
// fetch that fails hands on no invoice.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "aftercare/ui/ReceiptProcessingWindow.h"
#include "aftercare/ui/TFpxxForm.h"
#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "printing/ui/InvoicePrinterQt.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kvnt;

namespace {

// The user registered with valid.pem at the bureau and logged in once by the shared desk.
constexpr const char* User = "420100000000001";

// Prints into a PDF what the window would print onto the pre-printed paper.
class PdfPrinter final : public InvoicePrinter {
public:
    PdfPrinter(test::BureauClient& c, std::string file)
        : printer_(c.store, c.config, c.prompter, c.login, [](const std::string&) { return std::string(); }),
          file_(std::move(file))
    {
    }
    bool PrintIssuedInvoice(const InvoiceKind&, const std::string& kpjlLsh) override
    {
        printer_.PrintToPdf(kpjlLsh, file_);
        return true;
    }

private:
    InvoicePrinterQt printer_;
    std::string file_;
};

// The invoice's local status by its serial number, or an empty string when no local row exists.
// The tests expect "1" for normal, "0" for voided, "2" for the red-lettered invoice and "3" for
// the red-letter invoice itself.
std::string Status(test::BureauClient& c, const InvoiceRecord& r)
{
    const auto rows = c.store.Query("SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A", {{":A", r.KPJL_LSH}});
    return rows.empty() ? std::string() : rows.front().Text("发票状态");
}

// The bureau's FPZT for the invoice; "none" when the fetch fails or does not return exactly one
// row.
std::string BureauStatus(test::BureauClient& c, const InvoiceRecord& r)
{
    DataSet main;
    if (!c.Fetch(r.FPZL_DM, r.JD_FP_DM, r.JD_FP_HM, "1", main) || main.RowCount() != 1)
        return "none";
    return main.Text(0, "FPZT");
}

} // namespace

class AftercareWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest runs the slots in declaration order, and every slot shares this desk and the bureau's
    // state, so a slot's dates depend on what the slot before it left behind.
    void initTestCase()
    {
        certificates = test::MakeTestCertificates(state.File("certs"), "35010012345678X", "00000001");
        Start("2026-12-12");
        desk = std::make_unique<test::BureauClient>(bureau->Port(), certificates, User, "");
    }

    void thisMonthsInvoiceIsVoidedFromTheLookupList()
    {
        test::BureauClient& c = *desk;
        // Issued on the bureau's current date, 2026-12-12, so the lookup offers it for voiding
        // within the same month.
        const InvoiceRecord invoice = c.IssueGeneral("88.80");
        // Where the boxes of the reason and of the tax office begin: in one column of the sheet.
        int reasonLeft = -1, taxOfficeLeft = -2;
        // The lookup hands the selected invoice to this callback; it builds the processing from
        // the target and the fetched main and detail sets, acts as the user, and returns whether
        // the window changed the invoice's status, which decides whether the lookup drops the row.
        TFpxxForm lookup(Ports(c), [&](const ProcessingTarget& target, const DataSet& main, const DataSet& detail) {
            ReceiptProcessing processing(ProcessingPortsOf(c, nullptr), target.mode, target.kind, main, detail,
                                         target.machineCode, target.machineNumber);
            ReceiptProcessingWindow window(processing);
            window.show();
            // The x position of the widget that contains the named box, mapped into the window's
            // coordinates.
            auto boxLeft = [&window](const char* name) {
                return test::FindIn<QWidget>(window, name)->parentWidget()->mapTo(&window, QPoint()).x();
            };
            reasonLeft = boxLeft("MemoReason");
            taxOfficeLeft = boxLeft("LabelTaxOffice");
            test::FindIn<QPlainTextEdit>(window, "MemoReason")->setPlainText(QStringLiteral("开错金额"));
            test::FindIn<QPushButton>(window, "BtnConfirm")->click();
            return window.StatusChanged();
        });
        auto* kind = test::FindIn<QComboBox>(lookup, "ComboBoxKind");
        // Selects the kind whose item data is 0000011.
        kind->setCurrentIndex(kind->findData(QStringLiteral("0000011")));
        test::FindIn<QPushButton>(lookup, "BtnLocalQuery")->click();
        QCOMPARE(lookup.List().RowCount(), std::size_t{1});
        // Footer column 7 sums the listed amounts; with one invoice in the list it is that
        // invoice's 88.80.
        QCOMPARE(lookup.FooterText(7), QStringLiteral("88.80"));
        test::FindIn<QTableView>(lookup, "GridList")->selectRow(0);
        test::FindIn<QPushButton>(lookup, "BtnVoid")->click();

        QCOMPARE(reasonLeft, taxOfficeLeft);
        QCOMPARE(lookup.List().RowCount(), std::size_t{0});
        // Voided on both sides with status "0", and the reason typed into MemoReason is kept
        // locally.
        QCOMPARE(Status(c, invoice), std::string("0"));
        QCOMPARE(BureauStatus(c, invoice), std::string("0"));
        const auto reason = c.store.Query("SELECT 作废原因 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A",
                                          {{":A", invoice.KPJL_LSH}});
        QCOMPARE(reason.front().Text("作废原因"), std::string("开错金额"));
    }

    void earlierInvoiceIsRedLetteredOnTheNextNumberAndPrinted()
    {
        test::BureauClient& c = *desk;
        const InvoiceRecord target = c.IssueGeneral("88.80");
        // The bureau restarts on 2027-01-05 with the same state, so the invoice of 2026-12 now
        // belongs to an earlier month.
        MoveTo("2027-01-05");
        // The first number in stock after MoveTo's fresh download; the red-letter invoice must
        // take exactly this number.
        const std::string next = c.session.FirstNumber(kind::General, c.prompter);

        const std::string pdf = state.File("red.pdf");
        PdfPrinter printer(c, pdf);
        InvoiceRecord red;
        std::string proposed;
        TFpxxForm lookup(Ports(c), [&](const ProcessingTarget& t, const DataSet& main, const DataSet& detail) {
            ReceiptProcessing processing(ProcessingPortsOf(c, &printer), t.mode, t.kind, main, detail, t.machineCode,
                                         t.machineNumber);
            ReceiptProcessingWindow window(processing);
            window.show();
            // Read before confirming: the number the window proposes for the red-letter invoice.
            proposed = test::FindIn<QLineEdit>(window, "FWYNO3")->text().toStdString();
            test::FindIn<QComboBox>(window, "ComboBoxDrawer")->setEditText(QStringLiteral("李四"));
            QTest::qWait(20);  // laid out anew without the reason panel before the picture
            test::Screenshot(window, "red-letter-window.png");
            ExpectDrawnAsTheIssuingPages(window, c.login);
            test::FindIn<QPushButton>(window, "BtnConfirm")->click();
            // A disabled confirm button together with a single main row is taken as a completed
            // issue; in any other case red stays empty and the comparisons below fail.
            if (!test::FindIn<QPushButton>(window, "BtnConfirm")->isEnabled() && processing.Main().RowCount() == 1)
                red = RecordFromRow(processing.Main(), 0);
            return window.StatusChanged();
        });
        auto* kind = test::FindIn<QComboBox>(lookup, "ComboBoxKind");
        kind->setCurrentIndex(kind->findData(QStringLiteral("0000011")));
        // An exact bureau query by the target's printed code and number, so the single row listed
        // is the target.
        test::FindIn<QCheckBox>(lookup, "CheckBoxExact")->setChecked(true);
        test::FindIn<QLineEdit>(lookup, "EditNo1")->setText(QString::fromStdString(target.YS_FP_DM));
        test::FindIn<QLineEdit>(lookup, "EditNo2")->setText(QString::fromStdString(target.YS_FP_HM));
        test::FindIn<QPushButton>(lookup, "BtnServerQuery")->click();
        QCOMPARE(lookup.List().RowCount(), std::size_t{1});
        lookup.show();
        test::Screenshot(lookup, "lookup.png");
        test::FindIn<QPushButton>(lookup, "BtnRed")->click();

        QCOMPARE(proposed, next);
        QCOMPARE(red.YS_FP_DM + red.YS_FP_HM, next);
        QCOMPARE(red.FPZT, std::string("3"));
        // -8880 fen is the target's 88.80 with its sign reversed.
        QCOMPARE(red.JEXX, Fen{-8880});
        // The red-letter invoice records the printed code and number of the invoice it reverses.
        QCOMPARE(red.YCW_FP_DM + red.YCW_FP_HM, target.YS_FP_DM + target.YS_FP_HM);
        QCOMPARE(Status(c, target), std::string("2"));
        QCOMPARE(Status(c, red), std::string("3"));
        QCOMPARE(BureauStatus(c, target), std::string("2"));
        QCOMPARE(BureauStatus(c, red), std::string("3"));
        QCOMPARE(lookup.List().RowCount(), std::size_t{0});

        // Printed onto the next blank form: the red-letter invoice's numbers and amount.
        QCOMPARE(test::RunCommand("pdftotext " + pdf + " " + state.File("red.txt")), 0);
        const std::string text = test::ReadFileBytes(state.File("red.txt"));
        QVERIFY(text.find(red.JD_FP_HM) != std::string::npos);
        QVERIFY(text.find("-88.80") != std::string::npos);

        // What the window's session holds agrees with what the bureau now gives.
        InvoiceSession fresh;
        c.Download(fresh);
        // A session downloaded anew from the bureau must show the red-letter invoice's number as
        // used, with the same first number and remaining limit as the window's session.
        QVERIFY(!fresh.NumberInStock(kind::General, red.YS_FP_DM, red.YS_FP_HM));
        QCOMPARE(fresh.FirstNumber(kind::General, c.prompter), c.session.FirstNumber(kind::General, c.prompter));
        KindLimitState mine, theirs;
        c.session.LoadKindLimits(mine, kind::General);
        fresh.LoadKindLimits(theirs, kind::General);
        QCOMPARE(mine.remaining, theirs.remaining);
    }

    // Invoice A was handed to a processing window; then the bureau cannot answer, or refuses, the
    // fetch of B: pressing void or red-letter on B hands on nothing, and A and B stay normal on
    // both sides.
    void aFetchThatFailsHandsNoInvoiceOn()
    {
        test::BureauClient& c = *desk;
        // Back to 2026-12-12: the previous slot left the bureau in 2027-01, and voiding is tried
        // in the issuing month.
        MoveTo("2026-12-12");
        const InvoiceRecord a = c.IssueGeneral("11.10");
        const InvoiceRecord b = c.IssueGeneral("22.20");
        std::vector<std::string> handed;  // per opened window: the target's number and the invoice's
        TFpxxForm lookup(Ports(c), [&](const ProcessingTarget& t, const DataSet& main, const DataSet&) {
            handed.push_back(t.machineNumber + "/" + main.Text(0, "JD_FP_HM"));
            return false;  // left without confirming
        });
        auto* kind = test::FindIn<QComboBox>(lookup, "ComboBoxKind");
        kind->setCurrentIndex(kind->findData(QStringLiteral("0000011")));
        // Selects the list row whose invoice number is r's, leaving the selection unchanged if
        // there is none, then clicks the named button.
        auto press = [&](const InvoiceRecord& r, const char* button) {
            for (std::size_t row = 0; row < lookup.List().RowCount(); ++row)
                if (lookup.List().Text(row, "发票号码") == r.JD_FP_HM)
                    test::FindIn<QTableView>(lookup, "GridList")->selectRow(static_cast<int>(row));
            test::FindIn<QPushButton>(lookup, button)->click();
        };
        // Both parts are A's machine-printed number, matching the target and the fetched main row
        // of A.
        const std::string handedA = a.JD_FP_HM + "/" + a.JD_FP_HM;
        const struct {
            const char* what;
            std::function<void()> fail;
        } failures[] = {
            {"unreachable", [&] { c.login.ServerUrl = "http://127.0.0.1:1/kvnt/KVNTConsole"; }},
            {"refused", [&] { c.login.Password = "654321"; }},
        };
        // Each failure for the one fetch of B, the login mended afterwards.
        auto failing = [&](const auto& failure, const std::function<void()>& act) {
            // The whole login is copied before it is broken and restored afterwards, so the next
            // press and the next case run with a working login.
            const LoginContext mended = c.login;
            failure.fail();
            act();
            c.login = mended;
        };
        // Void is tried in the month of issue; red-letter in the following month.
        for (const auto& [date, button] : {std::pair{"2026-12-12", "BtnVoid"}, std::pair{"2027-01-05", "BtnRed"}}) {
            MoveTo(date);
            for (const auto& failure : failures) {
                qInfo("%s, %s", button, failure.what);
                // The list is refreshed from the local store before each case, so both A and B
                // appear in it.
                test::FindIn<QPushButton>(lookup, "BtnLocalQuery")->click();
                handed.clear();
                press(a, button);
                QCOMPARE(handed, std::vector<std::string>{handedA});
                failing(failure, [&] { press(b, button); });
                // After the failed fetch of B the list is still exactly A's single handover: no
                // window opened for B, and A was not handed on again.
                QCOMPARE(handed, std::vector<std::string>{handedA});
            }
        }

        // The exact query of B fails after A's: it reports no success and hands A on no more.
        test::FindIn<QCheckBox>(lookup, "CheckBoxExact")->setChecked(true);
        auto query = [&](const InvoiceRecord& r) {
            test::FindIn<QLineEdit>(lookup, "EditNo1")->setText(QString::fromStdString(r.YS_FP_DM));
            test::FindIn<QLineEdit>(lookup, "EditNo2")->setText(QString::fromStdString(r.YS_FP_HM));
            c.prompter.messages.clear();
            test::FindIn<QPushButton>(lookup, "BtnServerQuery")->click();
        };
        query(a);
        // The exact bureau query of A succeeds first, so A's row is listed before the failing
        // query of B.
        QCOMPARE(c.prompter.Last(), std::string("line:★从服务器端下载发票信息成功！"));
        failing(failures[0], [&] { query(b); });
        // A prefix check: rfind at position 0 only matches at the start of the last prompt.
        QVERIFY(c.prompter.Last().rfind("line:■找不到网络申报的服务器主机", 0) == 0);
        handed.clear();
        test::FindIn<QPushButton>(lookup, "BtnRed")->click();
        // After the failed query, red-letter hands nothing on, so A's earlier result no longer
        // backs the button.
        QCOMPARE(handed, std::vector<std::string>{});

        for (const InvoiceRecord& r : {a, b}) {
            // Nothing in this slot changed either invoice: both stay "1" locally and at the
            // bureau.
            QCOMPARE(Status(c, r), std::string("1"));
            QCOMPARE(BureauStatus(c, r), std::string("1"));
        }
    }

    void cleanupTestCase()
    {
        // The desk is released before the bureau it is logged in to.
        desk.reset();
        bureau.reset();
    }

private:
    // Captions on one line, amounts right-aligned, the tax office as "name-code".
    static void ExpectDrawnAsTheIssuingPages(const QWidget& window, const LoginContext& login)
    {
        for (const QLabel* label : window.findChildren<QLabel*>()) {
            const QString text = label->text();
            if (text == QStringLiteral("合计金额（大写）") || text == QStringLiteral("主管税务机关"))
                QVERIFY2(label->fontMetrics().horizontalAdvance(text) <= label->contentsRect().width(),
                         qPrintable(text + " wraps"));
        }
        for (const char* amount : {"Line1_JEXX", "LabelAmount"})
            QVERIFY(test::FindIn<QLabel>(window, amount)->alignment() & Qt::AlignRight);
        QCOMPARE(test::FindIn<QLabel>(window, "LabelTaxOffice")->text(),
                 QString::fromStdString(login.SWJG_MC + "-" + login.SWJG_DM));
    }

    void Start(const std::string& date)
    {
        // The old process is released before a new one starts on the same state folder, so
        // invoices issued earlier survive the change of date.
        bureau.reset();
        bureau = std::make_unique<test::BureauProcess>(
            state.File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", date, "--register-cert-file",
                                     std::string(User) + ":00000001:" + certificates + "/valid.pem"});
    }
    // The bureau restarted on its state with another today, and the desk logged in again.
    void MoveTo(const std::string& date)
    {
        test::BureauClient& c = *desk;
        Start(date);
        // The restarted bureau's port is written into the local store before the server is
        // selected and the desk logs in again.
        test::PointAtBureau(c.store, bureau->Port());
        c.controller.SelectServer();
        // Logs in as User with no sub-user and password 123456; the refused case in
        // aFetchThatFailsHandsNoInvoiceOn changes only this password.
        QVERIFY(c.controller.Login({User, "", "123456"}).loggedIn);
        // The session is replaced and downloaded anew from the restarted bureau, so its stock and
        // limits match the new date.
        c.session = InvoiceSession();
        c.Download(c.session);
    }
    static AftercarePorts Ports(test::BureauClient& c)
    {
        return {c.login, c.config, c.store, c.prompter, c.clock, c.log, c.client, c.ca};
    }
    ProcessingPorts ProcessingPortsOf(test::BureauClient& c, InvoicePrinter* printer)
    {
        // Uses the given printer when it is non-null and the client's own printer otherwise; the
        // last callback always answers true.
        return {Ports(c), c.session, printer ? *printer : c.printer, c.keys, [] { return true; }};
    }

    test::TempHome state;
    std::string certificates;
    std::unique_ptr<test::BureauProcess> bureau;
    std::unique_ptr<test::BureauClient> desk;
};

KVNT_WINDOW_TEST_MAIN(AftercareWindowsTest)
#include "AftercareWindowsTest.moc"
