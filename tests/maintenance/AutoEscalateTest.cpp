// The update check of an online hall against a small peer: the bulletin mark it keeps, the one
// line of a failed check, signed programs fetched and handed over to Escalate, every unsigned,
// altered, foreign, replayed or oversized download refused with nothing left behind, and a
// download that fails told as the connection failure it is.
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "foundation/TextCodec.h"
#include "maintenance/AutoEscalate.h"
#include "maintenance/DownloadProgress.h"
#include "maintenance/PackageSignature.h"
#include "server/HttpClient.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <tuple>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

constexpr const char* ReadMark = "读取信息标记";
const std::string NewProgram = "\x7f" "ELF the new Vemra";
const std::string NewUpgrader = "\x7f" "ELF the new KVNTdbm";
// Above this release and its schema.
constexpr const char* NewVersion = "9.9.9";
constexpr const char* NewSchema = "9.9";

// A missing file reads as "<missing>", so it cannot match an expected empty content.
std::string Read(const std::string& path)
{
    return package::ReadWholeFile(path).value_or("<missing>");
}

// Records each transfer as "begin" and then "end expected/received". Only advances with a known
// size are kept, so "end N/N" shows that the whole announced size arrived.
struct RecordedProgress : DownloadProgress {
    void Begin() override { events.push_back("begin"); }
    // Calls whose expected size is zero or negative leave the last known pair as it was.
    void Advance(std::int64_t expected, std::int64_t received) override
    {
        if (expected > 0)
            last = {expected, received};
    }
    void End() override { events.push_back("end " + std::to_string(last.first) + "/" + std::to_string(last.second)); }
    std::vector<std::string> events;
    std::pair<std::int64_t, std::int64_t> last;
};

