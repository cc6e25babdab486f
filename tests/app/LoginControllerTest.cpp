/*
 * Drives the login controller against a gateway that records every call and answers as scripted, a
 * real local store holding only the remembered-user table, and a prompter that records each
 * message. A login first runs the checks of its boxes in a fixed order; the first that fails
 * warns, focuses a field and touches neither gateway nor store. Online logins go to the gateway's
 * server methods. Offline logins read the key through ensureReady, getValue, getUkeyTime and
 * getNsr, in that order, and compare what the key holds with what was typed. Accepted users are
 * remembered in 用户权限表, the selectors' choices are written to and read back from the config, and
 * key-device registration runs once.
 */
#include "app/LoginController.h"

#include "TestSupport.h"
#include "app/LoginGateway.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "taxkey/KeyDeviceRegistration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace kvnt {
namespace {

using Messages = std::vector<std::string>;

// The choices of the login window's selectors.
constexpr WorkMode Online = WorkMode::Online;
constexpr WorkMode Offline = WorkMode::Offline;
constexpr LoginKind Single = LoginKind::Single;
constexpr LoginKind Sub = LoginKind::SubUser;
constexpr LoginKind Officer = LoginKind::TaxOfficer;

// Records every call; answers as told. getNsr stores the key's taxpayer data as the key would.
class FakeGateway : public LoginGateway {
public:
    // Holds the controller's own LoginContext by reference, so getNsr writes the taxpayer data
    // where the controller will read it, as a real key read would.
    explicit FakeGateway(LoginContext& login) : login_(login) {}

    OnlineLogin LoadMainForm(const std::string& userId, const std::string& fyhh,
                             const std::string& password) override
    {
        calls.push_back("LoadMainForm:" + userId + "|" + fyhh + "|" + password);
        // Thrown after the call is recorded, so the attempt still shows in calls; the controller
        // must turn it into a plain failed login.
        if (connectionFails)
            throw std::runtime_error("connection refused");
        return onlineAnswer;
    }
    OnlineLogin LoadSWRYForm(const std::string& userName, const std::string& password) override
    {
        calls.push_back("LoadSWRYForm:" + userName + "|" + password);
        return onlineAnswer;
    }
    bool ensureReady() override
    {
        calls.push_back("ensureReady");
        return keyReady;
    }
    std::string getValue(const std::string& name) override
    {
        calls.push_back("getValue:" + name);
        // Name "6" answers "1" and every other name "SG0008"; the offline test expects these in
        // KeyState and SSGLY_DM from the reads of "6" and "8".
        return name == "6" ? "1" : "SG0008";
    }
    std::string getUkeyTime(int width) override
    {
        calls.push_back("getUkeyTime:" + std::to_string(width));
        return "2026-12-11";
    }
    bool getNsr() override
    {
        calls.push_back("getNsr");
        if (!keyHoldsTaxpayer)
            return false;
        // NSRSBH is fixed, while NSRLSH and FYHH come from the fields, so a test can make the key
        // belong to another taxpayer or another sub-user.
        login_.NSRLSH = keyNsrlsh;
        login_.FYHH = keyFyhh;
        login_.NSRSBH = "420100000000001";
        return true;
    }

    Messages calls;
    OnlineLogin onlineAnswer = OnlineLogin::LoggedIn;
    bool connectionFails = false;
    bool keyReady = true;
    bool keyHoldsTaxpayer = true;
    // The defaults match the taxpayer number most tests type and the sub-user number 00000001, so
    // an unchanged offline single-user login passes.
    std::string keyNsrlsh = "000000000000123";
    std::string keyFyhh = "00000001";

private:
    LoginContext& login_;
};

class LoginControllerTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Create starts an empty store in which only 用户权限表 exists, so RememberedRows sees nothing
        // but what the controller writes.
        store.Create(home.File(LocalStore::FileName));
        store.Exec("CREATE TABLE 用户权限表 (用户名称 varchar(50), 子用户名 varchar(50), 用户类型 varchar(1))");
        login.ProgramDir = home.Dir();
    }

    // Sets both selectors through the controller rather than on login directly; WritesChoicesBack
    // shows that this also writes them to the config.
    void Choose(WorkMode mode, LoginKind kind)
    {
        controller.ChooseMode(mode);
        controller.ChooseKind(kind);
    }

    // Joins the three columns of each row with '|', so a row compares as one string such as
    // "000000000000123||0".
    std::vector<std::string> RememberedRows()
    {
        std::vector<std::string> rows;
        for (const StoreRow& row : store.Query("SELECT * FROM 用户权限表"))
            rows.push_back(row.Text("用户名称") + "|" + row.Text("子用户名") + "|" + row.Text("用户类型"));
        return rows;
    }

    test::TempHome home;
    LocalStore store;
    AppConfig config{home.Dir()};
    test::FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LoginContext login;
    test::RecordingPrompter prompter;
    // Declared after login, and members are constructed in declaration order, so the references
    // handed to the gateway, ca and controller refer to objects that already exist.
    FakeGateway gateway{login};
    CaFunctions ca{login, prompter, config, clock};
    std::string registrationFailure;
    Messages registrations;
    // Records the folder it was asked to register and returns registrationFailure; by the
    // registration tests, an empty string means success and any other text names what failed.
    LoginController controller{store, config, login, prompter, gateway, ca, log,
                               [this](const std::string& dir) {
                                   registrations.push_back(dir);
                                   return registrationFailure;
                               }};
};

