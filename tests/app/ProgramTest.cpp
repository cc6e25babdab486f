// The two programs as a user starts them: an empty program folder, a second start, a
// damaged database, an older schema. Every window closes by itself (KVNT_AUTOCLOSE_MS).
#include "TestSupport.h"
#include "foundation/LocalStore.h"
#include "foundation/ProgramDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The calling process's environment, which Start copies into each child except the four variables
// it sets itself.
extern char** environ;

namespace kvnt {
namespace {

using namespace std::chrono_literals;

// Built from KVNT_BINARY_DIR, so the tests run the programs of the same build.
const std::string Vemra = KVNT_BINARY_DIR "/src/Vemra";
const std::string KVNTdbm = KVNT_BINARY_DIR "/src/KVNTdbm";
// The lock file a running Vemra keeps in the runtime folder; the second-start test waits for it.
const std::string LockName = "澜州省网络发票.lock";

class ProgramTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A runtime folder of its own, so that no running copy of the program interferes.
        std::filesystem::create_directories(home.File("run"));
        // Owner-only, as XDG runtime directories are expected to be (0700).
        std::filesystem::permissions(home.File("run"), std::filesystem::perms::owner_all);
    }

    // With `errors` given, the program's stderr goes into that file.
    pid_t Start(const std::string& program, int autoCloseMs, std::vector<std::string> args = {},
                const std::string& errors = {})
    {
        // The four variables set here replace the caller's values; every other entry is passed
        // through unchanged.
        std::vector<std::string> env{"KVNT_HOME=" + home.Dir(), "XDG_RUNTIME_DIR=" + home.File("run"),
                                     "QT_QPA_PLATFORM=offscreen",
                                     "KVNT_AUTOCLOSE_MS=" + std::to_string(autoCloseMs)};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string key = entry.substr(0, entry.find('='));
            if (key != "KVNT_HOME" && key != "XDG_RUNTIME_DIR" && key != "QT_QPA_PLATFORM" &&
                key != "KVNT_AUTOCLOSE_MS")
                env.push_back(entry);
        }
        args.insert(args.begin(), program);
        std::vector<char*> argv, envp;
        // argv and envp point into args and env, which stay alive until posix_spawn has returned.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!errors.empty())
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            ADD_FAILURE() << "cannot start " << program;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // The exit code, or -1 when the program had to be killed after the timeout.
    static int Wait(pid_t pid, std::chrono::milliseconds timeout = 30s)
    {
        // Polls every 20 ms without blocking; past the deadline the child is killed with SIGKILL
        // and reaped, so no zombie remains.
        const auto until = std::chrono::steady_clock::now() + timeout;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(20ms);
        }
        // A child that ended by a signal also counts as -1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    int Run(const std::string& program, int autoCloseMs = 200) { return Wait(Start(program, autoCloseMs)); }

    // The windows and boxes a program closed by itself, as it wrote them to stderr.
    static std::vector<std::string> ClosedWindows(const std::string& errors)
    {
        // Only lines with this prefix count; any other stderr output is ignored.
        const std::string prefix = "KVNT_AUTOCLOSE_MS: ";
        std::vector<std::string> closed;
        std::ifstream in(errors);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(prefix, 0) == 0)
                closed.push_back(line.substr(prefix.size()));
        return closed;
    }

    std::string Version()
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        // front() relies on exactly one row being marked valid.
        return store.Query("SELECT 本地数据库版本 FROM 数据库版本控制 WHERE 有效标记='1'").front().Text("本地数据库版本");
    }

    test::TempHome home;
};

TEST_F(ProgramTest, VemraCreatesTheDatabaseAtTheCurrentVersion)
{
    ASSERT_EQ(Run(Vemra), 0);
    EXPECT_EQ(Version(), "3.9");
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    for (const char* table : {"用户权限表", "服务器列表", "网络发票开票记录主表", "T_XT_LSH", "行业代码表"})
        EXPECT_TRUE(store.TableExists(table)) << table;
}

TEST_F(ProgramTest, SecondVemraEndsByItselfWhileTheFirstRuns)
{
    // Closes its windows only after 8 s, so the first copy is still running while the second
    // starts and ends.
    const pid_t first = Start(Vemra, 8000);
    const auto until = std::chrono::steady_clock::now() + 10s;
    // Waits up to 10 s for the lock file, which shows that the first copy is up before the second
    // one starts.
    while (!std::filesystem::exists(home.File("run/" + LockName)) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(std::filesystem::exists(home.File("run/" + LockName)));

    const std::string errors = home.File("second.err");
    // The second copy gets 6 s to end on its own and must exit 0.
    EXPECT_EQ(Wait(Start(Vemra, 200, {}, errors), 6s), 0);
    // The second start showed the notice, and nothing else: no login window.
    EXPECT_EQ(ClosedWindows(errors), std::vector<std::string>{"澜州省网络发票：澜州省网络发票已经运行！"});
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child still runs.
    EXPECT_EQ(waitpid(first, &status, WNOHANG), 0) << "the first copy must still run";
    EXPECT_EQ(Wait(first), 0);
}

TEST_F(ProgramTest, DamagedDatabaseIsReportedAndLeftUntouched)
{
    // Both programs must exit with 1 and leave the bytes of the file exactly as they were.
    std::ofstream(home.File(LocalStore::FileName)) << "not a database";
    for (const std::string& program : {Vemra, KVNTdbm}) {
        EXPECT_EQ(Run(program), 1) << program;
        std::ifstream file(home.File(LocalStore::FileName));
        std::stringstream content;
        content << file.rdbuf();
        EXPECT_EQ(content.str(), "not a database") << program;
    }
}

TEST_F(ProgramTest, KVNTdbmBringsAnOlderDatabaseToTheCurrentVersion)
{
    ASSERT_EQ(Run(Vemra), 0);
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        // Sets the version back to 3.3 and drops 加密标志, so the upgrade has real work to do.
        store.Exec("UPDATE 数据库版本控制 SET 本地数据库版本='3.3' WHERE 有效标记='1'");
        store.Exec("ALTER TABLE 服务器列表 DROP COLUMN 加密标志");  // 3.3 had no TLS mark
    }
    EXPECT_EQ(Run(KVNTdbm), 0);
    EXPECT_EQ(Version(), "3.9");
}

TEST_F(ProgramTest, KVNTdbmCreatesNothingWhereNoDatabaseIs)
{
    // With no database present, KVNTdbm exits with 1 and creates no file.
    EXPECT_EQ(Run(KVNTdbm), 1);
    EXPECT_FALSE(std::filesystem::exists(home.File(LocalStore::FileName)));
}

TEST_F(ProgramTest, VemraPrintsItsVersion)
{
    int status = -1;
    // The program prints exactly VersionText() and a newline, and exits with 0.
    EXPECT_EQ(test::CommandOutput(Vemra + " --version", &status), VersionText() + "\n");
    EXPECT_EQ(status, 0);
}

} // namespace
} // namespace kvnt