class AutoEscalateTest : public testing::Test {
protected:
    AutoEscalateTest()
    {
        fs::create_directories(programFolder);
        keys = test::MakeUpdateKeys(programFolder);
        CreateDatabase(home.Dir(), config, clock, [](const std::string&) { return std::string(); });
        store.Open(home.File(LocalStore::FileName));
        // Handlers run on the server's thread, so each takes the mutex. The query is kept for
        // later checks and the reply is sent GBK-encoded, with the status changed only when it is
        // not 200.
        peer.server.Get("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            query = req.params;
            if (replyStatus != 200)
                res.status = replyStatus;
            res.set_content(Utf8ToGbk(reply), "text/html");
        });
        // Every requested path is recorded in order. The endless path streams 64 KiB blocks with
        // no end, and any path not published gets 404.
        peer.server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            fetched.push_back(req.matches[1]);
            if (req.matches[1] == endless) {
                res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                    const std::string block(64 * 1024, 'x');
                    return sink.write(block.data(), block.size());
                });
                return;
            }
            const auto file = files.find(req.matches[1]);
            if (file == files.end())
                res.status = 404;
            else
                res.set_content(file->second, "application/octet-stream");
        });
        // Started before login.ServerUrl is set, since the URL comes from the running peer.
        peer.Start();
        login.ProgramDir = home.Dir();
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.UrlUserType = "0";
        login.Password = "123456";
    }

    // The peer's published files under /files/p/ (program) and /files/d/ (upgrade program), each
    // with its manifest signed with the key the client trusts unless told otherwise.
    void Publish(const std::string& program, const std::string& upgrader, const std::string& signingKey = "",
                 const std::string& version = NewVersion)
    {
        // An empty signingKey means the trusted key. Each published file gets a manifest naming it
        // and what it brings, plus a signature over that manifest.
        const std::string key = signingKey.empty() ? keys.privateKey : signingKey;
        std::lock_guard lock(mutex);
        for (const auto& [path, name, bytes, brings] :
             {std::tuple{"p/newKVNT", "newKVNT", program, version}, std::tuple{"d/KVNTdbm", "KVNTdbm", upgrader,
                                                                               std::string(NewSchema)}}) {
            const std::string manifest = test::ManifestOf(name, brings, bytes);
            files[path] = bytes;
            files[std::string(path) + ".manifest"] = manifest;
            files[std::string(path) + ".manifest.sig"] = test::SignatureOf(manifest, key);
        }
    }

    // For example, Prefix("p") is the peer's "/files/p/" URL. The client adds the file names to
    // it.
    std::string Prefix(const char* folder) { return peer.Url("/files/") + folder + "/"; }

    bool Run(const std::string& folder = "")
    {
        // The escalate callback records the folder it is handed and answers escalateStarts. Run
        // returns whatever AutoEscalate::Run returns.
        const AutoEscalate::Ports services{store,  config, login,  prompter, clock,
                                              log,    shared, download, progress};
        return AutoEscalate(services, folder.empty() ? programFolder : folder, [this](const std::string& dir) {
                   handedOver.push_back(dir);
                   return escalateStarts;
               }).Run();
    }

    // What waits in the program folder for Escalate.
    std::vector<std::string> Staged() const
    {
        std::vector<std::string> names;
        // Lists every entry whose name starts with "newKVNT", which includes the staged upgrade
        // program and both sets of manifests, sorted so directory order does not matter.
        for (const auto& entry : fs::directory_iterator(home.Dir())) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("newKVNT"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    bool Logged(const std::string& tag) const { return Read(log.FilePath()).find(tag) != std::string::npos; }

    test::TempHome home;
    const std::string programFolder = home.File("programs/");
    test::UpdateKeys keys;
    test::FixedClock clock;
    AppConfig config{home.Dir()};
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    test::RecordingPrompter prompter;
    HttpClient shared{ClientRole::Shared};
    HttpClient download{ClientRole::Download};
    RecordedProgress progress;
    test::LocalHttpServer peer;

    std::mutex mutex;
    std::string reply;
    int replyStatus = 200;
    httplib::Params query;
    std::map<std::string, std::string> files;
    std::vector<std::string> fetched;
    std::string endless;  // a file sent without end
    std::vector<std::string> handedOver;
    bool escalateStarts = true;
};

// The expected prompter messages. The time at the end of each line comes from the fixed clock.
const std::string Notice = "warning:发现新的软件升级包系统将自动升级，升级后请重新登录!";
const std::string Refused = "warning:升级包校验失败，未升级。";
const std::string ConnectionFailed = "line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --2026-12-12 10:30:00";

TEST_F(AutoEscalateTest, NothingNewKeepsTheBulletinMarkAndOpensTheHall)
{
    // The reply has three fields separated by '@'. The third field is the bulletin mark, which is
    // stored even with a trailing line break.
    reply = "■没有新的程序版本@■没有新的数据库版本@20260301\r\n";
    EXPECT_FALSE(Run());
    EXPECT_EQ(config.Read(ReadMark), "20260301");
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(handedOver.empty());
    // Assumes each parameter is present in the recorded query.
    const auto value = [this](const char* name) { return query.find(name)->second; };
    EXPECT_EQ(value("command"), "updateversion");
    EXPECT_EQ(value("Version"), VersionText());
    EXPECT_EQ(value("DbmVersion"), SchemaVersionText(CurrentSchemaVersion()));
}

TEST_F(AutoEscalateTest, FailedCheckIsOneInformationLine)
{
    config.Write(ReadMark, "old");
    const struct {
        const char* fault;
        std::string reply;
        int status;
    } cases[] = {
        {"two fields", "■没有新的程序版本@■没有新的数据库版本", 200},
        {"a refusal", "■密码错误！", 200},
        {"an error status", "@@", 500},
    };
    // Two fields, a refusal, or an error status all give the same single line, and each run starts
    // with no messages.
    for (const auto& c : cases) {
        reply = c.reply;
        replyStatus = c.status;
        prompter.messages.clear();
        EXPECT_FALSE(Run()) << c.fault;
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"line:■验证版本失败,请检查网络! --2026-12-12 10:30:00"})
            << c.fault;
    }
    // With the peer gone, the version check fails the same way, unlike a download that fails later
    // on.
    peer.Stop();
    prompter.messages.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(prompter.Last(), "line:■验证版本失败,请检查网络! --2026-12-12 10:30:00");
    // No case changes the old mark or fetches any file.
    EXPECT_EQ(config.Read(ReadMark), "old");
    EXPECT_TRUE(fetched.empty());
}

