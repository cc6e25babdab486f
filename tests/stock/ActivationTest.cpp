/*
 * Tests the Activation flows against a local HTTP server that stands in for the bureau's console
 * endpoint, and against a key that records its steps. The server records each request's command,
 * plus its subuserID when one is given, into sent. It answers with the text stored in replies
 * under that command. Key steps and prompts both land in prompter.messages, so a single vector
 * shows how they interleave. Each test sets the login flags and replies, runs one flow built by
 * Flows, and then compares the messages, the requests and login.KeyState. The end callback appends
 * "end", which marks the flows that close the program.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "foundation/TextCodec.h"
#include "server/DataPacket.h"
#include "server/HttpClient.h"
#include "stock/Activation.h"
#include "stock/ActivationKey.h"
#include "stock/SubUserLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace kvnt::test {
namespace {

using Messages = std::vector<std::string>;

// A key that records its steps among the messages, so that the order of both shows.
class RecordingKey final : public ActivationKey {
public:
    // log_ is held by reference and must outlive the key; in the fixture it is prompter.messages,
    // declared before key.
    explicit RecordingKey(Messages& log) : log_(log) {}
    bool EnsureReady() override { return Step("key:ready"); }
    bool WriteApproval() override { return Step("key:approval"); }
    bool ClearStock() override { return Step("key:clear"); }
    // The logged row count lets a case check how many stock rows reached the key. The result comes
    // from writesStock, so a case can make the range write fail while the earlier steps still
    // succeed.
    bool WriteStock(const DataSet& stock) override
    {
        log_.push_back("key:stock " + std::to_string(stock.RowCount()));
        return writesStock;
    }
    bool SetActivated(bool on) override { return Step(on ? "key:activated 1" : "key:activated 0"); }

    // Only WriteStock reads this flag; every other step always returns true.
    bool writesStock = true;

private:
    // Records the step name and reports success; every override except WriteStock goes through
    // here.
    bool Step(const char* step)
    {
        log_.push_back(step);
        return true;
    }
    Messages& log_;
};

// Two stock rows as opensubuser and getsinglejc answer them.
std::string StockPacket()
{
    DataSet stock;
    // Both rows share FYH_DM and FPZL_DM and differ only in QSHM ("1" and "51"), which is why the
    // key cases expect "key:stock 2" and own ends with two rows.
    stock.Define({{"FYH_DM", ColumnType::Text, 8}, {"FPZL_DM", ColumnType::Text, 7}, {"QSHM", ColumnType::Float}});
    for (const char* first : {"1", "51"}) {
        const std::size_t row = stock.AppendRow();
        stock.SetText(row, "FYH_DM", "00000001");
        stock.SetText(row, "FPZL_DM", "0000011");
        stock.SetText(row, "QSHM", first);
    }
    RecordingPrompter none;
    // The prompter passed here is never inspected.
    return WriteOneTablePacket(stock, "T_FP_NSRJC", "query", none);
}

class ActivationTest : public ::testing::Test {
protected:
    ActivationTest()
    {
        peer.server.Get("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            // A request to "opensubuser" with subuserID "'00000001'" is recorded as "opensubuser
            // '00000001'". The map's operator[] inserts an empty reply for a command that has none
            // set, so an unset command gets an empty body, which is the "no answer" case.
            const std::string command = req.get_param_value("command");
            sent.push_back(command + (req.has_param("subuserID") ? " " + req.get_param_value("subuserID") : ""));
            res.set_content(replies[command], "text/html");
        });
        peer.Start();
        // The URL is read after Start, so the server is listening before any flow sends to it.
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.NSRLSH = "420100000000002";
        login.FYHH = "00000001";
        login.UrlUserType = "1";
        login.Password = "123456";
        login.MainUserFlag = true;
        // Every test starts not activated; only a successful key activation turns KeyState into
        // "1".
        login.KeyState = "0";
    }

    // Both flags together mark a key login; cases always set them to the same value.
    void KeyLogin() { login.KeyFlagA = login.KeyFlagB = true; }
    Activation Flows(ActivationKey* port)
    {
        // Builds a fresh Activation for each flow, sharing the fixture's login, prompter, clock,
        // log and link. Passing a null port models a key login that has no key port.
        return Activation({login, prompter, clock, log, link, port, [this] { prompter.messages.push_back("end"); }});
    }

    LocalHttpServer peer;
    std::map<std::string, std::string> replies;
    Messages sent;
    // Members are initialised in declaration order: home before config and log, which use its
    // directory; login and prompter before link and key, which hold them.
    TempHome home;
    AppConfig config{home.Dir()};
    FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LoginContext login;
    RecordingPrompter prompter;
    HttpClient client{ClientRole::Shared};
    SubUserLink link{{login, config, prompter, clock, log, client, nullptr, "分用户设置窗体"}};
    RecordingKey key{prompter.messages};
    DataSet own;
};

// The refusal starts with ■. Cases put it in replies converted by Utf8ToGbk and expect it back
// unchanged after "info:", so the flows show such an answer as the bureau's own text.
const std::string Refusal = "■该用户的资格核定尚未完成！";

TEST_F(ActivationTest, MainUserSwitchesOnOnlyWhenTheBureauReleasedItsStock)
{
    struct Case {
        const char* what;
        bool keyLogin;
        std::string reply;
        bool writesStock;
        Messages messages;
        std::string keyState;
    } cases[] = {
        {"no key, released", false, StockPacket(), true,
         {"info:开票功能激活成功后系统，系统将自动关闭！", "end"}, "0"},
        {"no key, refused", false, Utf8ToGbk(Refusal), true, {"info:" + Refusal}, "0"},
        {"no key, no answer", false, "", true, {"info:开票功能激活失败！"}, "0"},
        {"key, released", true, StockPacket(), true,
         {"key:ready", "key:approval", "key:clear", "key:stock 2", "key:activated 1",
          "info:开票功能激活成功后系统，系统将自动关闭！", "end"},
         "1"},
        {"key, refused: the key keeps what it holds", true, Utf8ToGbk(Refusal), true,
         {"key:ready", "key:approval", "info:" + Refusal}, "0"},
        {"key, ranges not written", true, StockPacket(), false,
         {"key:ready", "key:approval", "key:clear", "key:stock 2", "warning:ukey激活失败！"}, "0"},
    };
    // The fixture, key and login are shared by all cases, so each case resets KeyState, the stock
    // flag and both logs.
    for (const Case& c : cases) {
        login.KeyFlagA = login.KeyFlagB = c.keyLogin;
        login.KeyState = "0";
        replies["opensubuser"] = c.reply;
        key.writesStock = c.writesStock;
        prompter.messages.clear();
        sent.clear();
        Flows(&key).ActivateMainUser(own);
        EXPECT_EQ(prompter.messages, c.messages) << c.what;
        // Every case sends exactly one opensubuser request naming login.FYHH quoted, whether or
        // not a key is involved and whatever the answer.
        EXPECT_EQ(sent, Messages{"opensubuser '00000001'"}) << c.what;
        // Of all the cases, only "key, released" reaches "key:activated 1", and only there does
        // KeyState become "1".
        EXPECT_EQ(login.KeyState, c.keyState) << c.what;
    }
}

TEST_F(ActivationTest, KeyLoginWithoutKeyPortIsNotOffered)
{
    KeyLogin();
    Activation flows = Flows(nullptr);
    // With key flags set and no port, all three flows stop at the same message, Messages(3, ...),
    // before any request is made.
    flows.ActivateMainUser(own);
    flows.ApplyMainUser();
    flows.ActivateSingleUser(own);
    EXPECT_EQ(prompter.messages, Messages(3, "info:该功能未开通"));
    EXPECT_TRUE(sent.empty());
}

TEST_F(ActivationTest, SwitchingOffEndsTheProgramAndClearsTheKeysActivation)
{
    struct Case {
        const char* what;
        bool keyLogin;
        std::function<void(Activation&)> flow;
        std::string reply;
        Messages messages;
    } cases[] = {
        {"main user", false, [](Activation& a) { a.ApplyMainUser(); }, "已受理", {"info:已受理", "end"}},
        {"main user, no answer: ends all the same", false, [](Activation& a) { a.ApplyMainUser(); }, "",
         {"info:申请失败！", "end"}},
        {"main user with key", true, [](Activation& a) { a.ApplyMainUser(); }, "已受理",
         {"key:ready", "info:已受理", "key:activated 0", "end"}},
        {"main user with key, no answer", true, [](Activation& a) { a.ApplyMainUser(); }, "",
         {"key:ready", "info:申请失败！"}},
        {"single user, no answer", false, [](Activation& a) { a.ApplySingleUser(); }, "", {}},
        {"sub-user asks for a distribution", true, [](Activation& a) { a.RequestDistribution(); }, "已受理",
         {"key:ready", "confirm:您请求主用户对您进行发票分发，在这个过程中专用软件将停止您的使用权限！如果确定系统将自动退出。",
          "info:已受理", "key:activated 0", "end"}},
    };
    // sent is not cleared inside this loop, because only the declined question at the end checks
    // it.
    for (const Case& c : cases) {
        login.KeyFlagA = login.KeyFlagB = c.keyLogin;
        // ApplyMainUser and RequestDistribution read the "applyfp" reply. With a key, a failed
        // application skips both "key:activated 0" and "end", while a failure without a key still
        // ends the program.
        replies["applyfp"] = Utf8ToGbk(c.reply);
        prompter.messages.clear();
        Activation flows = Flows(&key);
        c.flow(flows);
        EXPECT_EQ(prompter.messages, c.messages) << c.what;
    }
    // Declining the question sends nothing.
    sent.clear();
    // The first confirm is answered no, so RequestDistribution stops after its question.
    prompter.confirmAnswers = {false};
    Flows(&key).RequestDistribution();
    EXPECT_TRUE(sent.empty());
}

TEST_F(ActivationTest, SubUsersAreSwitchedOnByTheMainUserAsOneList)
{
    replies["opensubuser"] = StockPacket();
    Activation flows = Flows(&key);
    // A list that includes the main user's own FYHH ("00000001") is refused with a warning and
    // nothing is sent.
    EXPECT_FALSE(flows.OpenSubUsers({"00000002", "00000001"}, own));
    EXPECT_FALSE(flows.OpenSubUsers({}, own));
    // With the confirm declined, the third call returns false without a request; later confirms
    // are answered yes.
    prompter.confirmAnswers = {false};
    EXPECT_FALSE(flows.OpenSubUsers({"00000002"}, own));
    EXPECT_TRUE(sent.empty());
    // All chosen sub-users go out in one request as quoted, comma-joined ids, and the two stock
    // rows of the reply are stored in own.
    EXPECT_TRUE(flows.OpenSubUsers({"00000002", "00000003"}, own));
    EXPECT_EQ(sent, Messages{"opensubuser '00000002','00000003'"});
    EXPECT_EQ(own.RowCount(), 2u);
    EXPECT_EQ(prompter.messages, (Messages{"warning:此处不能开通主用户的开票功能，请到【申请功能】中开通",
                                           "warning:请至少选择一个分用户。", "confirm:开通成功后，本页面将自动关闭！",
                                           "confirm:开通成功后，本页面将自动关闭！"}));
}

TEST_F(ActivationTest, SubUserKeyIsLoadedWithItsOwnStock)
{
    KeyLogin();
    struct Case {
        std::string reply;
        Messages messages;
    } cases[] = {
        {StockPacket(),
         {"key:ready", "key:approval", "key:clear", "key:stock 2", "key:activated 1", "info:ukey激活成功！"}},
        {Utf8ToGbk(Refusal), {"key:ready", "key:approval", "info:" + Refusal}},
        {"", {"key:ready", "key:approval", "info:激活失败！"}},
    };
    for (const Case& c : cases) {
        // ActivateSubUserKey reads the "getsinglejc" reply. The approval step runs before the
        // answer is known, so "key:approval" appears even when the reply is a refusal or empty.
        replies["getsinglejc"] = c.reply;
        prompter.messages.clear();
        Flows(&key).ActivateSubUserKey(own);
        EXPECT_EQ(prompter.messages, c.messages);
    }
}

TEST_F(ActivationTest, SingleUserActivationEndsTheProgramOnlyAfterTheBureausAnswer)
{
    struct Case {
        bool keyLogin;
        std::string reply;
        Messages messages;
    } cases[] = {
        {false, StockPacket(), {"info:激活成功，系统将自动关闭！", "end"}},
        {false, Utf8ToGbk(Refusal), {"info:" + Refusal}},
        {true, StockPacket(),
         {"key:ready", "key:clear", "key:stock 2", "key:activated 1", "info:激活成功，系统将自动关闭！", "end"}},
        // Without stock from the bureau the key stays as it is and the next login reads the state.
        {true, Utf8ToGbk(Refusal), {"key:ready", "info:" + Refusal, "end"}},
    };
    for (const Case& c : cases) {
        // The single-user flow with a key skips "key:approval". When refused, it still ends the
        // program but leaves the key untouched.
        login.KeyFlagA = login.KeyFlagB = c.keyLogin;
        replies["opensubuser"] = c.reply;
        prompter.messages.clear();
        Flows(&key).ActivateSingleUser(own);
        EXPECT_EQ(prompter.messages, c.messages);
    }
}

} // namespace
} // namespace kvnt::test
