// The upload window against a software key: an upload to a bureau that takes its time, drawn as
// it runs; and pending records that cannot be read, each listed with its NO. and the reason,
// nothing sent and the hall closed.
#include "taxkey/ui/TFSendOFFLineInfo.h"

#include "../../invoicing/InvoicingDatabase.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "ca/CaFunctions.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "foundation/TextCodec.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/KeyInvoiceRecord.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"
#include "UiSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <utility>

using namespace kvnt;

namespace {

// A general invoice of one line; an item holding "##", the line-field separator, cannot be read back.
std::string GeneralRecord(const std::string& serial, const std::string& number, const std::string& item)
{
    KeyInvoiceRecord r;
    r.FPZL_DM = "0000011";
    r.YS_FP_DM = "242012600011";
    r.YS_FP_HM = number;
    r.main[0] = serial;
    r.lines = {{"1", serial, item, "9.00"}};
    return WriteKeyInvoiceRecord(r);
}

// What the window shows when the bureau's answer is put before the user.
class AnswerWatcher : public test::RecordingPrompter {
public:
    void ShowPlain(const std::string& text) override
    {
        status = window ? test::FindIn<QLabel>(*window, "StatusPanel1")->text() : QString();
        test::RecordingPrompter::ShowPlain(text);
    }
    QWidget* window = nullptr;
    QString status;
};

// Each time the status is painted while the bar shows, that is inside the exchange: whether the
// window shows everything whole and apart.
class PaintWatcher : public QObject {
public:
    explicit PaintWatcher(QWidget& window) : window_(window)
    {
        test::FindIn<QLabel>(window, "StatusPanel1")->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && test::FindIn<QProgressBar>(window_, "ProgressBar1")->isVisible()) {
            ++paints;
            faults << test::ClippedIn(window_);
        }
        return false;
    }
    int paints = 0;
    QStringList faults;

private:
    QWidget& window_;
};

} // namespace

class TFSendOFFLineInfoTest : public QObject {
    Q_OBJECT

private slots:
    // A bureau that takes its time: while the archive goes out the notice, the bar and the status
    // are painted whole and apart; the answer is shown with the work reported done; the record
    // is marked and the hall opens.
    void uploadIsDrawnWholeWhileItRunsAndReportedDoneBeforeTheAnswer()
    {
        Desk d({{"900000010000001", false, "20261212", GeneralRecord("900000010000001", "00000010", "饮食业-餐费")}});
        test::LocalHttpServer bureau;
        bureau.server.Post("/kvnt/KVNTConsole", [](const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            response.set_content(Utf8ToGbk("◆离线发票上传成功！"), "text/html");
        });
        bureau.Start();
        d.login.ServerUrl = bureau.Url("/kvnt/KVNTConsole");
        AnswerWatcher prompter;
        bool hallOpened = false;
        TFSendOFFLineInfo window(d.Ports(prompter), [&hallOpened] { hallOpened = true; });
        prompter.window = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PaintWatcher painted(window);
        // A picture of the window as the archive starts to go out.
        auto* bar = test::FindIn<QProgressBar>(window, "ProgressBar1");
        connect(bar, &QProgressBar::valueChanged, &window, [&window, bar, shot = false]() mutable {
            if (bar->isVisible() && !std::exchange(shot, true))
                test::Screenshot(window, "upload-running.png");
        });

        test::FindIn<QPushButton>(window, "ButtonUpload")->click();
        QVERIFY2(painted.paints > 0, prompter.Last().c_str());
        QVERIFY2(painted.faults.isEmpty(), qPrintable(painted.faults.join('\n')));
        QCOMPARE(prompter.messages.back(), std::string("plain:◆离线发票上传成功！"));
        QCOMPARE(prompter.status, QStringLiteral("上传完毕！"));
        QVERIFY(hallOpened);
        QVERIFY(ReadKeyFile(LoadKeyFileBytes(d.keyPath)).offline.front().uploaded);
    }

    void recordsThatCannotBeReadAreListedWithTheirNumberAndReason()
    {
        Desk d({{"900000010000001", false, "20261212", GeneralRecord("900000010000001", "00000009", "饮食业-套餐##A")},
                {"900000010000002", false, "20261212", "0000011~~垃圾@@"}});
        test::RecordingPrompter prompter;
        test::InvoicingDatabase& db = d.db;
        const std::string& keyPath = d.keyPath;
        bool hallOpened = false;
        TFSendOFFLineInfo window(d.Ports(prompter), [&hallOpened] { hallOpened = true; });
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

private:
    // A store, a software key holding the offline records, and what the window reaches out to.
    struct Desk {
        explicit Desk(std::vector<KeyOfflineEntry> offline)
        {
            KeyFileContents k;
            k.uid = "90000001";
            k.secret = std::string(KeyCipher::SecretBytes, 'k');
            k.passwordHash = PasswordHash::Make("123456");
            k.taxpayer = {"420100000000002", "420102757000002", "澜州市安澜建筑工程有限公司", "24201020000",
                          "东湖分局", "00000003", "", "1"};
            k.offline = std::move(offline);
            SaveKeyFile(keyPath, k);
            login.ProgramDir = db.home.Dir();
            login.Password = "123456";
            login.NSRLSH = "420100000000002";
            login.FYHH = "00000003";
            login.UrlUserType = "1";
        }
        TFSendOFFLineInfo::Ports Ports(Prompter& prompter)
        {
            device = std::make_unique<VirtualTaxKey>(keyPath, db.clock, &log);
            key = std::make_unique<TaxKey>(*device, login, prompter, log);
            ca = std::make_unique<CaFunctions>(login, prompter, config, db.clock);
            return {login, config, db.store, prompter, db.clock, log, *key, *ca};
        }

        test::InvoicingDatabase db;
        std::string keyPath = db.home.File("ukey.key");
        LoginContext login;
        AppConfig config{db.home.Dir()};
        ErrorLog log{db.home.Dir(), db.clock};
        std::unique_ptr<VirtualTaxKey> device;
        std::unique_ptr<TaxKey> key;
        std::unique_ptr<CaFunctions> ca;
    };
};

KVNT_WINDOW_TEST_MAIN(TFSendOFFLineInfoTest)
#include "TFSendOFFLineInfoTest.moc"
