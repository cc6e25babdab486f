// Escalate as Vemra leaves it behind: the verified downloads of the next release wait in
// ProgramDir, the programs of this release in their own folder. It swaps, upgrades and starts
// the new Vemra; it returns to the old programs when the new ones fail; and a kill at any of
// its steps leaves a Vemra that starts, a database at a recorded schema version, and an update
// that a later run completes.
#include "TestSupport.h"
#include "foundation/AppConfig.h"
#include "foundation/ChildProcess.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "foundation/ProgramDir.h"
#include "foundation/TextCodec.h"
#include "maintenance/PackageSignature.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <tuple>

namespace kvnt::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string Built = KVNT_BINARY_DIR "/src/";
const std::string Next = KVNT_BINARY_DIR "/next/";
const std::string LockName = "澜州省网络发票.lock";
const std::string Version = VersionText();
const std::string NextVersion = KVNT_NEXT_VERSION;
const std::string NextSchema = KVNT_NEXT_SCHEMA;
const std::string Schema = SchemaVersionText(CurrentSchemaVersion());

// This release's programs in programs/, its database in the program folder, a key pair.
class Installation {
public:
    Installation()
    {
        fs::create_directories(folder);
        fs::create_directories(home.File("run"));
        fs::permissions(home.File("run"), fs::perms::owner_all);
        keys = MakeUpdateKeys(folder);
        for (const char* program : {"Vemra", "KVNTdbm", "Escalate"})
            CopyProgram(Built + program, folder + program);
        const AppConfig config(home.Dir());
        CreateDatabase(home.Dir(), config, FixedClock(), [](const std::string&) { return std::string(); });
    }

    // As Vemra leaves a verified download: the file and its signed manifest in ProgramDir.
    void Stage(const std::string& program, const std::string& upgrader)
    {
        for (const auto& [from, staged, name, version] :
             {std::tuple{program, "newKVNT", "newKVNT", NextVersion}, std::tuple{upgrader, "newKVNTdbm", "KVNTdbm", NextSchema}}) {
            CopyProgram(from, home.File(staged));
            SignPackage(home.File(staged), name, version, keys.privateKey);
        }
    }
    void StageNextRelease() { Stage(Next + "Vemra", Next + "KVNTdbm"); }

    EnvironmentChanges Environment(const std::string& fault = "", const std::string& autoCloseMs = "300") const
    {
        return {{"KVNT_HOME", home.Dir()},        {"XDG_RUNTIME_DIR", home.File("run")},
                {"QT_QPA_PLATFORM", "offscreen"}, {"KVNT_AUTOCLOSE_MS", autoCloseMs},
                {"KVNT_FAULT", fault}};
    }

    // Runs Escalate to its end; the Vemra it started shares its output, so this returns only
    // once that Vemra has ended too.
    int Escalate(const std::string& fault = "")
    {
        return child::Run(folder + "Escalate", {home.Dir()}, Environment(fault), nullptr);
    }

    std::string InstalledVersion() const
    {
        std::string out;
        return child::Run(folder + "Vemra", {"--version"}, Environment(), &out) == 0 ? Trim(out) : "<no start>";
    }

    // A full start of the installed Vemra; its windows close by themselves.
    int StartVemra() const { return child::Run(folder + "Vemra", {}, Environment(), nullptr); }

