// The tax officer's two scanner windows, fed through a pseudo-terminal pair (socat) with the
// 2-D code read back from the PDF of an invoice that `kvnt issue` printed.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "LocalDesk.h"
#include "TestSupport.h"
#include "UiSupport.h"

#include "aftercare/ui/TFormCAisSign.h"
#include "aftercare/ui/TFormNetSaoMa.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/TextCodec.h"
#include "printing/ui/TFormPriview.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace kvnt;

namespace {

// The single user who issues the invoices and whose certificate the bureau registers.
constexpr const char* User = "420100000000001";
const std::string KvntProgram = std::string(KVNT_BINARY_DIR) + "/src/kvnt";
// The prompt the verification window gives for a code that does not hold; checked by exact
// equality.
constexpr const char* FakeLine = "line:■此张发票很可能是假发票，请进一步核实。";

// Two connected pseudo-terminals: the windows read the scanner's end, the test writes the host's.
class PtyPair {
public:
    // The link paths are dir with "scanner" and "host" appended directly.
    explicit PtyPair(const std::string& dir) : scanner_(dir + "scanner"), host_(dir + "host")
    {
        // socat links two raw pseudo-terminals with echo off, so bytes written at the host end
        // reach the scanner end unchanged.
        socat_.start("socat", {"pty,raw,echo=0,link=" + QString::fromStdString(scanner_),
                               "pty,raw,echo=0,link=" + QString::fromStdString(host_)});
        // Waits up to 100 × 50 ms = 5 s for both links to appear; the constructor returns either
        // way.
        for (int i = 0; i < 100 && !(std::filesystem::exists(scanner_) && std::filesystem::exists(host_)); ++i)
            QTest::qWait(50);
    }
    ~PtyPair()
    {
        // Asks socat to end, then waits up to 3 s for it.
        socat_.terminate();
        socat_.waitForFinished(3000);
    }
    // Only the scanner end is offered to the windows as a port.
    QStringList Ports() const { return {QString::fromStdString(scanner_)}; }
    void Write(const std::string& bytes) const
    {
        // Opens the host end for each write; O_NOCTTY keeps it from becoming the test process's
        // controlling terminal.
        const int fd = ::open(host_.c_str(), O_WRONLY | O_NOCTTY);
        QVERIFY(fd >= 0);
        // The whole buffer must go out in one write call.
        QCOMPARE(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }

private:
    std::string scanner_, host_;
    QProcess socat_;
};

// A tax officer's program folder: the database for the kind list, and in its certificate store
// the certificate of the taxpayer whose signatures are checked and the CA that issued it.
struct OfficerDesk : test::LocalDesk {
    OfficerDesk(int port, const std::string& certificates)
    {
        CreateStore();
        test::InstallCertificate(home, certificates);
        // The province's CA, which the taxpayers' certificates must chain to.
        std::filesystem::create_directories(home.File("SC/ca"));
        // Besides the installed certificates, tvca.pem is copied into SC/ca.
        std::filesystem::copy_file(certificates + "/tvca/tvca.pem", home.File("SC/ca/tvca.pem"));
        login.ProgramDir = home.Dir();
        // The login is filled in directly as tax officer swry01 with UrlUserType "4", with no
        // login window.
        login.ServerUrl = "http://127.0.0.1:" + std::to_string(port) + "/kvnt/KVNTConsole";
        login.UserKind = LoginKind::TaxOfficer;
        login.UrlUserType = "4";
        login.NSRLSH = "swry01";
        login.Password = "123456";
    }
    // True if any prompt equals message exactly.
    bool Said(const std::string& message) const
    {
        return std::find(prompter.messages.begin(), prompter.messages.end(), message) != prompter.messages.end();
    }
};

// Returns the first line of the box named STAMP, an empty string if that box has no lines, or "no
// stamp" when no box has that name.
QString Stamp(const TFormPriview& preview)
{
    for (const FilledBox& box : preview.Boxes())
        if (box.box->name == "STAMP")
            return box.lines.empty() ? QString() : QString::fromStdString(box.lines.front());
    return QStringLiteral("no stamp");
}

} // namespace

class ScannerWindowsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        certificates = test::MakeTestCertificates(state.File("certs"), "35010012345678X", "00000001");
        bureau = std::make_unique<test::BureauProcess>(
            state.File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                     std::string(User) + ":00000001:" + certificates + "/valid.pem"});
        // The taxpayer's database is created with a throwaway config and clock, then pointed at
        // the bureau.
        CreateDatabase(taxpayer.Dir(), AppConfig(taxpayer.Dir()), test::FixedClock(), RegisterKeyDevice);
        {
            // The store lives only for the repointing, inside the braces.
            LocalStore store;
            store.Open(taxpayer.File(LocalStore::FileName));
            test::PointAtBureau(store, bureau->Port());
        }
        test::InstallCertificate(taxpayer, certificates);
        // Two invoices: 12.50 for the scans, and 7.00 whose signature is later copied onto the
        // first; only the first's serial is kept.
        firstCode = Issue("12.50", "first.pdf", firstLsh);
        std::string secondLsh;
        Issue("7.00", "second.pdf", secondLsh);
        // The pseudo-terminal pair is made after issuing and shared by both slots.
        pty = std::make_unique<PtyPair>(state.Dir());
    }

    void verificationWindowShowsTheScannedInvoiceWithItsStatus()
    {
        OfficerDesk desk(bureau->Port(), certificates);
        const PtyPair& scanner = *pty;
        TFormNetSaoMa window(desk.Ports(), nullptr, [] { return true; }, [&scanner] { return scanner.Ports(); });
        // Polls up to 6 s until the window has opened the scanner port.
        QTRY_VERIFY_WITH_TIMEOUT(window.Scanner().IsOpen(), 6000);

        // Each scan is the code followed by CR LF.
        pty->Write(firstCode + "\r\n");
        QTRY_VERIFY(window.Preview());
        QCOMPARE(Stamp(*window.Preview()), QStringLiteral("正 常"));
        QCOMPARE(window.Preview()->findChild<QLabel*>("comparison")->text(), QStringLiteral("比对结果：一致"));
        QVERIFY(!desk.Said(FakeLine));
        test::Screenshot(*window.Preview(), "verification-preview.png");

        // Voided by the taxpayer, the same paper now shows the stamp of a void.
        QCOMPARE(Kvnt("void --lsh " + firstLsh + " --reason 开错"), 0);
        // The old preview pointer is kept only for comparison, so the wait ends on a new preview.
        const TFormPriview* shown = window.Preview();
        pty->Write(firstCode + "\r\n");
        QTRY_VERIFY(window.Preview() && window.Preview() != shown);
        QCOMPARE(Stamp(*window.Preview()), QStringLiteral("作 废"));

        std::string changed = firstCode;
        // Flips character 100 between 'A' and 'B', so the changed code always differs from the
        // real one in exactly one place.
        changed[100] = changed[100] == 'A' ? 'B' : 'A';
        pty->Write(changed + "\r\n");
        QTRY_VERIFY(desk.Said(FakeLine));
    }

    void signatureCheckSaysWhetherTheBureausSignatureHolds()
    {
        OfficerDesk desk(bureau->Port(), certificates);
        const PtyPair& scanner = *pty;
        TFormCAisSign window(desk.Ports(), nullptr, [&scanner] { return scanner.Ports(); });
        auto* memo = window.findChild<QPlainTextEdit*>("MemoResult");
        // Ticking the box opens the scanner at once; it is checked without waiting.
        window.findChild<QCheckBox*>("CheckBoxScanner")->setChecked(true);
        QVERIFY(window.Scanner().IsOpen());

        pty->Write(firstCode + "\r\n");
        // Waits until the scanned invoice has been fetched, then verifies; the memo's last line
        // holds the result.
        QTRY_VERIFY(window.Check().Fetched());
        window.VerifySign();
        QCOMPARE(memo->toPlainText().split('\n').last(), QStringLiteral("验签成功！"));

        // The bureau's record now carries the signature of another invoice.
        {
            LocalStore bureauState;
            bureauState.Open(state.File("bureau/bureau.db"));
            // Copies the ca_yq of the row whose ca_yz contains "7.00|" onto the row whose ca_yz
            // contains "12.50|", so the first invoice's record carries the second's signature.
            bureauState.Exec("UPDATE invoice_signatures SET ca_yq = (SELECT ca_yq FROM invoice_signatures WHERE"
                             " ca_yz LIKE '%7.00|%') WHERE ca_yz LIKE '%12.50|%'");
        }
        pty->Write(firstCode + "\r\n");
        // Waits until the memo has three lines before verifying again.
        QTRY_COMPARE(memo->toPlainText().split('\n').size(), 3);
        QVERIFY(window.Check().Fetched());
        window.VerifySign();
        QCOMPARE(memo->toPlainText().split('\n').last(), QStringLiteral("验签失败！"));
    }

    void cleanupTestCase()
    {
        // The pair, and with it socat, goes before the bureau.
        pty.reset();
        bureau.reset();
    }

