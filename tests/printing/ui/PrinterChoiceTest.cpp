// The preview's "设置" and the printing of issued invoices against a real print system: a private
// CUPS scheduler with two printers.
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "printing/InvoiceArchive.h"
#include "printing/PrintLayout.h"
#include "printing/PrintSettings.h"
#include "printing/ui/InvoicePrinterQt.h"
#include "printing/ui/IssuePage.h"
#include "printing/ui/QtPrintSettings.h"
#include "printing/ui/TPreview2Form.h"
#include "upgrader/SchemaUpgrader.h"

#include "TestSupport.h"
#include "UiSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace kvnt;

namespace {

// Key in the application config under which the general invoice layout keeps its print settings;
// the setup test writes it before opening the preview and parses it back afterwards.
constexpr const char* GeneralSettings = "通用发票打印设置";
// The scheduler binary; initTestCase checks that it is executable before any server is started, so
// a missing install fails with a hint instead of a timeout.
constexpr const char* Scheduler = "/usr/sbin/cupsd";

// A CUPS scheduler of its own on a local socket, with raw queues that print into /dev/null.
// CUPS_SERVER points every print client of this process at it.
class PrintServer {
public:
    // Builds a private server in a temporary home. It writes both config files, forks the
    // scheduler, waits until it answers, then adds one queue per name and makes the first one the
    // default.
    explicit PrintServer(const QStringList& printers)
    {
        const std::string dir = home_.Dir();
        // These are the folders that cups-files.conf names below, made before the scheduler starts
        // and looks for them.
        for (const char* sub : {"spool", "tmp", "cache", "state", "log"})
            QDir().mkpath(QString::fromStdString(dir + sub));
        // Listens only on a socket in the temporary folder with browsing off, so no other printers
        // join the list, and lets every request through so the lpadmin calls below are not
        // refused.
        std::ofstream(dir + "cupsd.conf") << "Listen " << dir << "cups.sock\nBrowsing No\nLogLevel warn\n"
                                          << "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
                                          << "<Policy default>\n<Limit All>\nOrder allow,deny\nAllow all\n"
                                          << "</Limit>\n</Policy>\n";
        // Every path the scheduler writes to lies under the temporary folder; FileDevice Yes
        // permits the file: device URIs the queues use.
        std::ofstream(dir + "cups-files.conf")
            << "ServerRoot " << dir << "\nRequestRoot " << dir << "spool\nTempDir " << dir << "tmp\nCacheDir " << dir
            << "cache\nStateDir " << dir << "state\nErrorLog " << dir << "log/error_log\nAccessLog " << dir
            << "log/access_log\nPageLog " << dir << "log/page_log\nServerBin /usr/lib/cups\n"
            << "DataDir /usr/share/cups\nFileDevice Yes\n";
        // The child runs the scheduler in the foreground (-f), so pid_ is the scheduler itself and
        // the destructor's SIGTERM and waitpid reach it directly.
        pid_ = fork();
        if (pid_ == 0) {
            execl(Scheduler, Scheduler, "-f", "-c", (dir + "cupsd.conf").c_str(), "-s",
                  (dir + "cups-files.conf").c_str(), static_cast<char*>(nullptr));
            // If exec fails, the child ends without running the parent's destructors or exit
            // handlers; the parent then meets the 30 second wait below and gives up.
            _exit(127);
        }
        // Set in the parent only and overwriting any earlier value, so Qt's printer list in this
        // process reads this server.
        setenv("CUPS_SERVER", (dir + "cups.sock").c_str(), 1);
        const std::string server = " -h '" + dir + "cups.sock'";
        // lpstat answers 0 whether or not the scheduler is up: only its text tells.
        const std::string ready = "lpstat -r" + server + " 2>/dev/null | grep -qx 'scheduler is running'";
        // Polls for up to 30 seconds. On timeout the constructor returns with no queues, and
        // initTestCase's check for two printers fails.
        if (!QTest::qWaitFor([&] { return test::RunCommand(ready) == 0; }, 30000))
            return;
        for (const QString& name : printers)
            test::RunCommand("lpadmin" + server + " -p " + name.toStdString() + " -E -v file:///dev/null");
        // printers.front() needs a non-empty list; the first name becomes the default that
        // printing without a choice uses.
        test::RunCommand("lpadmin" + server + " -d " + printers.front().toStdString());
    }
    ~PrintServer()
    {
        // pid_ stays -1 when fork failed, and then there is no process to stop.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Reaps the scheduler so it is gone before home_ removes its folder.
            waitpid(pid_, nullptr, 0);
        }
        unsetenv("CUPS_SERVER");
    }

private:
    // Declared before pid_, so it is destroyed after the destructor body has stopped the scheduler
    // that uses its folder.
    test::TempHome home_;
    pid_t pid_ = -1;
};

// Answers the modal window that opens next, once it is there.
void WhenModal(const std::function<void(QWidget&)>& act)
{
    // The zero timer fires only once an event loop runs, which happens inside the modal dialog's
    // own loop. So call WhenModal before the click that opens the dialog; if no modal window
    // appears within qWaitFor's default time, act never runs.
    QTimer::singleShot(0, [act] {
        QWidget* modal = nullptr;
        QTest::qWaitFor([&] { return (modal = QApplication::activeModalWidget()) != nullptr; });
        if (modal)
            act(*modal);
    });
}

} // namespace

