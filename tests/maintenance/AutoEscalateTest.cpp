// The update check of an online hall against a small peer: the bulletin mark it keeps, the one
// line of a failed check, signed programs fetched and handed over to Escalate, and every
// unsigned, altered or foreign download refused with nothing left behind.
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
#include "upgrader/SchemaUpgrader.h"
#include "maintenance/PackageSignature.h"
#include "server/HttpClient.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace kvnt {
namespace {

namespace fs = std::filesystem;

constexpr const char* ReadMark = "读取信息标记";
const std::string NewProgram = "\x7f" "ELF the new Vemra";
const std::string NewUpgrader = "\x7f" "ELF the new KVNTdbm";

std::string Read(const std::string& path)
{
    return package::ReadWholeFile(path).value_or("<missing>");
}

struct RecordedProgress : DownloadProgress {
    void Begin() override { events.push_back("begin"); }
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
        peer.server.Get("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            query = req.params;
            if (replyStatus != 200)
                res.status = replyStatus;
            res.set_content(Utf8ToGbk(reply), "text/html");
        });
        peer.server.Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex);
            fetched.push_back(req.matches[1]);
            const auto file = files.find(req.matches[1]);
            if (file == files.end())
                res.status = 404;
            else
                res.set_content(file->second, "application/octet-stream");
        });
        peer.Start();
        login.ProgramDir = home.Dir();
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.UrlUserType = "0";
        login.Password = "123456";
    }

    // The peer's published files under /files/p/ (program) and /files/d/ (upgrade program),
    // signed with the key the client trusts unless told otherwise.
    void Publish(const std::string& program, const std::string& upgrader, const std::string& signingKey = "")
    {
        const std::string key = Read(signingKey.empty() ? keys.privateKey : signingKey);
        std::lock_guard lock(mutex);
        files["p/newKVNT"] = program;
        files["p/newKVNT.sig"] = package::SignatureFileText(package::Sign(program, key));
        files["d/KVNTdbm"] = upgrader;
        files["d/KVNTdbm.sig"] = package::SignatureFileText(package::Sign(upgrader, key));
    }

    std::string Prefix(const char* folder) { return peer.Url("/files/") + folder + "/"; }

    bool Run(const std::string& folder = "")
    {
        const AutoEscalate::Services services{store,  config, login,  prompter, clock,
                                              log,    shared, download, progress};
        return AutoEscalate(services, folder.empty() ? programFolder : folder, [this](const std::string& dir) {
                   handedOver.push_back(dir);
                   return escalateStarts;
               }).Run();
    }

    std::vector<std::string> Staged() const
    {
        std::vector<std::string> names;
        for (const char* name : {"newKVNT", "newKVNT.sig", "newKVNTdbm", "newKVNTdbm.sig", "newKVNT.part",
                                 "newKVNTdbm.part"}) {
            if (fs::exists(home.File(name)))
                names.push_back(name);
        }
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
    std::vector<std::string> handedOver;
    bool escalateStarts = true;
};

const std::string Notice = std::string("warning:") + AutoEscalate::UpgradeNotice;
const std::string Refused = std::string("warning:") + AutoEscalate::VerifyFailed;

TEST_F(AutoEscalateTest, NothingNewKeepsTheBulletinMarkAndOpensTheHall)
{
    reply = "■没有新的程序版本@■没有新的数据库版本@20260301\r\n";
    EXPECT_FALSE(Run());
    EXPECT_EQ(config.Read(ReadMark), "20260301");
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_TRUE(handedOver.empty());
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
    for (const auto& c : cases) {
        reply = c.reply;
        replyStatus = c.status;
        prompter.messages.clear();
        EXPECT_FALSE(Run()) << c.fault;
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"line:■验证版本失败,请检查网络! --2026-12-12 10:30:00"})
            << c.fault;
    }
    peer.Stop();
    prompter.messages.clear();
    EXPECT_FALSE(Run());
    EXPECT_EQ(prompter.Last(), "line:■验证版本失败,请检查网络! --2026-12-12 10:30:00");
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
    EXPECT_EQ(Read(home.File("newKVNT")), NewProgram);
    EXPECT_EQ(Read(home.File("newKVNTdbm")), NewUpgrader);
    EXPECT_EQ(package::CheckFiles(home.File("newKVNT"), home.File("newKVNT.sig"), keys.publicKey), "");
    EXPECT_EQ(package::CheckFiles(home.File("newKVNTdbm"), home.File("newKVNTdbm.sig"), keys.publicKey), "");
    const std::string p = std::to_string(NewProgram.size()), d = std::to_string(NewUpgrader.size());
    EXPECT_EQ(progress.events, (std::vector<std::string>{"begin", "end " + p + "/" + p, "begin", "end " + d + "/" + d}));
    EXPECT_EQ(handedOver, std::vector<std::string>{home.Dir()});
}

