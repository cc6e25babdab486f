// The change of the network password: the window's checks, the characters it lets through,
// and the exchange with the reference bureau (a full request with the certificate data).
#include "BureauState.h"
#include "BureauProcess.h"
#include "TestSupport.h"
#include "app/TaxKeyPorts.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "maintenance/PasswordChange.h"
#include "server/CaCertificateReader.h"
#include "server/HttpClient.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace kvnt {
namespace {

// The password the fixture logs in with and that the demo-seeded bureau accepts as the old one;
// after any refused or failed change login.Password must still equal it.
constexpr const char* DemoPassword = "123456";

// Each test gets its own bureau process with a fresh state folder and its own program folder,
// while the certificates are made once per suite and shared. Members are declared in dependency
// order: log, ca and certificates take earlier members in their initializers, so reordering them
// would hand over unconstructed objects.
class PasswordChangeTest : public testing::Test {
protected:
    // The demo single user's certificates (tax number 35010012345678X, sub-account 00000001),
    // made once: valid.p12 is the registered one, other.p12 belongs to another taxpayer.
    static void SetUpTestSuite()
    {
        certs = std::make_unique<test::TempHome>();
        const std::string script = std::string(KVNT_SOURCE_DIR) + "/scripts/make-test-certs.sh";
        // The script's output is discarded; only its exit status decides whether the suite can run
        // at all.
        ASSERT_EQ(test::RunCommand(script + " " + certs->Dir() + " >/dev/null"), 0);
    }
    static void TearDownTestSuite() { certs.reset(); }

    void SetUp() override
    {
        // A fresh bureau with the demo seed per test, so a password changed by one test never
        // reaches the next.
        bureau = std::make_unique<test::BureauProcess>(state.Dir(), std::vector<std::string>{"--seed", "demo"});
        login.ProgramDir = home.Dir();
        login.ServerUrl = bureau->ConsoleUrl();
        login.UserKind = LoginKind::Single;
        login.UrlUserType = "0";
        login.NSRLSH = "420100000000001";
        login.FYHH = "00000001";
        login.NSRSBH = "35010012345678X";
        login.Password = DemoPassword;
        login.CaEnabled = true;
        InstallCertificate("valid.p12");
    }

    // SC is emptied first so exactly one certificate is present; installing other.p12 after
    // valid.p12 replaces it instead of adding a second file beside it.
    void InstallCertificate(const std::string& name)
    {
        std::filesystem::remove_all(home.File("SC"));
        std::filesystem::create_directories(home.File("SC"));
        std::filesystem::copy_file(certs->File(name), home.File("SC/" + name));
    }

    // A new PasswordChange per call over the shared login, so a successful change shows up in
    // login.Password and in the next Change(); keys stays null unless a test supplies a key port.
    PasswordChange Change(PasswordKeyPort* keys = nullptr)
    {
        return PasswordChange(login, prompter, config, clock, log, client, &certificates, keys);
    }

    static inline std::unique_ptr<test::TempHome> certs;
    test::TempHome state;
    test::TempHome home;
    std::unique_ptr<test::BureauProcess> bureau;
    LoginContext login;
    test::RecordingPrompter prompter;
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    HttpClient client{ClientRole::Shared};
    CaFunctions ca{login, prompter, config, clock};
    CaCertificateReader certificates{ca};
};

TEST_F(PasswordChangeTest, ChecksRunInOrderAndNameTheEditToFocus)
{
    struct Case {
        PasswordDraft draft;
        PasswordField focus;
        std::string message;
    };
    // Each draft is old, new, confirmation, and the cases follow the checks' order: "654321" with
    // empty new fields still yields the old-password warning, showing the old password is checked
    // before the new ones, and " " counts as empty.
    const std::vector<Case> cases{
        {{" ", "abc", "abc"}, PasswordField::Old, "warning:【原密码】不能为空"},
        {{"654321", "", ""}, PasswordField::Old, "warning:【原密码】输入不正确"},
        {{"123456", "  ", "abc"}, PasswordField::New, "warning:【新密码】不能为空"},
        {{"123456", "abc", ""}, PasswordField::Confirmation, "warning:【确认密码】不能为空"},
        {{"123456", "abc", "abd"}, PasswordField::Confirmation, "warning:【新密码】和【确认密码】不相符"},
    };
    for (const Case& c : cases) {
        // Cleared per case so each expectation sees only that case's single warning.
        prompter.messages.clear();
        EXPECT_EQ(Change().Submit(c.draft), c.focus) << c.message;
        EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
        EXPECT_EQ(login.Password, DemoPassword);
    }
}

// Letters, digits and the ASCII characters between 'Z' and 'a' ('[' to '`') pass, as do backspace
// and carriage return; '@' just before 'A', '{' just after 'z', space, tab and non-ASCII are
// refused.
TEST(PasswordChangeChars, OnlyLettersDigitsAndTheCharactersBetweenThemCanBeTyped)
{
    for (char32_t c : {U'a', U'Z', U'0', U'9', U'_', U'[', U'^', U'`', U'\b', U'\r'})
        EXPECT_TRUE(PasswordChange::AcceptsChar(c)) << static_cast<int>(c);
    for (char32_t c : {U'-', U' ', U'{', U'@', U'!', U'中', U'\t'})
        EXPECT_FALSE(PasswordChange::AcceptsChar(c)) << static_cast<int>(c);
}

TEST_F(PasswordChangeTest, ConfirmedChangeBecomesThePasswordInUse)
{
    // " 123456 " is accepted as the old password, so surrounding spaces do not count; None means
    // no field needs focus.
    EXPECT_EQ(Change().Submit({" 123456 ", "New_pw9", "New_pw9"}), PasswordField::None);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"info:■密码修改成功！"});
    EXPECT_EQ(login.Password, "New_pw9");

    // The bureau now knows only the new password: the next change is sent with it and accepted.
    prompter.messages.clear();
    // Passing the new password as the old one proves the bureau stored it.
    EXPECT_TRUE(Change().FUpdatePwd("New_pw9", "Third3"));
    EXPECT_EQ(login.Password, "Third3");
}

