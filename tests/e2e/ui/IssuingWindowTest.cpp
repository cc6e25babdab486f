// A general invoice typed into the issuing screen and issued against the reference bureau.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/InvoicePage.h"
#include "invoicing/ui/TMainForm.h"
#include "UiSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

using namespace kvnt;

namespace {

// The single user registered with valid.pem at the bureau, with an empty sub-user.
constexpr const char* User = "420100000000001";

// A logged-in single user with the stock and limits of the hall, and the window over them.
struct Desk : test::BureauClient {
    Desk(int port, const std::string& certificates) : BureauClient(port, certificates, User, "")
    {
        TMainForm::Ports ports;
        ports.issue = [this](const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show) {
            return Transaction().Issue(draft, limits, show);
        };
        form = std::make_unique<TMainForm>(login, store, session, prompter, log, std::move(ports));
    }

    template <typename T = QLineEdit>
    T* Find(const char* name) { return kvnt::test::FindIn<T>(*form, name); }

    std::unique_ptr<TMainForm> form;
};

} // namespace

class IssuingWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        certificates = state.File("certs");
        const std::string script = KVNT_SOURCE_DIR "/scripts/make-test-certs.sh";
        // The script writes the user's certificates into certificates; any non-zero exit fails the
        // test case.
        QCOMPARE(test::RunCommand(script + " " + certificates + " --taxid 35010012345678X --subaccount 00000001" +
                                  " >/dev/null 2>&1"),
                 0);
        bureau = std::make_unique<test::BureauProcess>(
            state.File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                     std::string(User) + ":00000001:" + certificates + "/valid.pem"});
    }

    void aGeneralInvoiceTypedIntoThePageIsIssuedAndShown()
    {
        // A desk of its own for this slot, logged in afresh over the suite's bureau.
        Desk desk(bureau->Port(), certificates);
        TMainForm& form = *desk.form;
        QCOMPARE(form.CurrentPageType(), PageType::General);
        const QString number = desk.Find("FWYNO1")->text() + desk.Find("FWYNO2")->text();
        // Twenty characters: a 12-character code followed by the number, as left(12) and mid(12)
        // split them below.
        QCOMPARE(number.size(), 20);

        auto* industry = desk.Find<QComboBox>("DBLookupComboBox2");
        QVERIFY(industry->count() > 0);
        industry->setCurrentIndex(0);
        // activated is emitted by hand because setCurrentIndex alone does not emit it, and the
        // page fills the next box from that signal.
        industry->activated(0);
        auto* detail = desk.Find<QComboBox>("DBLookupComboBox1");
        QVERIFY(detail->count() > 0);
        detail->setCurrentIndex(0);
        detail->activated(0);
        desk.Find<QComboBox>("ComboBox2")->setEditText("澜州市付款单位");
        desk.Find("VildateEdit")->setText("420100199001011234");
        desk.Find("XM1")->setText("餐费");
        desk.Find("TYJE1")->setText("0.1");
        form.Page(PageType::General)->Lines()->Check(2)->setChecked(true);
        desk.Find("XM2")->setText("酒水");
        desk.Find("TYJE2")->setText("0.2");
        // 0.1 + 0.2 sums to 0.30; the total box shows it with a leading space.
        QCOMPARE(desk.Find("FWYJEXX")->text(), QStringLiteral(" 0.30"));
        desk.Find<QComboBox>("ComboBox1")->setEditText("王五");

        desk.Find<QPushButton>("ButtonIssue")->click();

        const auto rows = desk.store.Query("SELECT * FROM 网络发票开票记录主表");
        // The issue must leave exactly one local row, and its printed code and number must be the
        // ones the page showed before issuing.
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(QString::fromStdString(rows[0].Text("印刷发票代码") + rows[0].Text("印刷发票号码")), number);
        QCOMPARE(rows[0].Text("金额大写"), std::string("零元叁角整"));
        QCOMPARE(rows[0].Text("付款方名称"), std::string("澜州市付款单位"));
        // The print-test samples keep their own lines in the same table.
        QCOMPARE(desk.store.Query("SELECT * FROM 澜州省税收通用发票明细 WHERE 开票记录流水号=:A",
                                  {{":A", rows[0].Text("开票记录流水号")}}).size(),
                 std::size_t(2));
        // The issued number must be gone from the session's stock.
        QVERIFY(!desk.session.NumberInStock(kind::General, number.left(12).toStdString(),
                                            number.mid(12).toStdString()));

        InvoicePage* page = form.Page(PageType::General);
        QCOMPARE(page->NumberLabel()->text(), QString::fromStdString("发票号码" + rows[0].Text("机打发票号码")));
        QVERIFY(page->CodeMemo()->toPlainText().contains(QString::fromStdString(rows[0].Text("查询码"))));
        QVERIFY(page->QrPicture()->pixmap().width() > 0);  // the 2-D code of the anti-counterfeit code
        // After a successful issue the button stays disabled until ContinueIssuing.
        QVERIFY(!desk.Find<QPushButton>("ButtonIssue")->isEnabled());

        form.ContinueIssuing();
        QVERIFY(desk.Find<QPushButton>("ButtonIssue")->isEnabled());
        // ContinueIssuing moves the page on to another 20-character number.
        QVERIFY(desk.Find("FWYNO3")->text() != number);
        QVERIFY(desk.Find("FWYNO3")->text().size() == 20);
    }

    void cleanupTestCase()
    {
        // Only the bureau needs releasing here; each slot's desk is released when the slot ends.
        bureau.reset();
    }

private:
    test::TempHome state;
    std::string certificates;
    std::unique_ptr<test::BureauProcess> bureau;
};

KVNT_WINDOW_TEST_MAIN(IssuingWindowTest)
#include "IssuingWindowTest.moc"
