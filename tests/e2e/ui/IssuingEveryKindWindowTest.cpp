// Every kind typed into the issuing screen and issued against the reference bureau, for a single
// user and a sub-user: the local row, the bureau's row, the stock and the limits agree.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "PageTyping.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "foundation/LocalStore.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "values/Money.h"
#include "invoicing/StockDownload.h"
#include "invoicing/ui/DetailLinesGrid.h"
#include "invoicing/ui/InvoicePage.h"
#include "invoicing/ui/TMainForm.h"
#include "UiSupport.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <map>
#include <memory>
#include <utility>

using namespace kvnt;

namespace {

// The single user logs in with an empty sub-user; the group user logs in as GroupSub. Each has its
// own certificate folder.
constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";
constexpr const char* GroupSub = "00000002";

// One logged-in user with the stock and limits the hall would download, and the window over them.
struct Desk : test::BureauClient {
    Desk(int port, const std::string& certificates, const std::string& user, const std::string& subUser)
        : BureauClient(port, certificates, user, subUser)
    {
        // Industries are marked from the session's downloaded limits before the form is built over
        // the same store and session.
        MarkIndustriesFromLimits(store, log, session.ClientDSNSRXKJE);
        TMainForm::Ports ports;
        // Each issue runs through a new Transaction() on this desk and returns its result to the
        // form.
        ports.issue = [this](const InvoiceDraft& draft, KindLimitState& limits, const ShowIssuedFn& show) {
            return Transaction().Issue(draft, limits, show);
        };
        form = std::make_unique<TMainForm>(login, store, session, prompter, log, std::move(ports));
    }

    // The bureau's invoice by its printed code and number (getfpinfo, CXBJ 0).
    DataSet Fetch(const std::string& kind, const std::string& code, const std::string& number)
    {
        DataSet main;
        // CXBJ "0" asks for the invoice by its printed code and number; an unreadable reply
        // throws, so the data row fails instead of comparing an empty set.
        if (!BureauClient::Fetch(kind, code, number, "0", main))
            throw std::runtime_error("getfpinfo reply unreadable");
        return main;
    }

    template <typename T = QLineEdit>
    T* Find(const char* name) const { return kvnt::test::FindIn<T>(*form, name); }

    std::unique_ptr<TMainForm> form;
};

} // namespace

class IssuingEveryKindWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        const std::string script = KVNT_SOURCE_DIR "/scripts/make-test-certs.sh";
        // The script makes a certificate folder per user, named after the user; each one must exit
        // with 0.
        const std::pair<std::string, std::string> users[] = {{"single", "--taxid 35010012345678X --subaccount 00000001"},
                                                              {"sub", "--taxid 420102757000002 --subaccount 00000002"}};
        for (const auto& [name, options] : users)
            QCOMPARE(test::RunCommand(script + " " + state.File(name) + " " + options + " >/dev/null 2>&1"), 0);
        bureau = std::make_unique<test::BureauProcess>(
            state.File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                     std::string(Single) + ":00000001:" + state.File("single") + "/valid.pem",
                                     "--register-cert-file",
                                     std::string(Group) + ":" + GroupSub + ":" + state.File("sub") + "/valid.pem"});
    }

    void everyKindIssuedThroughTheWindowAgreesWithTheBureau_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("amount");
        const char* const kinds[] = {kind::General, kind::Construction, kind::RealEstate, kind::InsuranceTwoPart,
                                     kind::InsuranceOnePart};
        int row = 0;  // a different amount on every row, so that a mixed-up row shows
        for (const char* user : {"single", "sub"})
            for (const char* kind : kinds) {
                ++row;
                // Row n gets the amount (10+n).0n, the cents zero-padded to two digits: row 1
                // gives 11.01 and row 10 gives 20.10.
                QTest::addRow("%s %s", user, kind) << QString(user) << QString(kind)
                                                   << QStringLiteral("%1.%2").arg(10 + row).arg(row, 2, 10, QChar('0'));
            }
    }

    void everyKindIssuedThroughTheWindowAgreesWithTheBureau()
    {
        QFETCH(QString, user);
        QFETCH(QString, kind);
        QFETCH(QString, amount);
        const std::string code = kind.toStdString();
        // DeskOf logs each user in once, so later rows issue from the stock and limits that
        // earlier rows have already used.
        Desk& desk = DeskOf(user.toStdString());
        desk.form->ShowPage(test::PageOfKindCode(code));
        // Checked before anything is typed: the page of this kind must allow issuing for this
        // user.
        QVERIFY(desk.form->IssueAllowed(test::PageOfKindCode(code)));
        test::TypeInvoice(*desk.form, code, amount);
        QCOMPARE(desk.form->CurrentKind(), code);
        InvoicePage& page = *desk.form->Page(test::PageOfKindCode(code));
        const std::string printedCode = page.NumberEdit(1)->text().toStdString();
        // The printed code and number are read from the page before the click; they identify the
        // invoice in the local row, in the bureau's fetch and in the stock.
        const std::string printedNumber = page.NumberEdit(2)->text().toStdString();
        KindLimitState held;
        desk.session.LoadKindLimits(held, code);
        // The limit before issuing; afterwards both the form's limit and the bureau's must be
        // exactly fen lower.
        const Fen before = held.remaining;
        const Fen fen = *ParseFen(amount.toStdString());

        desk.Find<QPushButton>("ButtonIssue")->click();

        const auto local = desk.store.Query(
            "SELECT * FROM 网络发票开票记录主表 WHERE 发票种类代码=:K AND 印刷发票代码=:A AND 印刷发票号码=:B",
            {{":K", code}, {":A", printedCode}, {":B", printedNumber}});
        QVERIFY2(local.size() == 1, desk.prompter.Last().c_str());
        // value_or(-1) makes an unparsable local amount fail the comparison instead of throwing.
        QCOMPARE(ParseFen(local[0].Text("金额小写")).value_or(-1), fen);
        const DataSet remote = desk.Fetch(code, printedCode, printedNumber);
        QCOMPARE(remote.RowCount(), std::size_t(1));
        const InvoiceRecord theirs = RecordFromRow(remote, 0);
        // Serial number, machine-printed number, anti-counterfeit code and query code, joined with
        // | and compared in one go.
        QCOMPARE(theirs.KPJL_LSH + "|" + theirs.JD_FP_HM + "|" + theirs.FWM + "|" + theirs.CXM,
                 local[0].Text("开票记录流水号") + "|" + local[0].Text("机打发票号码") + "|" + local[0].Text("防伪码") +
                     "|" + local[0].Text("查询码"));
        QCOMPARE(theirs.JEXX, fen);

        QVERIFY(!desk.session.NumberInStock(code, printedCode, printedNumber));
        QCOMPARE(desk.form->Limits().remaining, before - fen);
        // The bureau's own stock and limits, freshly downloaded, show the same.
        InvoiceSession fresh;
        desk.Download(fresh);
        QVERIFY(!fresh.NumberInStock(code, printedCode, printedNumber));
        KindLimitState bureauLimits;
        fresh.LoadKindLimits(bureauLimits, code);
        QCOMPARE(bureauLimits.remaining, before - fen);
        // Returns the form to issuing, so the user's next data row starts on a fresh page.
        desk.form->ContinueIssuing();
    }

    void cleanupTestCase()
    {
        desks.clear();
        bureau.reset();
    }

private:
    // One login per user for all its rows, as a user issues one invoice after another.
    Desk& DeskOf(const std::string& user)
    {
        // operator[] inserts a null pointer for a user not seen before, and that null makes DeskOf
        // create the desk.
        auto& desk = desks[user];
        if (!desk) {
            const bool single = user == "single";
            desk = std::make_unique<Desk>(bureau->Port(), state.File(user), single ? Single : Group,
                                          single ? "" : GroupSub);
        }
        return *desk;
    }

    test::TempHome state;
    std::unique_ptr<test::BureauProcess> bureau;
    std::map<std::string, std::unique_ptr<Desk>> desks;
};

KVNT_WINDOW_TEST_MAIN(IssuingEveryKindWindowTest)
#include "IssuingEveryKindWindowTest.moc"