TEST_F(PasswordChangeTest, ReplyWithoutTheMarkIsOnlyShown)
{
    // The window never lets a hyphen through; the bureau refuses it.
    EXPECT_FALSE(Change().FUpdatePwd(DemoPassword, "with-hyphen"));
    // Exactly one message: the bureau's refusal is shown as info after the failure prefix and
    // nothing else is reported.
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_TRUE(prompter.Last().starts_with("info:密码修改失败：")) << prompter.Last();
    EXPECT_EQ(login.Password, DemoPassword);
}

TEST_F(PasswordChangeTest, CertificateOfAnotherTaxpayerSendsNothing)
{
    InstallCertificate("other.p12");
    // None although nothing changed: the fault lies in the key, not in any field of the window.
    EXPECT_EQ(Change().Submit({DemoPassword, "abc", "abc"}), PasswordField::None);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:key中的信息与您的基本信息不符，请确认key是否有效！"});
    EXPECT_EQ(login.Password, DemoPassword);
    // Nothing reached the bureau: the old password still works there.
    InstallCertificate("valid.p12");
    // The old password still succeeds, proving the rejected submit sent nothing to the bureau.
    EXPECT_TRUE(Change().FUpdatePwd(DemoPassword, "abc"));
}

TEST_F(PasswordChangeTest, ConnectionFailureShowsTheFailureLineOnly)
{
    // Destroying the bureau process stops it, so the client cannot connect; the failure line ends
    // with FixedClock's time.
    bureau.reset();
    EXPECT_FALSE(Change().FUpdatePwd(DemoPassword, "abc"));
    EXPECT_EQ(prompter.messages,
              std::vector<std::string>{"line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --2026-12-12 10:30:00"});
    EXPECT_EQ(login.Password, DemoPassword);
}

// Records every setPassword call as "old>new" and refuses it, while ensureReady always succeeds.
struct FailingKey : PasswordKeyPort {
    bool ensureReady() override { return true; }
    bool setPassword(const std::string& oldPassword, const std::string& newPassword) override
    {
        calls.push_back(oldPassword + ">" + newPassword);
        return false;
    }
    std::vector<std::string> calls;
};

TEST_F(PasswordChangeTest, KeyLoginKeepsThePasswordWhenTheKeyRefusesTheNewOne)
{
    login.KeyFlagA = login.KeyFlagB = true;
    FailingKey key;
    EXPECT_FALSE(Change(&key).FUpdatePwd(DemoPassword, "abc"));
    // The key is asked once, with old and new password; the refusal shows no message and keeps the
    // old password.
    EXPECT_EQ(key.calls, std::vector<std::string>{"123456>abc"});
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(login.Password, DemoPassword);
}

TEST_F(PasswordChangeTest, KeyLoginTakesTheNewPasswordIntoTheKeyAfterTheBureau)
{
    const std::string key = home.File("taxkey/ukey.key");
    // kvnt-bureau issue-key writes a key file for the user with the password 123456, using the
    // same state folder as the fixture's bureau.
    ASSERT_EQ(test::RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + test::BureauStateCommandArgs(state.Dir()) +
                               " issue-key --nsrlsh 420100000000001 --password 123456 --out " + key + " >/dev/null"),
              0);
    login.KeyFlagA = login.KeyFlagB = true;
    TaxKeyPorts ports(std::make_unique<VirtualTaxKey>(key, clock, &log), login, prompter, log);
    EXPECT_TRUE(Change(&ports).FUpdatePwd(DemoPassword, "Key2pw"));
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"info:■密码修改成功！"});
    EXPECT_EQ(login.Password, "Key2pw");
    EXPECT_TRUE(ports.ensureReady());  // the key now checks the new password
    // With the old password back in login, ensureReady fails, showing the key no longer accepts
    // 123456.
    login.Password = DemoPassword;
    EXPECT_FALSE(ports.ensureReady());
}

} // namespace
} // namespace kvnt