class PrinterChoiceTest : public QObject {
    Q_OBJECT

private:
    // Held across every test function and reset in cleanupTestCase, which stops the scheduler and
    // clears CUPS_SERVER.
    std::unique_ptr<PrintServer> server_;

private slots:
    void initTestCase()
    {
        QVERIFY2(access(Scheduler, X_OK) == 0, "the CUPS scheduler is not installed (scripts/deps.sh)");
        server_ = std::make_unique<PrintServer>(QStringList{"Counter", "Office"});
        // Polled because Qt's list of printers can lag behind the queues just added.
        QTRY_COMPARE(QPrinterInfo::availablePrinterNames().size(), 2);
    }

    void cleanupTestCase() { server_.reset(); }

    void installedPrintersAreSeen() { QVERIFY(PrinterInstalled()); }

    // With the setting on, an invoice printed is also kept as a PDF in the month folder of its
    // issue date, named by its machine-printed code and number; with it off, nothing is kept.
    // The copies hold payers' identity numbers: they and their folders are their owner's alone.
    void printedInvoiceIsKeptAsPdfOnlyWhenAsked()
    {
        test::TempHome home;
        // With the umask at 0, the 0600 and 0700 modes checked at the end can only come from the
        // archive code itself.
        const test::ScopedUmask permissive(0);
        const AppConfig config(home.Dir());
        CreateDatabase(home.Dir(), config, test::FixedClock(), [](const std::string&) { return std::string(); });
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        test::StoreGeneralSampleAsIssued(store, "1", "P1");  // 242000010001 00467356 of 2009-10-01
        LoginContext login;
        login.ProgramDir = home.Dir();
        test::RecordingPrompter prompter;
        const std::string copy = home.File("archive/2009/10/242000010001_00467356.pdf");
        // Off first: the later check that the file exists then shows only the second round, with
        // the setting on, wrote it.
        for (const bool keep : {false, true}) {
            archive::SetKeepsCopies(config, keep);
            InvoicePrinterQt printer(store, config, prompter, login, [](const std::string&) { return std::string(); });
            // Goes to the default queue "Counter", whose output is discarded.
            QVERIFY(printer.PrintIssuedInvoice(*FindKind("0000011"), "P1"));
            QCOMPARE(std::filesystem::exists(copy), keep);
        }
        QCOMPARE(QString::fromStdString(archive::ArchivedPdfPath(store, home.Dir(), "P1")), QString::fromStdString(copy));
        // pdftotext shows that the kept copy is a readable PDF containing the invoice number.
        QCOMPARE(test::RunCommand("pdftotext '" + copy + "' '" + copy + ".txt'"), 0);
        std::ifstream text(copy + ".txt");
        QVERIFY(std::string(std::istreambuf_iterator<char>(text), {}).find("00467356") != std::string::npos);
        QVERIFY(prompter.messages.empty());
        QCOMPARE(test::ModeOf(copy), 0600u);
        for (const char* folder : {"archive", "archive/2009", "archive/2009/10"})
            QCOMPARE(test::ModeOf(home.File(folder)), 0700u);
    }

    // "设置" lets the user pick another printer; its index in the system's list is stored with
    // the layout's settings, and the preview goes on with that printer.
    void setupChoosesThePrinterThatTheSettingsName()
    {
        test::TempHome home;
        const AppConfig config(home.Dir());
        test::FixedClock clock;
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        LoginContext login;
        login.ProgramDir = home.Dir();
        test::RecordingPrompter prompter;
        config.Write(GeneralSettings, "9-7-1-1-0-30-0-45-0-0-");  // the first printer

        TPreview2Form form(OpenIssuePage(store, *IssueLayoutFor("0000011"), "1", IssueTable::PrintTest, login, ""),
                           config, prompter);
        form.show();
        // Waits until the preview reports its idle status before opening the setup.
        QTRY_COMPARE(form.findChild<QLabel*>("statusPanel1")->text(), QStringLiteral("状态提示："));

        QString title;
        bool offered = false;
        WhenModal([&](QWidget& dialog) {
            title = dialog.windowTitle();
            auto* printers = dialog.findChild<QComboBox*>("printers");
            auto* buttons = dialog.findChild<QDialogButtonBox*>();
            // offered requires the printer box, the buttons, an "Office" entry and a Chinese OK
            // caption. Otherwise the dialog is closed, so the click below returns and QVERIFY2
            // reports the failure instead of the test hanging.
            offered = printers && buttons && printers->findText("Office") >= 0 &&
                      buttons->button(QDialogButtonBox::Ok)->text() == QStringLiteral("确定");
            if (!offered) {
                dialog.close();
                return;
            }
            printers->setCurrentIndex(printers->findText("Office"));
            buttons->button(QDialogButtonBox::Ok)->click();
        });
        // The click returns only after the modal dialog answered above has closed.
        form.findChild<QToolButton*>("setupButton")->click();

        QVERIFY2(offered, "the setup offers no choice of printer");
        QCOMPARE(title, QStringLiteral("打印设置"));
        const PrintSettings stored = ParsePrintSettings(config.Read(GeneralSettings));
        // The stored number is a position in the system's printer list, so it is looked up by name
        // rather than assumed to be 1.
        QCOMPARE(stored.printerIndex, QPrinterInfo::availablePrinterNames().indexOf("Office"));
        // The margins and copy count are expected to come through the change of printer unchanged.
        QCOMPARE(stored.left, 30L);
        QCOMPARE(stored.top, 45L);
        QCOMPARE(stored.copies, 1L);
        QTRY_COMPARE(form.findChild<QLabel*>("statusPanel1")->text(), QStringLiteral("状态提示："));
        // The paper size shown after the change of printer.
        QCOMPARE(form.findChild<QLabel*>("statusPanel3")->text(), QStringLiteral("纸张：(24.10cm×17.78cm)"));
        QVERIFY(prompter.messages.empty());
    }
};

KVNT_WINDOW_TEST_MAIN(PrinterChoiceTest)
#include "PrinterChoiceTest.moc"
