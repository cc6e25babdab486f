/*
 * Checks how the server's answers are read: '@'-separated taxpayer replies go into a LoginContext
 * according to the user kind, an officer reply is kept whole, and update and picture replies are
 * split into their fields. OnlineLoginGateway then runs against a local HTTP server that records
 * each query's parameters and answers with the GBK-encoded text of answer. ScriptedKey answers for
 * the key during online key logins and writes its taxpayer data and pending flag into the same
 * context.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "app/LoginKeyPort.h"
#include "app/LoginReply.h"
#include "app/OnlineLoginGateway.h"
#include "app/PictureReply.h"
#include "foundation/AppConfig.h"
#include "foundation/LoginContext.h"
#include "foundation/TextCodec.h"
#include "maintenance/UpdateReply.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

using test::FixedClock;
using test::LocalHttpServer;
using test::RecordingPrompter;
using test::TempHome;

// Ten fields, each trimmed (" 0571-1 " becomes "0571-1"); NSRSBH keeps its lowercase, and the
// final "0" leaves KeyFlagA false.
const std::string SingleReply =
    " 000000000000123 @某某公司@x@ 0571-1 @24201@地税一分局@2026-12-12@33010-ab@SG01@0";
// Twelve fields: a sub-user reply carries two more than a single user's, and the manager code sits
// in the tenth field instead of the ninth.
const std::string SubReply = "000000000000123@某某公司@x@电话@24201@地税一分局@2026-12-12@33010AB@1@SG02@1@1";

TEST(LoginReplyTest, FieldsPerUserKind)
{
    LoginContext single;
    ASSERT_TRUE(ApplyTaxpayerReply(SingleReply, LoginKind::Single, single));
    EXPECT_EQ(single.NSRLSH, "000000000000123");
    EXPECT_EQ(single.NSR_MC, "某某公司");
    EXPECT_EQ(single.PayerPhoneFill, "0571-1");
    EXPECT_EQ(single.SWJG_DM, "24201");
    EXPECT_EQ(single.SWJG_MC, "地税一分局");
    EXPECT_EQ(single.ServerDate, "2026-12-12");
    EXPECT_EQ(single.NSRSBH, "33010-ab");
    EXPECT_EQ(single.SSGLY_DM, "SG01");
    EXPECT_FALSE(single.KeyFlagA);
    EXPECT_TRUE(single.KeyFlagB);
    EXPECT_FALSE(single.MainUserFlag);
    // Here IsKeyLogin follows KeyFlagA: false for the single user, true for the sub-user.
    EXPECT_FALSE(single.IsKeyLogin());

    LoginContext sub;
    ASSERT_TRUE(ApplyTaxpayerReply(SubReply, LoginKind::SubUser, sub));
    EXPECT_EQ(sub.NSRSBH, "33010AB");
    EXPECT_TRUE(sub.MainUserFlag);
    EXPECT_EQ(sub.SSGLY_DM, "SG02");
    EXPECT_TRUE(sub.KeyFlagA);
    EXPECT_TRUE(sub.KeyFlagB);
    EXPECT_TRUE(sub.IsKeyLogin());
}

TEST(LoginReplyTest, ShortRepliesChangeNothing)
{
    // Each reply has too few fields for its kind, or none at all; the parse returns false and
    // changes nothing, so NSRLSH keeps "before" and KeyFlagB stays false.
    const std::vector<std::pair<LoginKind, std::string>> cases = {
        {LoginKind::Single, "a@b@c@d@e@f@g@h@i"},           // nine fields, a single user needs ten
        {LoginKind::SubUser, SingleReply},                   // ten fields, a sub-user needs twelve
        {LoginKind::Single, "just a text without fields"},
        {LoginKind::Single, ""},
    };
    for (const auto& [kind, text] : cases) {
        SCOPED_TRACE(text);
        LoginContext login;
        login.NSRLSH = "before";
        EXPECT_FALSE(ApplyTaxpayerReply(text, kind, login));
        EXPECT_EQ(login.NSRLSH, "before");
        EXPECT_FALSE(login.KeyFlagB);
    }
}

TEST(LoginReplyTest, OfficerKeepsTheWholeReply)
{
    LoginContext login;
    login.TypedUserId = "zhang";
    // The officer reply is kept whole, spaces and '@' included, and NSRLSH takes the typed user id
    // instead.
    ApplyOfficerReply(" 张三@税务所 ", login);
    EXPECT_EQ(login.NSRLSH, "zhang");
    EXPECT_EQ(login.NSR_MC, " 张三@税务所 ");
}

TEST(UpdateReplyTest, ThreeFieldsOrNone)
{
    // Three '@' fields give the program prefix, the upgrader field and the bulletin mark; a field
    // beginning with "■" offers nothing, and the trailing CR LF does not reach the mark.
    std::optional<UpdateReply> both = ParseUpdateReply("http://h/p/@■无升级@M20\r\n");
    ASSERT_TRUE(both);
    EXPECT_EQ(both->programPrefix, "http://h/p/");
    EXPECT_TRUE(both->ProgramOffered());
    EXPECT_FALSE(both->UpgraderOffered());
    EXPECT_EQ(both->bulletinMark, "M20");

    std::optional<UpdateReply> none = ParseUpdateReply("■@■@");
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->ProgramOffered() || none->UpgraderOffered());
    EXPECT_EQ(none->bulletinMark, "");

    // Two fields, or an empty reply, yield no UpdateReply at all.
    EXPECT_FALSE(ParseUpdateReply("■版本错误@■"));
    EXPECT_FALSE(ParseUpdateReply(""));
}

TEST(PictureReplyTest, KnownKindsOnly)
{
    AdvertPictures pictures;
    pictures.insuranceOne = "kept";
    // Records are split at '@' into "kind,data" with both parts trimmed. Unknown kinds and records
    // without a comma are skipped, text after a second comma is dropped ("CC,DD" gives "CC"), and
    // a later record of a kind overwrites an earlier one. Slots the reply never fills keep what
    // they held.
    LoadPictureReply(" 0000011 , FFD8 @0002011,AA@nocomma@0009011@9999999,BB@0003011,CC,DD@0000011,EE", pictures);
    EXPECT_EQ(pictures.general, "EE");  // a later record of the same kind wins
    EXPECT_EQ(pictures.construction, "AA");
    EXPECT_EQ(pictures.realEstate, "");  // no comma: skipped
    EXPECT_EQ(pictures.insuranceTwo, "CC");
    EXPECT_EQ(pictures.insuranceOne, "kept");
    EXPECT_EQ(pictures.Slot("9999999"), nullptr);
}

// A key that answers as the test says, recording what was asked.
class ScriptedKey : public LoginKeyPort {
public:
    bool ready = true;
    std::string nsrlsh = "000000000000123", fyhh = "00000001";
    bool pending = true;
    // Must be set before a login uses the key; getNsr and haveOffWscKp write through it.
    LoginContext* login = nullptr;

    bool ensureReady() override { return ready; }
    std::string getValue(const std::string& name) override { return name == "6" ? "A1" : ""; }
    std::string getUkeyTime(int) override { return {}; }
    bool getNsr() override
    {
        login->NSRLSH = nsrlsh;
        login->FYHH = fyhh;
        return true;
    }
    bool haveOffWscKp() override
    {
        login->OfflinePending = pending;
        return true;
    }
};

class OnlineLoginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps the query of the last request and answers with answer encoded as GBK.
        peer.server.Get("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            lastQuery = req.params;
            res.set_content(Utf8ToGbk(answer), "text/plain");
        });
        peer.Start();
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.UserKind = LoginKind::Single;
        login.UrlUserType = "0";
        login.TypedUserId = "000000000000123";
        login.Password = "p&w";
    }

    OnlineLogin Taxpayer(LoginKeyPort* keys = nullptr)
    {
        // A new gateway for each login, so nothing carries over between calls except login, config
        // and prompter.
        OnlineLoginGateway gateway(login, config, prompter, clock, keys);
        return gateway.LoadMainForm(login.TypedUserId, "00000001", login.Password);
    }

    TempHome home;
    AppConfig config{home.Dir()};
    LocalHttpServer peer;
    std::string answer;
    httplib::Params lastQuery;
    LoginContext login;
    RecordingPrompter prompter;
    FixedClock clock;
};

TEST_F(OnlineLoginTest, SingleUserWithoutKeyLogsIn)
{
    answer = SingleReply;
    EXPECT_EQ(Taxpayer(), OnlineLogin::LoggedIn);
    EXPECT_EQ(login.NSR_MC, "某某公司");
    EXPECT_TRUE(prompter.messages.empty());
    auto value = [&](const char* name) { return lastQuery.find(name)->second; };
    EXPECT_EQ(value("command"), "loadinfo");
    // "p&w" arrives intact, so the gateway encodes '&' inside the query.
    EXPECT_EQ(value("password"), "p&w");
    EXPECT_EQ(value("strFYH"), "00000001");
    // Without a key port no safeid parameter is sent.
    EXPECT_EQ(lastQuery.count("safeid"), 0u);
}

TEST_F(OnlineLoginTest, RepliesThatStopTheLogin)
{
    struct Case {
        std::string reply;
        OnlineLogin result;
        std::string message;
    };
    // An empty reply and a reply starting with "■" refuse the login with an info message; a reply
    // with too few fields counts as accepted, but the login then fails with a warning.
    const std::vector<Case> cases = {
        {"", OnlineLogin::Refused, "info:无法获取登录信息，请确认您已经开通网络发票客户端功能。"},
        {"■用户不存在或密码错误！", OnlineLogin::Refused, "info:■用户不存在或密码错误！"},
        {"a@b@c", OnlineLogin::Accepted, "warning:登录失败！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        answer = c.reply;
        prompter.messages.clear();
        EXPECT_EQ(Taxpayer(), c.result);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{c.message});
    }
}

TEST_F(OnlineLoginTest, UnreachableServerFailsTheLogin)
{
    // With the server stopped the request fails: Refused, and a single warning.
    peer.Stop();
    EXPECT_EQ(Taxpayer(), OnlineLogin::Refused);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"warning:登录失败！"});
}

TEST_F(OnlineLoginTest, KeyLoginWithoutKeyIsNotOpened)
{
    // The final "1" asks for a key login; with no key port it is accepted but not opened.
    answer = "000000000000123@名@x@t@1@2@2026-12-12@S@SG@1";
    EXPECT_EQ(Taxpayer(), OnlineLogin::Accepted);
    EXPECT_EQ(prompter.messages, std::vector<std::string>{"info:该功能未开通"});
}

TEST_F(OnlineLoginTest, KeyLoginChecksTheKey)
{
    answer = "000000000000123@名@x@t@1@2@2026-12-12@S@SG@1";
    ScriptedKey key;
    key.login = &login;
    // KeyState takes the key's value for "6", and OfflinePending comes from haveOffWscKp.
    EXPECT_EQ(Taxpayer(&key), OnlineLogin::LoggedIn);
    EXPECT_EQ(login.KeyState, "A1");
    EXPECT_TRUE(login.OfflinePending);

    key.nsrlsh = "000000000000999";
    // A key holding another taxpayer number, or another sub-user than the 00000001 sent, leaves
    // the login at Accepted with a warning.
    EXPECT_EQ(Taxpayer(&key), OnlineLogin::Accepted);
    EXPECT_EQ(prompter.Last(), "warning:ukey纳税人流水号不正确！");

    key.nsrlsh = "000000000000123";
    key.fyhh = "00000002";
    EXPECT_EQ(Taxpayer(&key), OnlineLogin::Accepted);
    EXPECT_EQ(prompter.Last(), "warning:分用户号不正确，请更换ukey！");
}

TEST_F(OnlineLoginTest, OfficerLogin)
{
    answer = "张三";
    OnlineLoginGateway gateway(login, config, prompter, clock);
    EXPECT_EQ(gateway.LoadSWRYForm("zhang", "pw"), OnlineLogin::LoggedIn);
    EXPECT_EQ(login.NSRLSH, "zhang");
    EXPECT_EQ(login.NSR_MC, "张三");
    // An officer login sends usertype "4" and an empty strFYH.
    EXPECT_EQ(lastQuery.find("usertype")->second, "4");
    EXPECT_EQ(lastQuery.find("strFYH")->second, "");
}

} // namespace
} // namespace kvnt
