// The upload window against a software key whose pending records cannot be read: each is listed
// with its NO. and the reason, nothing is sent and the hall stays closed.
#include "taxkey/ui/TFSendOFFLineInfo.h"

#include "../../invoicing/InvoicingDatabase.h"
#include "TestSupport.h"

#include "aftercare/CaFunctions.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"
#include "UiSupport.h"

#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <filesystem>

using namespace kvnt;

namespace {

// A general invoice whose one detail value holds the line-field separator.
std::string ShiftedRecord(const std::string& serial)
{
    KeyInvoiceRecord r;
    r.FPZL_DM = "0000011";
    r.YS_FP_DM = "242012600011";
    r.YS_FP_HM = "00000009";
    r.main[0] = serial;
    r.lines = {{"1", serial, "饮食业-套餐##A", "9.00"}};
    return WriteKeyInvoiceRecord(r);
}

} // namespace

class TFSendOFFLineInfoTest : public QObject {
    Q_OBJECT

private slots:
    void recordsThatCannotBeReadAreListedWithTheirNumberAndReason()
    {
        test::InvoicingDatabase db;
        KeyFileContents k;
        k.uid = "90000001";
        k.secret = std::string(KeyCipher::SecretBytes, 'k');
        k.passwordHash = PasswordHash::Make("123456");
        k.taxpayer = {"420100000000002", "420102757000002", "澜州市安澜建筑工程有限公司", "24201020000", "东湖分局",
                      "00000003", "", "1"};
        k.offline = {{"900000010000001", false, "20261212", ShiftedRecord("900000010000001")},
                     {"900000010000002", false, "20261212", "0000011~~垃圾@@"}};
        const std::string keyPath = db.home.File("ukey.key");
        SaveKeyFile(keyPath, k);

        LoginContext login;
        login.ProgramDir = db.home.Dir();
        login.Password = "123456";
        AppConfig config(db.home.Dir());
        test::RecordingPrompter prompter;
        ErrorLog log(db.home.Dir(), db.clock);
        VirtualTaxKey device(keyPath, db.clock, &log);
        TaxKey key(device, login, prompter, log);
        CaFunctions ca(login, prompter, config, db.clock);
        bool hallOpened = false;
        TFSendOFFLineInfo window({login, config, db.store, prompter, db.clock, log, key, ca},
                                 [&hallOpened] { hallOpened = true; });
        window.show();
        auto* listed = window.findChild<QLabel*>("LabelUnreadable");
        auto* upload = window.findChild<QPushButton*>("ButtonUpload");
        QVERIFY(listed && upload);
        QVERIFY(!listed->isVisible());

        upload->click();
        QVERIFY(listed->isVisible());
        const QStringList lines = listed->text().split('\n');
        QCOMPARE(lines.size(), 3);
        QVERIFY2(lines[1].startsWith(QStringLiteral("NO.码 24201260001100000009（开票记录流水号 900000010000001）：")),
                 qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(QStringLiteral("明细第1行")), qPrintable(lines[1]));
        QVERIFY2(lines[2].startsWith(QStringLiteral("NO.码 （开票记录流水号 900000010000002）：")), qPrintable(lines[2]));
        QVERIFY(!hallOpened);
        QVERIFY(!std::filesystem::exists(db.home.File("LXSCSJ.zip")));
        for (const KeyOfflineEntry& entry : ReadKeyFile(LoadKeyFileBytes(keyPath)).offline)
            QVERIFY(!entry.uploaded);
    }
};

KVNT_WINDOW_TEST_MAIN(TFSendOFFLineInfoTest)
#include "TFSendOFFLineInfoTest.moc"