TEST_F(AutoEscalateTest, SignedProgramsWaitVerifiedAndEscalateTakesOver)
{
    Publish(NewProgram, NewUpgrader);
    reply = Prefix("p") + "@" + Prefix("d") + "@M2";
    EXPECT_TRUE(Run());
    EXPECT_EQ(prompter.messages, std::vector<std::string>{Notice});
    EXPECT_EQ(config.Read(ReadMark), "M2");
    // Escalate checks them again: the manifests travel with the programs.
    for (const auto& [staged, published] : {std::pair{"newKVNT", "p/newKVNT"}, std::pair{"newKVNTdbm", "d/KVNTdbm"}}) {
        for (const char* suffix : {"", ".manifest", ".manifest.sig"})
            EXPECT_EQ(Read(home.File(staged + std::string(suffix))), files[published + std::string(suffix)])
                << staged << suffix;
    }
    const std::string p = std::to_string(NewProgram.size()), d = std::to_string(NewUpgrader.size());
    // One "begin"/"end" pair per program, each ending with received equal to the whole body's
    // size.
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end " + p + "/" + p, "begin", "end " + d + "/" + d}));
    EXPECT_EQ(handedOver, std::vector<std::string>{home.Dir()});
}

// Whatever the client does not take leaves nothing behind, and the old program goes on. A package
// the bureau did not sign as that program in a newer version is refused; a download that does not
// arrive is a connection failure, not a refused package.
TEST_F(AutoEscalateTest, DownloadNotTakenLeavesNothingAndTheOldProgramGoesOn)
{
    // A key pair the client does not trust, made in its own place under home.
    const std::string foreignKey = test::MakeUpdateKeys(home.File("foreign-")).privateKey;
    // Replaces a manifest and signs it with the trusted key, so the signature holds while the
    // contents claim something else.
    const auto signedManifest = [&](const std::string& path, const std::string& manifest) {
        files[path + ".manifest"] = manifest;
        files[path + ".manifest.sig"] = test::SignatureOf(manifest, keys.privateKey);
    };
    // Started and then stopped to get a URL that no one answers.
    test::LocalHttpServer gone;
    gone.Start();
    const std::string both = Prefix("p") + "@" + Prefix("d") + "@M2";
    const std::string closed = gone.Url("/files/p/") + "@■没有新的数据库版本@M2";
    gone.Stop();
    const struct {
        const char* fault;
        std::function<void()> spoil;
        const std::string& said;
        const std::string& reply;
    } cases[] = {
        {"program substituted", [&] { files["p/newKVNT"] = "\x7f" "ELF something else"; }, Refused, both},
        {"program truncated", [&] { files["p/newKVNT"].pop_back(); }, Refused, both},
        {"signed with a foreign key", [&] { Publish(NewProgram, NewUpgrader, foreignKey); }, Refused, both},
        {"signature no signature", [&] { files["p/newKVNT.manifest.sig"] = "not a signature"; }, Refused, both},
        {"manifest altered after signing",
         [&] { files["p/newKVNT.manifest"] = test::ManifestOf("newKVNT", "99.0", NewProgram); }, Refused, both},
        {"upgrade program substituted", [&] { files["d/KVNTdbm"] = NewProgram; }, Refused, both},
        // Signed by the bureau, but as another program: the upgrade program offered as Vemra.
        {"manifest naming another file",
         [&] {
             files["p/newKVNT"] = NewUpgrader;
             signedManifest("p/newKVNT", test::ManifestOf("KVNTdbm", NewVersion, NewUpgrader));
         },
         Refused, both},
        // Signed by the bureau once, and offered again: this release itself, and an older one.
        {"replayed program of this release", [&] { Publish(NewProgram, NewUpgrader, "", VersionText()); }, Refused,
         both},
        {"replayed older program", [&] { Publish(NewProgram, NewUpgrader, "", "3.5.9"); }, Refused, both},
        {"replayed older upgrade program",
         [&] { signedManifest("d/KVNTdbm", test::ManifestOf("KVNTdbm", "3.7", NewUpgrader)); }, Refused, both},
        // More bytes than the manifest announces, without end: cut off at the announced size.
        {"oversized download", [&] { endless = "p/newKVNT"; }, Refused, both},
        {"no connection", [] {}, ConnectionFailed, closed},
        {"manifest missing", [&] { files.erase("p/newKVNT.manifest"); }, ConnectionFailed, both},
        {"upgrade program missing", [&] { files.erase("d/KVNTdbm"); }, ConnectionFailed, both},
    };
    for (const auto& c : cases) {
        // Each case republishes first, so an earlier spoil does not carry over. The log is removed
        // so Logged sees only this run.
        Publish(NewProgram, NewUpgrader);
        endless.clear();
        c.spoil();
        reply = c.reply;
        prompter.messages.clear();
        fs::remove(log.FilePath());
        EXPECT_FALSE(Run()) << c.fault;
        // The upgrade notice always comes first, followed by either the refusal or the connection
        // failure.
        EXPECT_EQ(prompter.messages, (std::vector<std::string>{Notice, c.said})) << c.fault;
        EXPECT_EQ(Staged(), std::vector<std::string>{}) << c.fault;
        EXPECT_TRUE(Logged("AutoEscalate")) << c.fault;
    }
    EXPECT_TRUE(handedOver.empty());
}

