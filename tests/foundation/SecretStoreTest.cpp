/*
 * Tests the secret stores: the file store readable only by its owner, the ProgramSecrets front
 * that prefers a system keyring and falls back to that file, and the one-time move of clear
 * passwords out of the configuration file. Each test gets a fresh TempHome and an AppConfig rooted
 * in it. A FakeKeyring takes part only while a test::KeyringInstalled made from it is alive. A
 * secret written while no keyring answers is moved into the keyring by a later read once one does.
 */
#include "foundation/AppConfig.h"
#include "foundation/FileSecretStore.h"
#include "foundation/ProgramSecrets.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace kvnt {
namespace {

using test::ModeOf;
using test::TempHome;

// Reads the whole file as raw bytes, so the last test can search it for a leftover value.
std::string ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A keyring that is there or has stopped answering.
class FakeKeyring : public MemorySecretStore {
public:
    // With answers false the fake stands for a keyring that is installed but silent: Write fails
    // and Available reports false, while the inherited Read still works.
    explicit FakeKeyring(bool answers) : answers_(answers) {}
    bool Write(const std::string& key, const std::string& value) override
    {
        // Short-circuits before storing anything, so a silent keyring keeps nothing.
        return answers_ && MemorySecretStore::Write(key, value);
    }
    std::string Place() const override { return "系统密钥环"; }
    bool Available() const override { return answers_; }

private:
    bool answers_;
};

class SecretStoreTest : public ::testing::Test {
protected:
    std::string SecretFile() const { return home.File(FileSecretStore::FileName); }

    TempHome home;
    // Declared after home, so the config is built only once the temp folder exists.
    AppConfig config{home.Dir()};
};

TEST_F(SecretStoreTest, FileKeepsAnyValueExactlyAndOnlyForItsOwner)
{
    FileSecretStore file(SecretFile());
    // Writing an empty value reports success without creating the file.
    EXPECT_TRUE(file.Write("none", ""));
    EXPECT_FALSE(std::filesystem::exists(SecretFile())) << "nothing to keep, no file";

    // Values with surrounding blanks, quotes, CR LF, characters that look like ini syntax,
    // non-ASCII text and the empty string must each read back byte for byte through a new store
    // object, that is, from disk.
    const std::string values[] = {" blank around ", "\"quoted\"", "two\r\nlines", "=;[x]", "密码😀", ""};
    for (const std::string& value : values) {
        ASSERT_TRUE(file.Write("key", value));
        EXPECT_EQ(FileSecretStore(SecretFile()).Read("key"), value);
    }
    EXPECT_EQ(ModeOf(SecretFile()), 0600u);

    // A copy that others could read is narrowed at the next write.
    ASSERT_EQ(::chmod(SecretFile().c_str(), 0644), 0);
    // The next write narrows the widened 0644 mode back to 0600.
    ASSERT_TRUE(file.Write("key", "again"));
    EXPECT_EQ(ModeOf(SecretFile()), 0600u);
    EXPECT_EQ(file.Place(), "仅本用户可读的文件“" + SecretFile() + "”");
}

// Where a secret goes, and whether the next run finds it.
TEST_F(SecretStoreTest, KeyringFirstElseTheFile)
{
    const struct {
        const char* name;
        bool installed, answers;
        bool inKeyring;
    } cases[] = {
        {"no keyring", false, false, false},
        {"keyring answers", true, true, true},
        {"keyring away", true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removing the file on each pass keeps one case's fallback copy from being found by the
        // next case.
        std::filesystem::remove(SecretFile());
        FakeKeyring keyring(c.answers);
        // optional, so the keyring is installed only in the cases that have one and is uninstalled
        // when the loop pass ends.
        std::optional<test::KeyringInstalled> installed;
        if (c.installed)
            installed.emplace(keyring);

        ProgramSecrets secrets(config);
        ASSERT_TRUE(secrets.Write("proxy-password", "s3cret"));
        // The qualified call reads what the fake really stored, whatever the fake's state.
        EXPECT_EQ(keyring.MemorySecretStore::Read("proxy-password"), c.inKeyring ? "s3cret" : "");
        EXPECT_EQ(FileSecretStore(SecretFile()).Read("proxy-password"), c.inKeyring ? "" : "s3cret");
        EXPECT_EQ(secrets.Place(), c.inKeyring ? "系统密钥环" : FileSecretStore(SecretFile()).Place());
        // A fresh ProgramSecrets finds the secret wherever it went.
        EXPECT_EQ(ProgramSecrets(config).Read("proxy-password"), "s3cret");
    }
}

TEST_F(SecretStoreTest, KeptInTheFileMovesIntoTheKeyringWhenItAnswersAgain)
{
    // Written before any keyring is installed, so the secret lands in the file.
    ASSERT_TRUE(ProgramSecrets(config).Write("proxy-password", "s3cret"));  // a run without keyring
    FakeKeyring keyring(true);
    const test::KeyringInstalled installed(keyring);
    EXPECT_EQ(ProgramSecrets(config).Read("proxy-password"), "s3cret");
    EXPECT_EQ(keyring.Read("proxy-password"), "s3cret");
    // After the move the file copy is gone, so the secret is kept in one place only.
    EXPECT_EQ(FileSecretStore(SecretFile()).Read("proxy-password"), "");
}

// Older versions kept these in clear in BaseSetInfo.ini: the first read moves them out.
TEST_F(SecretStoreTest, ClearValuesLeaveTheConfigurationOnce)
{
    // Each of the three names has an old clearKey in the configuration and a key in the secret
    // store.
    for (const SecretName& name : {ProxyPassword, CaFilePassword, CaDefaultPin}) {
        SCOPED_TRACE(name.key);
        config.Write(name.clearKey, "old-clear");
        ProgramSecrets secrets(config);
        // The first ReadSecret takes the clear value, stores it as a secret and blanks the config
        // entry. The second one must then find it in the store.
        EXPECT_EQ(ReadSecret(secrets, config, name), "old-clear");
        EXPECT_EQ(config.Read(name.clearKey), "");
        EXPECT_EQ(ProgramSecrets(config).Read(name.key), "old-clear");
        EXPECT_EQ(ReadSecret(secrets, config, name), "old-clear");
    }
    // The value must be gone from the config file's bytes, not merely hidden behind an emptied
    // entry.
    EXPECT_EQ(ReadRaw(config.FilePath()).find("old-clear"), std::string::npos);
}

TEST_F(SecretStoreTest, NewConfigurationFilesAreForTheirOwnerOnly)
{
    // Write answers "1" here, and a newly created configuration file gets mode 0600.
    ASSERT_EQ(config.Write("开票状态", "0"), "1");
    EXPECT_EQ(ModeOf(config.FilePath()), 0600u);
    // A file the user made readable for others on purpose keeps its mode.
    ASSERT_EQ(::chmod(config.FilePath().c_str(), 0640), 0);
    ASSERT_EQ(config.Write("开票状态", "1"), "1");
    // A mode the user widened survives later writes, unlike the secret file, which is narrowed
    // back.
    EXPECT_EQ(ModeOf(config.FilePath()), 0640u);
}

} // namespace
} // namespace kvnt
