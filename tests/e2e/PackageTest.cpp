// The Debian package: CPack packs the programs this build tree has built (nothing is built again),
// the package is unpacked into an empty folder tree as dpkg would install it, and its programs,
// desktop entry, metadata and manual pages are checked there.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace kvnt::test {
namespace {

constexpr const char* AppId = "org.kvnt.Vemra";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class PackageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<TempHome>();
        unsetenv("KVNT_HOME");  // the installed programs find their folder by themselves
        const std::string out = home_->File("cpack");
        ASSERT_EQ(RunCommand("cd " KVNT_BINARY_DIR " && cpack -G DEB -B '" + out + "' -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip"
                             " >'" + home_->File("cpack.log") + "' 2>&1"),
                  0)
            << ReadText(home_->File("cpack.log"));
        for (const auto& entry : std::filesystem::directory_iterator(out))
            if (entry.path().extension() == ".deb")
                deb_ = entry.path().string();
        ASSERT_FALSE(deb_.empty());
        root_ = home_->File("root");
        ASSERT_EQ(RunCommand("dpkg -x '" + deb_ + "' '" + root_ + "'"), 0);
    }
    static void TearDownTestSuite() { home_.reset(); }

    // A command's exit status, its output in `output`.
    static int Run(const std::string& command, std::string& output)
    {
        const int status = RunCommand(command + " >'" + home_->File("run.txt") + "' 2>&1");
        output = ReadText(home_->File("run.txt"));
        return status;
    }

    static std::unique_ptr<TempHome> home_;
    static std::string deb_, root_;
};
std::unique_ptr<TempHome> PackageTest::home_;
std::string PackageTest::deb_, PackageTest::root_;

TEST_F(PackageTest, InstalledProgramsStartAndFindTheUpdateKeyBesideThem)
{
    std::string built, installed;
    ASSERT_EQ(Run(KVNT_BINARY_DIR "/src/Vemra --version", built), 0);
    EXPECT_EQ(Run(root_ + "/usr/bin/Vemra --version", installed), 0);
    EXPECT_EQ(installed, built);
    EXPECT_EQ(Run(root_ + "/usr/bin/kvnt --help", installed), 0);
    EXPECT_NE(installed.find("kvnt batch --user NSRLSH"), std::string::npos) << installed;
    for (const char* program : {"Vemra", "KVNTdbm", "kvnt", "kvnt-bureau", "kvnt-taxkey"})
        EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/usr/bin/" + program)) << program;  // the link resolves
    EXPECT_TRUE(std::filesystem::is_regular_file(root_ + "/usr/lib/kvnt/Escalate"));
    EXPECT_EQ(ReadText(root_ + "/usr/lib/kvnt/update-key.pem"), ReadText(KVNT_SOURCE_DIR "/data/update-key.pem"));
}

TEST_F(PackageTest, DependsOnTheFontsAndTheLibraries)
{
    std::string depends;
    ASSERT_EQ(Run("dpkg-deb -f '" + deb_ + "' Depends", depends), 0);
    for (const char* package : {"fonts-arphic-uming", "fonts-wqy-microhei", "libqt6widgets6", "libqt6printsupport6", "libsqlite3-0", "libcurl4",
                                "libpugixml1v5", "libzip4", "libqrencode4", "libssl3", "libp11-3"})
        EXPECT_NE(depends.find(package), std::string::npos) << package << " in " << depends;
}

TEST_F(PackageTest, DesktopEntryMetadataAndManualPagesAreValid)
{
    const std::string desktop = root_ + "/usr/share/applications/" + AppId + ".desktop";
    std::string said;
    EXPECT_EQ(Run("desktop-file-validate '" + desktop + "'", said), 0) << said;
    EXPECT_EQ(said, "");
    EXPECT_NE(ReadText(desktop).find("\nName=澜州省网络发票\n"), std::string::npos);
    EXPECT_EQ(Run("appstreamcli validate --no-net '" + root_ + "/usr/share/metainfo/" + AppId + ".metainfo.xml'", said), 0)
        << said;
    EXPECT_TRUE(std::filesystem::exists(root_ + "/usr/share/icons/hicolor/scalable/apps/" + AppId + ".svg"));
    for (const char* page : {"kvnt", "kvnt-bureau", "KVNTdbm"}) {
        EXPECT_EQ(Run("MANWIDTH=80 man -l '" + root_ + "/usr/share/man/man1/" + page + ".1.gz'", said), 0) << page;
        EXPECT_NE(said.find("NAME"), std::string::npos) << page;
    }
}

// Installed for the whole system the programs' folder is not the user's to write: data goes to
// ~/.local/share/kvnt, never into the folder kvnt is started from.
TEST_F(PackageTest, InstalledSystemWideEveryUserWorksInAFolderOfTheirOwn)
{
    const std::string user = home_->File("user");
    const std::string work = home_->File("work");
    std::filesystem::create_directories(user);
    std::filesystem::create_directories(work);
    std::filesystem::permissions(home_->Dir(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    // As root every folder is writable: the user is then somebody else.
    const std::string as = geteuid() == 0 ? "setpriv --reuid=nobody --regid=nogroup --clear-groups " : "";
    if (geteuid() == 0)
        ASSERT_EQ(RunCommand("chown nobody '" + user + "' '" + work + "'"), 0);
    else
        std::filesystem::permissions(root_ + "/usr/lib/kvnt", std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::remove);
    std::string said;
    EXPECT_EQ(Run("cd '" + work + "' && " + as + "env -u KVNT_HOME HOME='" + user + "' PATH='" + root_ +
                      "/usr/bin:/usr/bin:/bin' kvnt list --user 420100000000001 --day 2026-12-12",
                  said),
              1);
    EXPECT_NE(said.find("本地数据库不存在：" + user + "/.local/share/kvnt/MIRDO_data.db"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::is_empty(work));
}

} // namespace
} // namespace kvnt::test
