// The demo key user (sub-user 00000003 of 420100000000002) with the activated software key the
// bureau issued: logs in through the window online and offline, the hall starts from the key,
// and an invoice issued online is recorded in the key.
#include "BureauProcess.h"
#include "KeyUserDesk.h"
#include "PageTyping.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "app/ui/SessionStart.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/ui/TMainOffForm.h"
#include "server/DataPacket.h"
#include "taxkey/KeyInvoiceRecord.h"

#include <QLabel>
#include <QProgressBar>
#include <QtTest>

#include <fstream>
#include <map>
#include <memory>

using namespace kvnt;

namespace {

constexpr const char* Group = "420100000000002";
using Desk = test::KeyUserDesk;

InvoiceDraft ConstructionDraft(const std::string& number)
{
    InvoiceDraft d;
    d.FPZL_DM = "0002011";
    d.YS_FP_DM = "242012620011";
    d.YS_FP_HM = number;
    d.FKF_MC = "澜州市建设单位";
    d.FKF_ZJHM = "420100199001011234";
    d.KPR = "王五";
    d.XM_MC = "安澜花园";
    d.XM_BH = "XM001";
    DraftLine line;
    line.checked = true;
    line.JSXM = "进度款";
    line.amount = "1234.50";
    d.lines = {line};
    return d;
}

} // namespace

class KeyLoginWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every slot: one certificate set and one bureau process serve all of them,
    // so the bureau's state is shared by every slot of this class.
    void initTestCase()
    {
        certificates = test::MakeTestCertificates(state.File("certs"), "420102757000002", "00000003");
        // The bureau starts with the demo seed on a fixed date, with the generated valid
        // certificate registered for Group's sub-user 00000003; the registration is the three
        // parts joined by colons.
        bureau = std::make_unique<test::BureauProcess>(
            state.File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                                           std::string(Group) + ":00000003:" + certificates + "/valid.pem"});
    }

    void onlineWithTheKeyAnInvoiceIsRecordedInTheKey()
    {
        // Each slot builds its own desk on the shared bureau's port, the certificates and the
        // bureau folder.
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        // QVERIFY2 reports the prompter's last message when the login fails, so a refusal shows
        // its own text.
        QVERIFY2(d.LogIn("RadioOnline"), d.prompter.Last().c_str());
        QCOMPARE(d.login.KeyState, std::string("1"));
        QCOMPARE(d.login.FYHH, std::string("00000003"));
        // After an online login with the key, the login is qualified for offline use and has no
        // offline work waiting.
        QVERIFY(d.login.OfflineQualified);
        QVERIFY(!d.login.OfflinePending);

        TInHallForm& hall = d.OpenHall();
        InvoiceSession& session = hall.Session().invoices;
        // The hall's session has downloaded five rows into ClientlxNsrHdxx.
        QCOMPARE(session.ClientlxNsrHdxx.RowCount(), std::size_t{5});
        QVERIFY(session.ClientDSNSRJC.RowCount() > 0);

        NotPrintingInvoicePrinter printer;
        // Issuing goes through the same session the hall downloaded, so the stock and limits it
        // checks are the hall's.
        IssuingTransaction issuing({d.login, d.config, d.store, session, d.prompter, d.clock, d.log, d.client, d.ca,
                                    printer, *d.key});
        KindLimitState limits;
        // Limits are loaded for kind 0002011, the draft's kind, before Issue, which takes them as
        // an argument.
        session.LoadKindLimits(limits, "0002011");
        const IssueOutcome outcome = issuing.Issue(ConstructionDraft("00003001"), limits);
        QVERIFY2(outcome.result == IssueResult::Issued, d.prompter.Last().c_str());
        const KeyFileContents key = d.Key();
        QCOMPARE(key.online.size(), std::size_t{1});
        const KeyOnlineEntry& entry = key.online[0];
        // Worked: the draft's 1234.50 becomes 123450 fen (1234.50 × 100); the date field matches
        // the bureau's fixed date written without separators, and the type field is "1".
        QCOMPARE(entry.kind + " " + entry.code + " " + entry.number + " " + std::to_string(entry.fen) + " " + entry.date +
                     " " + entry.type,
                 std::string("0002011 242012620011 00003001 123450 20261212 1"));

        // A key that no longer takes the record deactivates the key login's issuing.
        QVERIFY(d.key->Key().setValue("6", "0"));
        // Clears earlier prompts so the search below sees only what the second Issue said.
        d.prompter.messages.clear();
        // The outcome is not checked here; the login's key state, the key file and the prompts
        // show what happened.
        issuing.Issue(ConstructionDraft("00003002"), limits);
        QCOMPARE(d.login.KeyState, std::string("0"));
        // Item "6" of the key file reads "0" as well, matching KeyState.
        QCOMPARE(d.Key().items.at("6"), std::string("0"));
        QVERIFY(std::find(d.prompter.messages.begin(), d.prompter.messages.end(),
                          "system:在线开票保存ukey失败：不满足使用条件！") != d.prompter.messages.end());
        QCOMPARE(d.prompter.Last(), std::string("warning:请激活ukey，否则不能开票！"));
        // Still one online entry: the second invoice added nothing to the key.
        QCOMPARE(d.Key().online.size(), std::size_t{1});
    }

    // A run that ended once the invoice was stored, before the key took its record: the hall of
    // the next login writes it into the key.
    void theNextHallWritesARecordTheKeyHasNotTakenYet()
    {
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        // The draft gives no number and writes the amount as the JSON number 1234.5, which must
        // come out as 123450 fen below.
        std::ofstream(d.home.File("draft.json"))
            << R"({"FPZL_DM":"0002011","FKF_MC":"澜州市建设单位","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
               R"("XM_MC":"安澜花园","XM_BH":"XM001","lines":[{"JSXM":"进度款","JEXX":1234.5}]})";
        // Runs the command-line program as a separate process with the before-key-record fault and
        // the password in KVNT_PASSWORD, all output discarded; the run must end with exit status
        // 75.
        QCOMPARE(test::RunCommand("env -u QT_QPA_PLATFORM KVNT_PASSWORD=123456 KVNT_FAULT=before-key-record " +
                                  std::string(KVNT_BINARY_DIR) + "/src/kvnt issue --user " + Group +
                                  " --sub 00000003 --yes --home " + d.home.Dir() + " --draft " +
                                  d.home.File("draft.json") + " >/dev/null 2>&1"),
                 75);
        // The invoice row is in the desk's local database while the key holds no online entry yet.
        const std::vector<StoreRow> stored = d.store.Query("SELECT 印刷发票代码, 印刷发票号码 FROM 网络发票开票记录主表");
        QCOMPARE(stored.size(), std::size_t{1});
        QVERIFY(d.Key().online.empty());

        QVERIFY2(d.LogIn("RadioOnline"), d.prompter.Last().c_str());
        // Opening the hall, with no issuing, brings the key up to date.
        d.OpenHall();
        const KeyFileContents key = d.Key();
        QCOMPARE(key.online.size(), std::size_t{1});
        // The key's code and number equal the stored printed code and number, and the amount again
        // gives 123450 fen.
        QCOMPARE(key.online[0].code + key.online[0].number + " " + std::to_string(key.online[0].fen),
                 stored[0].Text("印刷发票代码") + stored[0].Text("印刷发票号码") + " 123450");
    }

    void offlineTheHallStartsFromTheKey()
    {
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        QVERIFY2(d.LogIn("RadioOffline"), d.prompter.Last().c_str());
        // An offline login still fills the officer code, server date and taxpayer name; ServerDate
        // is ten characters long.
        QVERIFY(d.login.Offline());
        QCOMPARE(d.login.SSGLY_DM, std::string("swry01"));
        QCOMPARE(d.login.ServerDate.size(), std::size_t{10});
        QCOMPARE(d.login.NSR_MC, std::string("澜州市安澜建筑工程有限公司"));

        TInHallForm& hall = d.OpenHall();
        // Opening the hall offline must raise no prompt at all.
        QVERIFY2(d.prompter.messages.empty(), d.prompter.Last().c_str());
        const std::vector<std::string> codes = d.HallCodes();
        // Among the hall's function codes CX002 is offered and CX001 is not.
        QVERIFY(std::find(codes.begin(), codes.end(), "CX002") != codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), "CX001") == codes.end());
        QCOMPARE(hall.Session().invoices.ClientlxNsrHdxx.RowCount(), std::size_t{5});
        // The key's industries 7 (48) and 3 (04, 05) are the selectable ones.
        std::vector<std::string> marked;
        // Rows come ordered by code, so the expected list is "3" then "7".
        for (const StoreRow& r : d.store.Query("SELECT 行业代码 FROM 行业代码表 WHERE 选用标记='1' ORDER BY 1"))
            marked.push_back(r.Text("行业代码"));
        QCOMPARE(marked, (std::vector<std::string>{"3", "7"}));
        const AdvertPictures& pictures = hall.Session().pictures;
        // Each of the five advert pictures is hex text that must begin with "424d", in lower or
        // upper case.
        for (const std::string* picture : {&pictures.general, &pictures.construction, &pictures.realEstate,
                                           &pictures.insuranceTwo, &pictures.insuranceOne})
            QVERIFY(picture->rfind("424d", 0) == 0 || picture->rfind("424D", 0) == 0);
    }

    // Every kind through the offline screen of the hall, then the next online login opens the
    // upload window, which uploads them and opens the hall.
    void offlineInvoicesOfEveryKindReachTheBureauAtTheNextOnlineLogin()
    {
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        QVERIFY2(d.LogIn("RadioOffline"), d.prompter.Last().c_str());
        TInHallForm& hall = d.OpenHall();
        // emplace keeps the first range seen for a kind and ignores later ones, so each kind maps
        // to its first range in the key.
        std::map<std::string, KeyStockRange> firsts;
        for (const KeyStockRange& range : d.Key().stock)
            firsts.emplace(range.kind, range);
        // Each kind is paired with the amount typed for it.
        const std::vector<std::pair<std::string, QString>> kinds{{kind::General, "10.10"},
                                                                 {kind::Construction, "20.20"},
                                                                 {kind::RealEstate, "30.30"},
                                                                 {kind::InsuranceTwoPart, "40.40"},
                                                                 {kind::InsuranceOnePart, "50.50"}};
        std::vector<QString> shownCodes;
        // Queued before OpenFunction("KP001") opens the offline form modally; the callback then
        // drives the form from inside its modal loop.
        test::WhenModal([&](QWidget& modal) {
            auto* form = qobject_cast<TMainOffForm*>(&modal);
            QVERIFY(form);
            QCOMPARE(form->windowTitle(), QStringLiteral("离线开票"));
            for (const auto& [code, amount] : kinds) {
                // Each kind has its own page; ShowPage and ButtonClear leave it empty before
                // typing.
                const PageType type = test::PageOfKindCode(code);
                form->ShowPage(type);
                test::FindIn<QPushButton>(*form, "ButtonClear")->click();
                test::TypeInvoice(*form, code, amount);
                QCOMPARE(form->CurrentKind(), code);
                InvoicePage& page = *form->Page(type);
                // Number edits 1 and 2 take the code and first number of the key's first range for
                // that kind, so each invoice is issued from key stock.
                page.NumberEdit(1)->setText(QString::fromStdString(firsts.at(code).code));
                page.NumberEdit(2)->setText(QString::number(firsts.at(code).first));  // padded to eight digits
                test::FindIn<QPushButton>(*form, "ButtonIssue")->click();
                // After ButtonIssue, number edit 3 holds a twenty-character value.
                QCOMPARE(page.NumberEdit(3)->text().size(), 20);
                // The two labels are collected in issuing order and compared below with "发票代码"
                // plus the printed code and "发票号码" plus the printed number.
                shownCodes.push_back(page.CodeLabel()->text() + page.NumberLabel()->text());
                QTest::qWait(20);  // the labels laid out anew before the picture
                test::Screenshot(*form, ("offline-" + code + ".png").c_str());
            }
            // Rejecting ends the modal loop so OpenFunction returns.
            form->reject();
        });
        hall.OpenFunction("KP001");
        // Ordered by serial number, the rows line up with the order of issuing in the loop.
        const auto stored = d.store.Query("SELECT * FROM 网络发票开票记录主表 ORDER BY 开票记录流水号");
        QCOMPARE(stored.size(), kinds.size());
        QCOMPARE(shownCodes.size(), kinds.size());
        for (std::size_t i = 0; i < stored.size(); ++i)
            QCOMPARE(shownCodes[i], QString::fromStdString("发票代码" + stored[i].Text("机打发票代码") + "发票号码" +
                                                           stored[i].Text("机打发票号码")));
        // The hall is dropped before the next login.
        d.hall.reset();

        QVERIFY2(d.LogIn("RadioOnline"), d.prompter.Last().c_str());
        // Invoices issued offline leave the login marked as having offline work pending.
        QVERIFY(d.login.OfflinePending);
        bool hallRan = false;
        // Queued before StartSession: the upload window must be the next modal, and its
        // ButtonUpload is clicked once it shows.
        test::WhenModal([&](QWidget& modal) {
            QCOMPARE(modal.objectName(), QStringLiteral("TFSendOFFLineInfo"));
            QTest::qWait(20);
            test::Screenshot(modal, "upload-window.png");
            test::FindIn<QPushButton>(modal, "ButtonUpload")->click();
        });
        const HallPorts services{d.store, d.config, d.login, d.prompter, d.clock, d.log, d.ca, d.key.get()};
        // StartSession calls the lambda to open the hall; hallRan proves it was reached.
        QVERIFY(StartSession(services, [&] {
            hallRan = true;
            // The upload window as it ended the exchange: the bar full, the work reported done.
            QWidget* upload = nullptr;
            // Scans every top-level widget; if several carry the name, the last one is kept.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "TFSendOFFLineInfo")
                    upload = w;
            QVERIFY(upload);
            QCOMPARE(test::FindIn<QLabel>(*upload, "StatusPanel1")->text(), QStringLiteral("上传完毕！"));
            QCOMPARE(test::FindIn<QPushButton>(*upload, "ButtonCancel")->text(), QStringLiteral("关闭窗口"));
            auto* bar = test::FindIn<QProgressBar>(*upload, "ProgressBar1");
            QVERIFY(bar->maximum() > 0 && bar->value() == bar->maximum());
            test::Screenshot(*upload, "upload-done.png");
            d.OpenHall();
        }));
        QVERIFY(hallRan);
        // At least one prompt must begin with "plain:◆".
        QVERIFY(std::find_if(d.prompter.messages.begin(), d.prompter.messages.end(), [](const std::string& m) {
                    return m.rfind("plain:◆", 0) == 0;
                }) != d.prompter.messages.end());
        for (const KeyOfflineEntry& entry : d.Key().offline)
            QVERIFY(entry.uploaded);

        // The bureau keeps each invoice as getfpinfo answers it, with the codes the key gave.
        LocalStore bureauState;
        // Opens the bureau's own database read-only to compare its records with the local rows.
        bureauState.OpenReadOnly(state.File("bureau") + "/bureau.db");
        for (const StoreRow& row : stored) {
            // Each local row is looked up by its serial number bound to :l, and exactly one packet
            // must exist for it.
            const auto kept = bureauState.Query("SELECT packet FROM invoices WHERE kpjl_lsh=:l",
                                                {{":l", row.Text("开票记录流水号")}});
            QCOMPARE(kept.size(), std::size_t{1});
            DataSet main, detail;
            // The packet must parse into a main and a detail table; FWM, CXM and JD_FP_HM of the
            // first main row must equal the local 防伪码, 查询码 and 机打发票号码.
            QVERIFY(ReadTwoTablePacket(kept[0].Text("packet"), main, detail));
            QCOMPARE(main.Text(0, "FWM"), row.Text("防伪码"));
            QCOMPARE(main.Text(0, "CXM"), row.Text("查询码"));
            QCOMPARE(main.Text(0, "JD_FP_HM"), row.Text("机打发票号码"));
            QVERIFY(detail.RowCount() > 0);
        }
    }

    // Releases the bureau process after the last slot.
    void cleanupTestCase() { bureau.reset(); }

private:
    // Temporary folder holding the certificates and the bureau's state for the whole run.
    test::TempHome state;
    std::string certificates;
    // The one bureau process every slot talks to, created in initTestCase.
    std::unique_ptr<test::BureauProcess> bureau;
};

KVNT_WINDOW_TEST_MAIN(KeyLoginWindowTest)
#include "KeyLoginWindowTest.moc"
