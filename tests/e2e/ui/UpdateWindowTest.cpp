// The whole update as a user meets it: the bureau has published the next release; the client
// of this release logs in, its hall finds the update, shows the download window, hands over to
// Escalate and ends, and the Vemra that comes back is the next release on the next schema. A
// tampered download is refused and the old client goes on.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "app/ui/TInHallForm.h"
#include "foundation/ChildProcess.h"
#include "foundation/Helpers.h"
#include "foundation/ProgramDir.h"
#include "foundation/TextCodec.h"
#include "maintenance/PackageSignature.h"
#include "maintenance/ui/HallUpdateCheck.h"
#include "UiSupport.h"

#include <QApplication>
#include <QProgressBar>
#include <QSet>
#include <QTreeWidget>
#include <QtTest>

#include <filesystem>
#include <memory>

using namespace kvnt;
namespace fs = std::filesystem;

namespace {

constexpr const char* User = "420100000000001";
const std::string Built = KVNT_BINARY_DIR "/src/";
const std::string Next = KVNT_BINARY_DIR "/next/";
const std::string LockName = "澜州省网络发票.lock";

// What the download window's bar showed: watched from the moment the window shows, every value
// it is set to, so that none is missed however briefly it stands.
class ProgressWatch : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show || watched->objectName() != "TProgressForm")
            return false;
        auto* window = static_cast<QWidget*>(watched);
        caption = window->windowTitle();
        auto* bar = window->findChild<QProgressBar*>("ProgressBar1");
        if (bar && !bars.contains(bar)) {
            bars.insert(bar);
            QObject::connect(bar, &QProgressBar::valueChanged, this, [this, bar](int shown) {
                maximum = std::max(maximum, bar->maximum());
                value = std::max(value, shown);
            });
        }
        return false;
    }

    QString caption;
    QSet<QProgressBar*> bars;
    int maximum = 0;
    int value = 0;
};

// A logged-in client whose program folder holds this release's programs and the bureau's key.
struct Client : test::BureauClient {
    Client(int port, const std::string& certificates, const std::string& publicKey)
        : BureauClient(port, certificates, User, "")
    {
        for (const char* program : {"Vemra", "KVNTdbm", "Escalate"})
            test::CopyProgram(Built + program, home.File(program));
        fs::copy_file(publicKey, home.File("update-key.pem"));
        options.client = &client;
        options.networkConnected = [] { return true; };
        options.endProgram = [this] { ended = true; };
        options.autoEscalate = HallUpdateCheck(store, config, login, prompter, clock, log, client, home.Dir());
    }

    // Opens the hall and watches for the download window while the hall's display runs.
    void OpenHall()
    {
        QApplication::instance()->installEventFilter(&progress);
        prompter.messages.clear();  // what login said
        hall = std::make_unique<TInHallForm>(HallPorts{store, config, login, prompter, clock, log, ca}, options);
        hall->show();
        (void)QTest::qWaitFor(
            [this] { return ended || hall->findChild<QTreeWidget*>("TreeView1")->topLevelItemCount() > 0; }, 60000);
        QApplication::instance()->removeEventFilter(&progress);
    }

    std::string Version() const
    {
        std::string out;
        return child::Run(home.File("Vemra"), {"--version"}, {}, &out) == 0 ? Trim(out) : "<no start>";
    }

    std::string Log() const { return GbkToUtf8(package::ReadWholeFile(log.FilePath()).value_or("")); }

    HallOptions options;
    std::unique_ptr<TInHallForm> hall;
    bool ended = false;
    ProgressWatch progress;
};

} // namespace

class UpdateWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        certificates = test::MakeTestCertificates(keep.File("certs"), "35010012345678X", "00000001");
        keys = test::MakeUpdateKeys(keep.Dir());
        // What Escalate and the programs it starts take from us.
        fs::create_directories(keep.File("run"));
        fs::permissions(keep.File("run"), fs::perms::owner_all);
        qputenv("XDG_RUNTIME_DIR", keep.File("run").c_str());
        qputenv("KVNT_AUTOCLOSE_MS", "300");
    }

    // Every case has a bureau of its own that has published the next release.
    void init()
    {
        state = std::make_unique<test::TempHome>();
        bureau = std::make_unique<test::BureauProcess>(
            state->File("bureau"), std::vector<std::string>{"--seed", "demo", "--register-cert-file",
                                                            std::string(User) + ":00000001:" + certificates +
                                                                "/valid.pem"});
        QCOMPARE(test::RunCommand(KVNT_BINARY_DIR "/tools/kvnt-bureau --state '" + state->File("bureau") +
                                  "' publish --program " + Next + "Vemra --version " KVNT_NEXT_VERSION " --dbm " +
                                  Next + "KVNTdbm --dbm-version " KVNT_NEXT_SCHEMA " --sign-key '" +
                                  keys.privateKey + "' >/dev/null"),
                 0);
    }

    void cleanup()
    {
        bureau.reset();
        state.reset();
    }

    void nextReleaseComesUpAfterTheLogin()
    {
        Client client(bureau->Port(), certificates, keys.publicKey);
        client.OpenHall();
        QVERIFY(client.ended);
        QCOMPARE(client.prompter.messages,
                 std::vector<std::string>{"warning:发现新的软件升级包系统将自动升级，升级后请重新登录!"});
        QCOMPARE(client.progress.caption, QStringLiteral("正在下载升级程序，请稍等..."));
        // The larger of the two downloads.
        QCOMPARE(client.progress.maximum,
                 static_cast<int>(std::max(fs::file_size(Next + "Vemra"), fs::file_size(Next + "KVNTdbm"))));
        QCOMPARE(client.progress.value, client.progress.maximum);

        // Escalate works on its own now; the Vemra it starts closes by itself.
        QVERIFY(QTest::qWaitFor([&] { return client.Log().find("完成：") != std::string::npos; }, 60000));
        QVERIFY(QTest::qWaitFor([&] { return !fs::exists(keep.File("run/" + LockName)); }, 30000));
        QCOMPARE(client.Version(), std::string(KVNT_NEXT_VERSION));
        const auto rows = client.store.Query("SELECT 本地数据库版本 FROM 数据库版本控制 WHERE 有效标记='1'");
        QCOMPARE(rows.front().Text("本地数据库版本"), std::string(KVNT_NEXT_SCHEMA));
        QVERIFY(client.store.TableExists("升级测试表"));
    }

    void tamperedDownloadIsRefusedAndTheOldClientGoesOn()
    {
        const std::string stored = state->File("bureau/update/program/" KVNT_NEXT_VERSION "/newKVNT");
        fs::remove(stored);
        fs::copy_file(Next + "KVNTdbm", stored);
        Client client(bureau->Port(), certificates, keys.publicKey);
        client.OpenHall();
        QVERIFY(!client.ended);
        QVERIFY2(client.prompter.messages.size() >= 2, "the notice and the refusal");
        const std::vector<std::string> said(client.prompter.messages.begin(), client.prompter.messages.begin() + 2);
        QCOMPARE(said, (std::vector<std::string>{"warning:发现新的软件升级包系统将自动升级，升级后请重新登录!",
                                                 "warning:升级包校验失败，未升级。"}));
        QVERIFY(client.Log().find("AutoEscalate") != std::string::npos);
        QVERIFY(!fs::exists(client.home.File("newKVNT")));
        QCOMPARE(client.Version(), VersionText());
        QCOMPARE(child::Run(client.home.File("Vemra"), {}, {}), 0);
    }

private:
    test::TempHome keep;  // certificates, keys and the runtime folder of all cases
    std::string certificates;
    test::UpdateKeys keys;
    std::unique_ptr<test::TempHome> state;
    std::unique_ptr<test::BureauProcess> bureau;
};

KVNT_WINDOW_TEST_MAIN(UpdateWindowTest)
#include "UpdateWindowTest.moc"
