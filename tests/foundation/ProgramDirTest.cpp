/*
 * Tests where the program puts its data folder and how the desktop proxy is read from the
 * environment. Each test changes variables through ScopedEnv, whose destructor puts them back, so
 * no test leaks settings into the next. TempHome gives each test a throwaway folder. The three
 * folder tests go down the order of choice: the KVNT_HOME variable, then a writable folder holding
 * the executable, then the user data folder under HOME.
 */
#include "foundation/DesktopProxy.h"
#include "foundation/ProgramDir.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

using namespace kvnt;
using kvnt::test::TempHome;

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    // Each variable touched by Set gets back the value it had before its first Set, or is unset if
    // it had none. The map's order decides the sequence, which does not matter because each name
    // appears only once.
    ~ScopedEnv()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    void Set(const std::string& name, const char* value)
    {
        // Only the first Set of a name records the old value, so setting a variable twice still
        // restores the value from before the test.
        if (!saved_.count(name)) {
            const char* old = std::getenv(name.c_str());
            // nullopt marks a variable that did not exist, as opposed to one that was set to an
            // empty string, so the destructor unsets it instead of setting it to "".
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        // A null value unsets the variable, which is how a case makes it absent.
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST(ProgramDirTest, HomeVariableComesFirstAndIsCreated)
{
    TempHome home;
    ScopedEnv env;
    const std::string wanted = home.Dir() + "data/kvnt";
    env.Set("KVNT_HOME", wanted.c_str());

    // The result gets a trailing slash although the variable had none, and the directory is
    // created on the way.
    EXPECT_EQ(ResolveProgramDir(home.File("bin/Vemra")), wanted + "/");
    EXPECT_TRUE(std::filesystem::is_directory(wanted));
}

TEST(ProgramDirTest, WritableExecutableFolderIsUsed)
{
    TempHome home;
    ScopedEnv env;
    env.Set("KVNT_HOME", nullptr);
    // The executable sits straight in the writable temp folder, so that folder comes back,
    // including the slash that Dir() already ends with.
    EXPECT_EQ(ResolveProgramDir(home.File("Vemra")), home.Dir());
}

TEST(ProgramDirTest, WithoutUsableFolderFallsBackToUserData)
{
    TempHome home;
    ScopedEnv env;
    env.Set("KVNT_HOME", nullptr);
    env.Set("HOME", home.Dir().c_str());
    // An empty executable path leaves no folder to try, so the result falls back to
    // $HOME/.local/share/kvnt/, which is created if it is missing.
    EXPECT_EQ(ResolveProgramDir(""), home.Dir() + ".local/share/kvnt/");
    EXPECT_TRUE(std::filesystem::is_directory(home.Dir() + ".local/share/kvnt"));
}

TEST(DesktopProxyTest, ReadsHostAndPortWithoutCredentials)
{
    // A null entry means the variable is unset. Only host:port is kept, with the scheme, the path
    // and everything up to the last '@' dropped. A non-empty lowercase value wins, an empty one
    // falls through to the uppercase one, and a value with no host left gives a disabled proxy.
    const struct {
        const char* lower;
        const char* upper;
        bool enabled;
        const char* server;
    } cases[] = {
        {nullptr, nullptr, false, ""},
        {"", nullptr, false, ""},
        {"http://proxy.local:3128/", nullptr, true, "proxy.local:3128"},
        {"http://user:p/ss@wd@10.0.0.2:8080", nullptr, true, "10.0.0.2:8080"},
        {"10.0.0.3:80", "http://other:1", true, "10.0.0.3:80"},
        {"", "http://upper:3128", true, "upper:3128"},
        {nullptr, "http://user@", false, ""},
    };
    for (const auto& c : cases) {
        // A fresh ScopedEnv for each case puts both variables back at the end of each loop pass.
        ScopedEnv env;
        env.Set("http_proxy", c.lower);
        env.Set("HTTP_PROXY", c.upper);
        DesktopProxy proxy = ReadDesktopProxy();
        EXPECT_EQ(proxy.enabled, c.enabled) << (c.lower ? c.lower : "-") << " " << (c.upper ? c.upper : "-");
        EXPECT_EQ(proxy.server, c.server);
    }
}

} // namespace