    std::string SchemaVersion() const
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        return store.Query("SELECT 本地数据库版本 FROM 数据库版本控制 WHERE 有效标记='1'").front().Text("本地数据库版本");
    }

    bool Installed(const char* program, const std::string& expected) const
    {
        return package::ReadWholeFile(folder + program) == package::ReadWholeFile(expected);
    }

    // Files an update leaves behind in either folder.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> left;
        for (const std::string& dir : {home.Dir(), folder}) {
            for (const auto& entry : fs::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.starts_with("newKVNT") || name.ends_with(".old") || name.find(".new") != std::string::npos ||
                    name.ends_with(".part"))
                    left.push_back(name);
            }
        }
        return left;
    }

    // The update did not go in: this release's programs and schema, and nothing of it left behind.
    void ExpectUnchanged() const
    {
        EXPECT_EQ(InstalledVersion(), Version);
        EXPECT_TRUE(Installed("KVNTdbm", Built + "KVNTdbm"));
        EXPECT_EQ(SchemaVersion(), Schema);
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }

    std::string Log() const
    {
        return GbkToUtf8(package::ReadWholeFile(home.File("errorlog.ini")).value_or(""));
    }

    // A signed stand-in for a program: a shell script.
    std::string Script(const std::string& name, const std::string& body) const
    {
        const std::string path = home.File(name);
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    TempHome home;
    const std::string folder = home.File("programs/");
    UpdateKeys keys;
};