// ---- the checks of the login button, in their order ----

struct CheckCase {
    const char* name;
    WorkMode mode;
    LoginKind kind;
    const char* user;
    const char* subUser;
    const char* password;
    const char* message;
    LoginField focus;
};

class LoginChecksTest : public LoginControllerTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(LoginChecksTest, StopsAtTheFirstFailingCheckWithoutTouchingGatewayOrStore)
{
    const CheckCase& c = GetParam();
    Choose(c.mode, c.kind);

    // The three braced strings are the user box, the sub-user box and the password, in that order.
    const LoginOutcome outcome = controller.Login({c.user, c.subUser, c.password});

    EXPECT_FALSE(outcome.loggedIn);
    EXPECT_EQ(outcome.focus, c.focus);
    // Exactly one warning, the one from the first failing check; no later check gets to speak.
    EXPECT_EQ(prompter.messages, Messages{std::string("warning:") + c.message});
    EXPECT_TRUE(gateway.calls.empty());
    EXPECT_TRUE(RememberedRows().empty());
}

// The cases follow the order of the checks. Spaces alone count as a blank user, and
// BlankOfficerOffline shows the blank-name check comes before the refusal of an offline officer,
// which OfflineOfficer reaches only because "张三" passes.
INSTANTIATE_TEST_SUITE_P(
    InOrder, LoginChecksTest,
    testing::Values(
        CheckCase{"BlankUser", Online, Single, "   ", "", "pw", "[纳税人流水号]不能为空，请输入信息！", LoginField::User},
        CheckCase{"BlankSubUserAccount", Online, Sub, "", "", "pw", "[纳税人流水号]不能为空，请输入信息！", LoginField::User},
        CheckCase{"BlankOfficer", Online, Officer, "", "", "pw", "[税务人员名称]不能为空，请输入信息！", LoginField::User},
        CheckCase{"BlankOfficerOffline", Offline, Officer, " ", "", "pw", "[税务人员名称]不能为空，请输入信息！", LoginField::User},
        CheckCase{"BlankSubUser", Online, Sub, "000000000000123", "  ", "pw", "[分用户]不能为空，请输入信息！", LoginField::SubUser},
        CheckCase{"EmptyPassword", Online, Single, "000000000000123", "", "", "密码不能为空！", LoginField::Password},
        CheckCase{"OfflineOfficer", Offline, Officer, "张三", "", "pw", "税管员不能进行离线操作！", LoginField::None}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// ---- online ----

TEST_F(LoginControllerTest, OnlineSingleUserSendsTrimmedIdWithMainSubUserNumber)
{
    Choose(Online, Single);
    // The taxpayer number is trimmed for the server and the main sub-user number 00000001 is
    // added, but the password is sent exactly as typed, spaces included.
    const LoginOutcome outcome = controller.Login({" 000000000000123 ", "", " pass word "});

    EXPECT_TRUE(outcome.loggedIn);
    EXPECT_EQ(gateway.calls, Messages{"LoadMainForm:000000000000123|00000001| pass word "});
    EXPECT_EQ(login.UrlUserType, "0");
    EXPECT_EQ(login.SaveUserType, "2");
    EXPECT_EQ(login.TypedUserId, "000000000000123");
    EXPECT_EQ(login.Password, " pass word ");
    // The user is remembered as the box holds it.
    EXPECT_EQ(RememberedRows(), Messages{" 000000000000123 ||0"});
}

struct AnswerCase {
    OnlineLogin answer;
    bool loggedIn;
    bool remembered;
};

class OnlineAnswerTest : public LoginControllerTest, public testing::WithParamInterface<AnswerCase> {};

// Refused leaves the user unremembered; Accepted remembers the user even though the login does not
// finish; LoggedIn does both.
TEST_P(OnlineAnswerTest, RemembersTheUserOnceTheServerAccepted)
{
    gateway.onlineAnswer = GetParam().answer;
    Choose(Online, Single);
    EXPECT_EQ(controller.Login({"000000000000123", "", "pw"}).loggedIn, GetParam().loggedIn);
    EXPECT_EQ(RememberedRows().size(), GetParam().remembered ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, OnlineAnswerTest,
                         testing::Values(AnswerCase{OnlineLogin::Refused, false, false},
                                         AnswerCase{OnlineLogin::Accepted, false, true},
                                         AnswerCase{OnlineLogin::LoggedIn, true, true}));

TEST_F(LoginControllerTest, OnlineOfficerLogsInByNameWithoutSubUser)
{
    // FYHH is preset so that the test shows an officer login clearing it.
    login.FYHH = "00000009";
    Choose(Online, Officer);
    EXPECT_TRUE(controller.Login({"张三", "", "pw"}).loggedIn);
    EXPECT_EQ(gateway.calls, Messages{"LoadSWRYForm:张三|pw"});
    EXPECT_EQ(login.UrlUserType, "4");
    EXPECT_EQ(login.FYHH, "");
    // Remembered with type "2"; the other tests show "0" for a single user and "1" for a sub-user.
    EXPECT_EQ(RememberedRows(), Messages{"张三||2"});
}

TEST_F(LoginControllerTest, ConnectionFailureGivesOnlyLoginFailed)
{
    // The gateway throws; the controller shows only the one "登录失败！" warning and remembers nobody.
    gateway.connectionFails = true;
    Choose(Online, Single);
    EXPECT_FALSE(controller.Login({"000000000000123", "", "pw"}).loggedIn);
    EXPECT_EQ(prompter.messages, Messages{"warning:登录失败！"});
    EXPECT_TRUE(RememberedRows().empty());
}

TEST_F(LoginControllerTest, OnlineSubUserWithoutCertificateStopsBeforeTheServer)
{
    Choose(Online, Sub);
    // The typed sub-user number already sits in login.FYHH, although the server is never called.
    EXPECT_FALSE(controller.Login({"000000000000123", "00000002", "pw"}).loggedIn);
    EXPECT_EQ(login.FYHH, "00000002");
    EXPECT_TRUE(gateway.calls.empty());
    // The certificate layer reports why; the login adds nothing of its own.
    ASSERT_EQ(prompter.messages.size(), 1u);
    // rfind from position 0 checks that the one message starts with "system:".
    EXPECT_EQ(prompter.messages.front().rfind("system:", 0), 0u) << prompter.messages.front();
}

// ---- offline ----

TEST_F(LoginControllerTest, OfflineSingleUserReadsTheKeyInOrderAndRemembersTheUser)
{
    Choose(Offline, Single);
    const LoginOutcome outcome = controller.Login({"000000000000123", "", "pw"});

    EXPECT_TRUE(outcome.loggedIn);
    // The key is read in this fixed order, and getUkeyTime gets the width 8.
    EXPECT_EQ(gateway.calls,
              (Messages{"ensureReady", "getValue:6", "getValue:8", "getUkeyTime:8", "getNsr"}));
    EXPECT_EQ(login.KeyState, "1");
    EXPECT_EQ(login.SSGLY_DM, "SG0008");
    EXPECT_EQ(login.ServerDate, "2026-12-11");
    // FYHH is the value getNsr wrote from the key.
    EXPECT_EQ(login.FYHH, "00000001");
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(RememberedRows(), Messages{"000000000000123||0"});
}

TEST_F(LoginControllerTest, OfflineKeyNotReadyStopsSilently)
{
    // With ensureReady false the login ends after that one call, and the controller shows no
    // message.
    gateway.keyReady = false;
    Choose(Offline, Single);
    EXPECT_FALSE(controller.Login({"000000000000123", "", "pw"}).loggedIn);
    EXPECT_EQ(gateway.calls, Messages{"ensureReady"});
    EXPECT_TRUE(prompter.messages.empty());
}

struct OfflineRefusal {
    const char* name;
    LoginKind kind;
    const char* subUser;
    bool keyHoldsTaxpayer;
    const char* keyNsrlsh;
    const char* message;
};

class OfflineRefusalTest : public LoginControllerTest, public testing::WithParamInterface<OfflineRefusal> {};

TEST_P(OfflineRefusalTest, RefusesAKeyThatDoesNotBelongToTheUser)
{
    const OfflineRefusal& c = GetParam();
    gateway.keyHoldsTaxpayer = c.keyHoldsTaxpayer;
    gateway.keyNsrlsh = c.keyNsrlsh;
    // The key's sub-user number differs from the typed "00000002", so OtherSubUser fails on it
    // even though the taxpayer number matches.
    gateway.keyFyhh = "00000003";
    Choose(Offline, c.kind);

    EXPECT_FALSE(controller.Login({"000000000000123", c.subUser, "pw"}).loggedIn);
    EXPECT_EQ(prompter.messages, Messages{std::string("warning:") + c.message});
    EXPECT_TRUE(RememberedRows().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Key, OfflineRefusalTest,
    testing::Values(
        OfflineRefusal{"NoTaxpayerOnKey", Single, "", false, "", "从ukey获取纳税人基本信息失败！"},
        OfflineRefusal{"OtherTaxpayer", Single, "", true, "000000000000999", "纳税人流水号不正确！"},
        OfflineRefusal{"OtherSubUser", Sub, "00000002", true, "000000000000123",
                       "分用户号不正确,请您确认是否插入正确的ukey！"}),
    [](const testing::TestParamInfo<OfflineRefusal>& info) { return std::string(info.param.name); });

// ---- the boxes and the remembered choices ----

struct PadCase {
    LoginKind kind;
    const char* typed;
    const char* user;     // the user box after leaving it
    const char* subUser;  // the sub-user box after leaving it
};

class PaddingTest : public LoginControllerTest, public testing::WithParamInterface<PadCase> {};

// From the cases: the user box pads to 15 characters and the sub-user box to 8, and longer input
// keeps its last characters ("1234567890123456" gives its last 15 and last 8). The user box trims
// first while the sub-user box pads the raw text, a blank box stays as typed, and officer names
// are left alone.
TEST_P(PaddingTest, LeavingTheBoxesPadsWithZeros)
{
    controller.ChooseKind(GetParam().kind);
    EXPECT_EQ(controller.LeaveUserBox(GetParam().typed), GetParam().user);
    EXPECT_EQ(controller.LeaveSubUserBox(GetParam().typed), GetParam().subUser);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, PaddingTest,
    testing::Values(PadCase{Single, "123", "000000000000123", "00000123"},
                    PadCase{Sub, "5", "000000000000005", "00000005"},
                    PadCase{Single, "1234567890123456", "234567890123456", "90123456"},
                    PadCase{Single, " 12 ", "000000000000012", "0000 12 "},  // the sub-user box pads as typed
                    PadCase{Sub, "   ", "   ", "   "},
                    PadCase{Officer, "123", "123", "123"}));

TEST_F(LoginControllerTest, RestoresRememberedChoices)
{
    // An empty or unknown stored kind falls back to Single; a stored mode of "1" means offline and
    // anything else online.
    const std::vector<std::pair<std::string, LoginKind>> kinds{
        {"1", Single}, {"2", Sub}, {"3", Officer}, {"", Single}, {"9", Single}};
    for (const auto& [stored, kind] : kinds) {
        config.Write(LoginController::KindKey, stored);
        EXPECT_TRUE(controller.RememberedKind() == kind) << stored;
    }
    const std::vector<std::pair<std::string, WorkMode>> modes{
        {"1", Offline}, {"0", Online}, {"", Online}, {"2", Online}};
    for (const auto& [stored, mode] : modes) {
        config.Write(LoginController::ModeKey, stored);
        EXPECT_TRUE(controller.RememberedMode() == mode) << stored;
    }
}

TEST_F(LoginControllerTest, WritesChoicesBack)
{
    // The config stores kinds as "1", "2" and "3", a code apart from the "0", "1" and "2" in the
    // remembered-user rows.
    const std::vector<std::pair<LoginKind, std::string>> kinds{{Sub, "2"}, {Officer, "3"}, {Single, "1"}};
    for (const auto& [kind, stored] : kinds) {
        controller.ChooseKind(kind);
        EXPECT_TRUE(login.UserKind == kind);
        EXPECT_EQ(config.Read(LoginController::KindKey), stored);
    }
    controller.ChooseMode(Offline);
    EXPECT_TRUE(login.Offline());
    EXPECT_EQ(config.Read(LoginController::ModeKey), "1");
    controller.ChooseMode(Online);
    EXPECT_EQ(config.Read(LoginController::ModeKey), "0");
    // ChooseCa takes an index; index 1 selects CaProvider::Second.
    controller.ChooseCa(1);
    EXPECT_TRUE(login.CaKind == CaProvider::Second);
}

TEST_F(LoginControllerTest, SameUserTwiceIsRememberedOnce)
{
    controller.ChooseKind(Sub);
    // Saving the same taxpayer and sub-user twice leaves one row, a different sub-user adds a row,
    // and the kind chosen at the time becomes the row's type.
    controller.SaveLoadUserToLocal("000000000000123", "00000002");
    controller.SaveLoadUserToLocal("000000000000123", "00000002");
    controller.SaveLoadUserToLocal("000000000000123", "00000003");
    controller.ChooseKind(Single);
    controller.SaveLoadUserToLocal("000000000000123", "");

    EXPECT_EQ(RememberedRows(), (Messages{"000000000000123|00000002|1", "000000000000123|00000003|1",
                                          "000000000000123||0"}));
    // LoadNsr lists each taxpayer of the kind once, and LoadUser lists a taxpayer's sub-users,
    // empty for an unknown taxpayer.
    EXPECT_EQ(controller.LoadNsr(Sub), Messages{"000000000000123"});
    EXPECT_EQ(controller.LoadUser("000000000000123"), (Messages{"00000002", "00000003"}));
    EXPECT_TRUE(controller.LoadUser("000000000000999").empty());
}

TEST_F(LoginControllerTest, StartsASessionAsSingleUserWithCa)
{
    login.UserKind = Officer;
    // Starting a session resets any kind to Single and switches the certificate on.
    controller.StartSession();
    EXPECT_TRUE(login.UserKind == Single);
    EXPECT_TRUE(login.CaEnabled);
}

// ---- the one-time key-device registration ----

TEST_F(LoginControllerTest, RegistersTheKeyDeviceOnlyOnce)
{
    controller.RegisterKeyDeviceOnce();
    // The second call registers nothing, because the first wrote RegisteredKey "1".
    controller.RegisterKeyDeviceOnce();
    EXPECT_EQ(registrations, Messages{home.Dir()});
    EXPECT_EQ(config.Read(LoginController::RegisteredKey), "1");
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(LoginControllerTest, FailedRegistrationWarnsAndIsNotRetried)
{
    // A non-empty answer names the file, and the warning is built from it; the flag is still
    // written, so the second call does not try again.
    registrationFailure = "ACTaxInt.ocx";
    controller.RegisterKeyDeviceOnce();
    controller.RegisterKeyDeviceOnce();
    EXPECT_EQ(registrations.size(), 1u);
    EXPECT_EQ(prompter.messages, Messages{"warning:注册ACTaxInt.ocx失败！请检查该文件是否存在。"});
    EXPECT_EQ(config.Read(LoginController::RegisteredKey), "1");
}

TEST(KeyDeviceRegistrationTest, PreparesTheDeviceFolderOrNamesWhatFailed)
{
    test::TempHome home;
    // An empty string means the taxkey folder is in place in the given directory.
    EXPECT_EQ(RegisterKeyDevice(home.Dir()), "");
    EXPECT_TRUE(std::filesystem::is_directory(home.File("taxkey")));

    test::TempHome blocked;
    // A plain file named taxkey stands where the folder should go, so the folder cannot be made
    // and its path, with a trailing slash, comes back.
    std::ofstream(blocked.File("taxkey")) << "a file where the folder belongs";
    EXPECT_EQ(RegisterKeyDevice(blocked.Dir()), blocked.File("taxkey/"));
}

} // namespace
} // namespace kvnt