private:
    // kvnt COMMAND as the taxpayer; its exit status (stdout in out.json).
    int Kvnt(const std::string& command)
    {
        // Stdout goes to out.json, overwritten by each call; stderr is discarded.
        return test::RunCommand("env -u QT_QPA_PLATFORM KVNT_PASSWORD=123456 " + KvntProgram + " " + command +
                                " --user " + User + " --yes --home " + taxpayer.Dir() + " >" +
                                taxpayer.File("out.json") + " 2>/dev/null");
    }

    // `kvnt issue --pdf` of a general invoice; the 2-D code read back from the PDF.
    std::string Issue(const std::string& amount, const std::string& pdf, std::string& kpjlLsh)
    {
        const std::string draft = taxpayer.File("draft.json");
        // The amount is spliced in raw as a JSON number, so "12.50" gives "JEXX":12.50.
        std::ofstream(draft) << R"({"FPZL_DM":"0000011","FKF_MC":"澜州市付款单位","FKF_ZJHM":"420100199001011234",)"
                             << R"("KPR":"王五","HY_DM":"7","HYMX_DM":"48","lines":[{"XM":"餐费","JEXX":)" << amount
                             << "}]}";
        // A failed issue ends the whole run through qFatal.
        if (Kvnt("issue --draft " + draft + " --pdf " + taxpayer.File(pdf)) != 0)
            qFatal("kvnt issue failed");
        // KPJL_LSH is read from the JSON the command printed.
        kpjlLsh = nlohmann::json::parse(test::ReadFileBytes(taxpayer.File("out.json")))["KPJL_LSH"];
        return test::CodeInPdf(taxpayer, taxpayer.File(pdf));
    }

    test::TempHome state;
    test::TempHome taxpayer;
    std::string certificates;
    std::unique_ptr<test::BureauProcess> bureau;
    std::unique_ptr<PtyPair> pty;
    // Both come from the 12.50 invoice.
    std::string firstCode, firstLsh;
};

KVNT_WINDOW_TEST_MAIN(ScannerWindowsTest)
#include "ScannerWindowsTest.moc"
