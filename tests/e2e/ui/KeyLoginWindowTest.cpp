// The demo key user (sub-user 00000003 of 420100000000002) with the activated software key the
// bureau issued: logs in through the window online and offline, the hall starts from the key,
// and an invoice issued online is recorded in the key.
#include "BureauProcess.h"
#include "KeyUserDesk.h"
#include "TestSupport.h"

#include "invoicing/InvoicePrinter.h"
#include "invoicing/IssuingTransaction.h"
#include "taxkey/KeyInvoiceRecord.h"

#include <QtTest>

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
    void initTestCase()
    {
        certificates = test::MakeTestCertificates(state.File("certs"), "420102757000002", "00000003");
        bureau = std::make_unique<test::BureauProcess>(
            state.File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                                           std::string(Group) + ":00000003:" + certificates + "/valid.pem"});
    }

    void onlineWithTheKeyAnInvoiceIsRecordedInTheKey()
    {
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        QVERIFY2(d.LogIn("RadioOnline"), d.prompter.Last().c_str());
        QCOMPARE(d.login.KeyState, std::string("1"));
        QCOMPARE(d.login.FYHH, std::string("00000003"));
        QCOMPARE(d.login.OfflineQualified, std::string("1"));
        QVERIFY(!d.login.OfflinePending);

        TInHallForm& hall = d.OpenHall();
        InvoiceSession& session = hall.Session().invoices;
        QCOMPARE(session.ClientlxNsrHdxx.RowCount(), std::size_t{5});
        QVERIFY(session.ClientDSNSRJC.RowCount() > 0);

        NotPrintingInvoicePrinter printer;
        IssuingTransaction issuing({d.login, d.config, d.store, session, d.prompter, d.clock, d.log, d.client, d.ca,
                                    printer, *d.key});
        KindLimitState limits;
        session.LoadKindLimits(limits, "0002011");
        const IssueOutcome outcome = issuing.Issue(ConstructionDraft("00003001"), limits);
        QVERIFY2(outcome.result == IssueResult::Issued, d.prompter.Last().c_str());
        const KeyFileContents key = d.Key();
        QCOMPARE(key.online.size(), std::size_t{1});
        const KeyOnlineEntry& entry = key.online[0];
        QCOMPARE(entry.kind + " " + entry.code + " " + entry.number + " " + std::to_string(entry.fen) + " " + entry.date +
                     " " + entry.type,
                 std::string("0002011 242012620011 00003001 123450 20261212 1"));

        // A key that no longer takes the record deactivates the key login's issuing.
        QVERIFY(d.key->Key().setValue("6", "0"));
        d.prompter.messages.clear();
        issuing.Issue(ConstructionDraft("00003002"), limits);
        QCOMPARE(d.login.KeyState, std::string("0"));
        QCOMPARE(d.Key().items.at("6"), std::string("0"));
        QVERIFY(std::find(d.prompter.messages.begin(), d.prompter.messages.end(),
                          "system:在线开票保存ukey失败：不满足使用条件！") != d.prompter.messages.end());
        QCOMPARE(d.prompter.Last(), std::string("warning:请激活ukey，否则不能开票！"));
        QCOMPARE(d.Key().online.size(), std::size_t{1});
    }

    void offlineTheHallStartsFromTheKey()
    {
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        QVERIFY2(d.LogIn("RadioOffline"), d.prompter.Last().c_str());
        QCOMPARE(d.login.Mode, std::string("1"));
        QCOMPARE(d.login.SSGLY_DM, std::string("swry01"));
        QCOMPARE(d.login.ServerDate.size(), std::size_t{10});
        QCOMPARE(d.login.NSR_MC, std::string("澜州市安澜建筑工程有限公司"));

        TInHallForm& hall = d.OpenHall();
        QVERIFY2(d.prompter.messages.empty(), d.prompter.Last().c_str());
        const std::vector<std::string> codes = d.HallCodes();
        QVERIFY(std::find(codes.begin(), codes.end(), "CX002") != codes.end());
        QVERIFY(std::find(codes.begin(), codes.end(), "CX001") == codes.end());
        QCOMPARE(hall.Session().invoices.ClientlxNsrHdxx.RowCount(), std::size_t{5});
        // The key's industries 7 (48) and 3 (04, 05) are the selectable ones.
        std::vector<std::string> marked;
        for (const StoreRow& r : d.store.Query("SELECT 行业代码 FROM 行业代码表 WHERE 选用标记='1' ORDER BY 1"))
            marked.push_back(r.Text("行业代码"));
        QCOMPARE(marked, (std::vector<std::string>{"3", "7"}));
        const AdvertPictures& pictures = hall.Session().pictures;
        for (const std::string* picture : {&pictures.general, &pictures.construction, &pictures.realEstate,
                                           &pictures.insuranceTwo, &pictures.insuranceOne})
            QVERIFY(picture->rfind("424d", 0) == 0 || picture->rfind("424D", 0) == 0);
    }

    void keyStillHoldingOfflineInvoicesStopsTheOnlineLogin()
    {
        Desk d(bureau->Port(), certificates, state.File("bureau"));
        d.login.Password = "123456";
        TaxKey& key = d.key->Key();
        QVERIFY(key.ensureReady());
        const KeyStockRange held = d.Key().stock.at(0);
        KeyInvoiceRecord record;
        record.FPZL_DM = held.kind;
        record.YS_FP_DM = held.code;
        record.YS_FP_HM = QString::number(held.first).rightJustified(8, '0').toStdString();
        record.fen = "100";
        record.date = "20261212";
        record.main[0] = key.nextRecordSerial();
        QVERIFY(!key.lxkp(WriteKeyInvoiceRecord(record)).empty());

        QVERIFY(!d.LogIn("RadioOnline"));
        QCOMPARE(d.prompter.Last(), "warning:" + std::string(LoginController::PendingUploadText));
        QVERIFY(d.login.OfflinePending);
    }

    void cleanupTestCase() { bureau.reset(); }

private:
    test::TempHome state;
    std::string certificates;
    std::unique_ptr<test::BureauProcess> bureau;
};

QTEST_MAIN(KeyLoginWindowTest)
#include "KeyLoginWindowTest.moc"