TEST_F(AutoEscalateTest, OnlyTheUpgradeProgramReplacesWhateverWaitedBefore)
{
    // Leftovers of both names are written before the run, to see which of them survive.
    std::ofstream(home.File("newKVNT")) << "left by an earlier attempt";
    std::ofstream(home.File("newKVNTdbm")) << "left by an earlier attempt";
    Publish(NewProgram, NewUpgrader);
    reply = "■没有新的程序版本@" + Prefix("d") + "@M2";
    EXPECT_TRUE(Run());
    // Only the upgrade program is offered: the old newKVNT is gone and newKVNTdbm holds the new
    // bytes.
    EXPECT_EQ(Staged(), (std::vector<std::string>{"newKVNTdbm", "newKVNTdbm.manifest", "newKVNTdbm.manifest.sig"}));
    EXPECT_EQ(Read(home.File("newKVNTdbm")), NewUpgrader);
    // The manifest and its signature are fetched before the body.
    EXPECT_EQ(fetched, (std::vector<std::string>{"d/KVNTdbm.manifest", "d/KVNTdbm.manifest.sig", "d/KVNTdbm"}));
}

TEST_F(AutoEscalateTest, InstallationTheUserCannotWriteIsOnlyTold)
{
    Publish(NewProgram, NewUpgrader);
    reply = Prefix("p") + "@" + Prefix("d") + "@M2";
    // A folder that does not exist stands for an installation the user cannot write. The mark is
    // still stored, while nothing is fetched and nothing is handed over.
    EXPECT_FALSE(Run(home.File("no such folder/")));
    EXPECT_EQ(prompter.messages,
              std::vector<std::string>{"info:发现新的软件升级包，本程序由系统的软件包管理器安装，请通过软件包管理器升级。"});
    EXPECT_EQ(config.Read(ReadMark), "M2");
    EXPECT_TRUE(fetched.empty());
    EXPECT_TRUE(handedOver.empty());
}

TEST_F(AutoEscalateTest, EscalateThatCannotStartLeavesNothingWaiting)
{
    Publish(NewProgram, NewUpgrader);
    reply = Prefix("p") + "@■没有新的数据库版本@M2";
    // Escalate refuses to start, so the staged program must be removed and the failure logged.
    escalateStarts = false;
    EXPECT_FALSE(Run());
    EXPECT_EQ(prompter.Last(), "warning:升级程序Escalate不能启动，未升级。");
    EXPECT_EQ(Staged(), std::vector<std::string>{});
    EXPECT_TRUE(Logged("AutoEscalate"));
}

} // namespace
} // namespace kvnt