TEST_F(AutoEscalateTest, RefusedDownloadLeavesNothingAndTheOldProgramGoesOn)
{
    const std::string foreignKey = test::MakeUpdateKeys(home.File("foreign-")).privateKey;
    const struct {
        const char* fault;
        std::function<void()> spoil;
    } cases[] = {
        {"program substituted", [&] { files["p/newKVNT"] = "\x7f" "ELF something else"; }},
        {"program truncated", [&] { files["p/newKVNT"].pop_back(); }},
        {"program unsigned", [&] { files.erase("p/newKVNT.sig"); }},
        {"signed with a foreign key", [&] { Publish(NewProgram, NewUpgrader, foreignKey); }},
        {"signature no signature", [&] { files["p/newKVNT.sig"] = "not a signature"; }},
        {"upgrade program substituted", [&] { files["d/KVNTdbm"] = NewProgram; }},
        {"upgrade program missing", [&] { files.erase("d/KVNTdbm"); }},
    };
    reply = Prefix("p") + "@" + Prefix("d") + "@M2";
    for (const auto& c : cases) {
        Publish(NewProgram, NewUpgrader);
        c.spoil();
        prompter.messages.clear();
        fs::remove(log.FilePath());
        EXPECT_FALSE(Run()) << c.fault;
        EXPECT_EQ(prompter.messages, (std::vector<std::string>{Notice, Refused})) << c.fault;
        EXPECT_EQ(Staged(), std::vector<std::string>{}) << c.fault;
        EXPECT_TRUE(Logged(AutoEscalate::LogTag)) << c.fault;
    }
    EXPECT_TRUE(handedOver.empty());
}

TEST_F(AutoEscalateTest, OnlyTheUpgradeProgramReplacesWhateverWaitedBefore)
{
    std::ofstream(home.File("newKVNT")) << "left by an earlier attempt";
    std::ofstream(home.File("newKVNTdbm")) << "left by an earlier attempt";
    Publish(NewProgram, NewUpgrader);
    reply = "■没有新的程序版本@" + Prefix("d") + "@M2";
    EXPECT_TRUE(Run());
    EXPECT_EQ(Staged(), (std::vector<std::string>{"newKVNTdbm", "newKVNTdbm.sig"}));
    EXPECT_EQ(Read(home.File("newKVNTdbm")), NewUpgrader);
    EXPECT_EQ(fetched, (std::vector<std::string>{"d/KVNTdbm.sig", "d/KVNTdbm"}));
}

TEST_F(AutoEscalateTest, InstallationTheUserCannotWriteIsOnlyTold)
{
    Publish(NewProgram, NewUpgrader);
    reply = Prefix("p") + "@" + Prefix("d") + "@M2";
    EXPECT_FALSE(Run(home.File("no such folder/")));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string("info:") + AutoEscalate::PackageManagerNotice});
    EXPECT_EQ(config.Read(ReadMark), "M2");
    EXPECT_TRUE(fetched.empty());
    EXPECT_TRUE(handedOver.empty());
}

TEST_F(AutoEscalateTest, EscalateThatCannotStartLeavesNothingWaiting)
{
    Publish(NewProgram, NewUpgrader);
    reply = Prefix("p") + "@■没有新的数据库版本@M2";
    escalateStarts = false;
    EXPECT_FALSE(Run());
    EXPECT_EQ(prompter.Last(), "warning:升级程序Escalate不能启动，未升级。");
    EXPECT_EQ(Staged(), std::vector<std::string>{});
    EXPECT_TRUE(Logged(AutoEscalate::LogTag));
}

} // namespace
} // namespace kvnt