TEST(EscalateTest, WaitsForVemraThenSwapsUpgradesAndStartsTheNewOne)
{
    Installation i;
    i.StageNextRelease();
    // A running Vemra holds its lock until its windows close, seconds from now.
    const std::string lock = i.home.File("run/" + LockName);
    const pid_t running = child::Start(i.folder + "Vemra", {}, i.Environment("", "4000"));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!fs::exists(lock) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(fs::exists(lock));

    const pid_t escalate = child::Start(i.folder + "Escalate", {i.home.Dir()}, i.Environment());
    // As long as that Vemra runs, Escalate waits and has not touched a program.
    auto held = std::chrono::steady_clock::duration::zero();
    const auto start = std::chrono::steady_clock::now();
    while (!child::Ended(running)) {
        held = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(child::Ended(escalate).has_value());
        ASSERT_TRUE(i.Installed("Vemra", Built + "Vemra"));
        ASSERT_TRUE(i.Installed("KVNTdbm", Built + "KVNTdbm"));
        ASSERT_EQ(i.SchemaVersion(), Schema);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(held, 1s);

    EXPECT_EQ(child::Wait(escalate), 0);
    // The Vemra it started ends by itself.
    const auto ended = std::chrono::steady_clock::now() + 30s;
    while (fs::exists(lock) && std::chrono::steady_clock::now() < ended)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(i.InstalledVersion(), NextVersion);
    EXPECT_TRUE(i.Installed("KVNTdbm", Next + "KVNTdbm"));
    EXPECT_EQ(i.SchemaVersion(), NextSchema);
    EXPECT_EQ(i.Leftovers(), std::vector<std::string>{});
    const std::string log = i.Log();
    for (const char* step : {"替换：", "新版本：", "数据库升级：", "完成："})
        EXPECT_NE(log.find(step), std::string::npos) << step;
}

// The upgrade program comes for the first time: there is none to keep, and the new one still runs.
TEST(EscalateTest, AFirstUpgradeProgramIsRunToo)
{
    Installation i;
    fs::remove(i.folder + "KVNTdbm");
    i.StageNextRelease();
    EXPECT_EQ(i.Escalate(), 0);
    EXPECT_EQ(i.InstalledVersion(), NextVersion);
    EXPECT_TRUE(i.Installed("KVNTdbm", Next + "KVNTdbm"));
    EXPECT_EQ(i.SchemaVersion(), NextSchema);
    EXPECT_EQ(i.Leftovers(), std::vector<std::string>{});
}

TEST(EscalateTest, AlteredDownloadIsRefusedAndTheOldVemraStarts)
{
    for (const std::string fault : {"substituted", "unsigned", "named as the other program"}) {
        SCOPED_TRACE(fault);
        Installation i;
        i.StageNextRelease();
        if (fault == "substituted")
            CopyProgram(Next + "KVNTdbm", i.home.File("newKVNT"));
        else if (fault == "unsigned")
            fs::remove(i.home.File("newKVNTdbm.manifest.sig"));
        else
            SignPackage(i.home.File("newKVNT"), "KVNTdbm", NextVersion, i.keys.privateKey);
        EXPECT_EQ(i.Escalate(), 1);
        i.ExpectUnchanged();
        EXPECT_NE(i.Log().find("校验失败："), std::string::npos);
    }
}

// A program taken into the program folder waits there as ".new" until a later run when the first
// one was cut off; it is checked again before it goes in.
TEST(EscalateTest, ANewProgramAlteredWhileItWaitedIsRefused)
{
    Installation i;
    i.StageNextRelease();
    ASSERT_EQ(i.Escalate("escalate-unstaged"), 75);
    ASSERT_TRUE(fs::exists(i.folder + "Vemra.new"));
    CopyProgram(i.Script("vemra.sh", "echo 9.9.9"), i.folder + "Vemra.new");

    EXPECT_EQ(i.Escalate(), 1);
    i.ExpectUnchanged();
    EXPECT_NE(i.Log().find("校验失败："), std::string::npos);
}

TEST(EscalateTest, FailingNewProgramsBringTheOldOnesBack)
{
    const struct {
        const char* fault;
        const char* vemra;    // script body, or "" for the next release's Vemra
        const char* kvntdbm;  // the same for KVNTdbm
        const char* schema;   // recorded afterwards
    } cases[] = {
        {"new Vemra does not start", "exit 3", "", Schema.c_str()},
        {"new KVNTdbm fails", "", "exit 1", Schema.c_str()},
        {"new Vemra ends at its start", "[ \"$1\" = --version ] && echo 9.9 && exit 0\nexit 1", "", KVNT_NEXT_SCHEMA},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        Installation i;
        i.Stage(*c.vemra ? i.Script("vemra.sh", c.vemra) : Next + "Vemra",
                *c.kvntdbm ? i.Script("kvntdbm.sh", c.kvntdbm) : Next + "KVNTdbm");
        EXPECT_EQ(i.Escalate(), 1);
        EXPECT_EQ(i.InstalledVersion(), Version);
        EXPECT_TRUE(i.Installed("KVNTdbm", Built + "KVNTdbm"));
        EXPECT_EQ(i.SchemaVersion(), c.schema);
        EXPECT_EQ(i.Leftovers(), std::vector<std::string>{});
        EXPECT_NE(i.Log().find("回退："), std::string::npos);
    }
}

TEST(EscalateTest, KillAtAnyStepLeavesAStartableVemraAndTheNextUpdateCompletes)
{
    for (const char* point : {"escalate-locked", "escalate-taken-in", "escalate-unstaged", "escalate-kept-old-Vemra",
                              "escalate-swapped-Vemra", "escalate-kept-old-KVNTdbm", "escalate-swapped-KVNTdbm",
                              "escalate-checked", "escalate-upgraded", "escalate-started"}) {
        SCOPED_TRACE(point);
        Installation i;
        i.StageNextRelease();
        ASSERT_EQ(i.Escalate(point), 75);

        const std::string version = i.InstalledVersion();
        EXPECT_TRUE(version == Version || version == NextVersion) << version;
        EXPECT_EQ(i.StartVemra(), 0);
        const std::string schema = i.SchemaVersion();
        EXPECT_TRUE(schema == Schema || schema == NextSchema) << schema;

        // The next check offers the update again; this time it runs through.
        i.StageNextRelease();
        EXPECT_EQ(i.Escalate(), 0);
        EXPECT_EQ(i.InstalledVersion(), NextVersion);
        EXPECT_EQ(i.SchemaVersion(), NextSchema);
        EXPECT_EQ(i.Leftovers(), std::vector<std::string>{});
    }
}

TEST(EscalateTest, KillWhileReturningToTheOldProgramsLeavesAStartableVemra)
{
    Installation i;
    i.Stage(i.Script("vemra.sh", "exit 3"), Next + "KVNTdbm");
    ASSERT_EQ(i.Escalate("escalate-rolling-back"), 75);
    EXPECT_EQ(i.InstalledVersion(), Version);
    EXPECT_EQ(i.StartVemra(), 0);
    EXPECT_EQ(i.SchemaVersion(), Schema);
}

} // namespace
} // namespace kvnt::test
