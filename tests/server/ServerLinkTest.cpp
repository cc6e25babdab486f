/*
 * Tests the client side of talking to the server. RequestBuilder assembles query URLs from
 * RequestInputs, the login context, a clock and a CertificateReader. ApplyProxySetup turns stored
 * settings, secrets and the desktop proxy into HttpClient fields. The reply helpers classify and
 * report server answers. HttpClient exchanges requests with LocalHttpServer instances on loopback.
 * Fakes record certificate reads and prompts, so tests check both results and side effects.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LoginContext.h"
#include "foundation/SecretStore.h"
#include "foundation/TextCodec.h"
#include "server/CertificateReader.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"
#include "server/RequestBuilder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

namespace kvnt {
namespace {

using test::FixedClock;
using test::LocalHttpServer;
using test::RecordingPrompter;
using test::TempHome;

// The builder only puts this URL into strings; no test sends a request to it.
const std::string Server = "http://127.0.0.1:7001/kvnt/KVNTConsole";

// Answers from fixed texts and records the order of the reads.
class FakeCertificates : public CertificateReader {
public:
    // The defaults pass every check: the tax id matches the fixture's taxpayer number once case
    // and hyphens are ignored, and the sub-account matches fyh "00000002".
    bool opens = true;
    std::string issuer = "CN=TVCA", taxId = "TAX-12A", subAccount = "00000002", serial = "5F01";
    // Each override appends its name before answering, so tests can assert which reads happen and
    // in what order.
    std::vector<std::string> calls;

    bool CaOpen() override { calls.push_back("open"); return opens; }
    std::string CaIssuer() override { calls.push_back("issuer"); return issuer; }
    std::string CaTaxId() override { calls.push_back("taxid"); return taxId; }
    std::string CaSubAccount() override { calls.push_back("subaccount"); return subAccount; }
    std::string CaSerialNumber() override { calls.push_back("serial"); return serial; }
};

class RequestBuilderTest : public ::testing::Test {
protected:
    RequestInputs Inputs(std::string userType = "0") const
    {
        // The fields, in order, are server, user id, fyh, user type, command and password. This
        // order is read off the built URL and the empty-input cases.
        return {Server, "000000000000123", "00000001", userType, "getfpinfo", "pw"};
    }

    LoginContext login;
    RecordingPrompter prompter;
    FixedClock clock;
    FakeCertificates ca;
    // The builder is declared last, because members are initialised in declaration order and
    // login, prompter, clock and ca must exist before it takes them.
    RequestBuilder builder{login, prompter, clock, &ca};
};

TEST_F(RequestBuilderTest, ParametersTravelInTheirOrder)
{
    const std::string head = Server + "?usertype=0&userid=000000000000123&strFYH=00000001&password=pw";
    const std::string tail = "&command=getfpinfo&sysDate=2026-12-12";
    EXPECT_EQ(builder.Plain(Inputs()), head + tail);
    // The full request always names safeid, with nothing after the equals sign.
    EXPECT_EQ(builder.Full(Inputs()), head + "&safeid=" + tail);
    EXPECT_TRUE(ca.calls.empty());
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(RequestBuilderTest, ValuesAreGbkPercentEncoded)
{
    RequestInputs in = Inputs();
    in.password = "a&b=c#d 网络";
    // '&', '=', '#' and space become %26, %3D, %23 and %20. The two Chinese characters become four
    // GBK bytes, each percent-encoded.
    EXPECT_NE(builder.Plain(in).find("&password=a%26b%3Dc%23d%20%CD%F8%C2%E7&command="), std::string::npos);
    // Unreserved characters pass unchanged, and QueryParam prefixes "&name=".
    EXPECT_EQ(QueryParam("ZFYY", "-_.~Az09"), "&ZFYY=-_.~Az09");
    // A character with no GBK form makes encoding throw rather than drop the character.
    EXPECT_THROW(EncodeQueryValue("\xF0\x9F\x98\x80"), std::runtime_error);  // no GBK for it
}

TEST_F(RequestBuilderTest, ChecksStopAtTheFirstEmptyInput)
{
    struct Case {
        RequestInputs in;
        std::string full, plain;
    };
    const std::vector<Case> cases = {
        {{"", "", "", "0", "", ""}, "纳税人识别号空！", "税务人员用户名不能空！"},
        {{"", "u", "", "0", "", ""}, "系统指令空！", "系统指令空！"},
        {{"", "u", "", "0", "loadinfo", ""}, "服务器地址空，请在网络设置中选择服务器！",
         "服务器地址空，请在网络设置中选择服务器！"},
    };
    for (const Case& c : cases) {
        // Cleared per case, so each case sees exactly one message from Full and one from Plain.
        prompter.messages.clear();
        EXPECT_EQ(builder.Full(c.in), "");
        EXPECT_EQ(builder.Plain(c.in), "");
        // Both builders return empty and prompt with the "system:" prefix. The user id is checked
        // first, then the command, then the server address. Full and Plain word the empty-user
        // message differently.
        EXPECT_EQ(prompter.messages, (std::vector<std::string>{"system:" + c.full, "system:" + c.plain}));
    }
}

TEST_F(RequestBuilderTest, CertificateDataFollowsWhenCaIsOn)
{
    login.CaEnabled = true;
    login.NSRSBH = "tax12a";  // equal to the certificate's once case and hyphens are ignored
    ca.issuer = "CN=TV&CA";
    EXPECT_EQ(builder.Full(Inputs("0")),
              Server +
                  "?usertype=0&userid=000000000000123&strFYH=00000001&password=pw&safeid=&command=getfpinfo"
                  "&sysDate=2026-12-12&caissuer=CN%3DTV%26CA&cataxid=TAX-12A&cacertsn=5F01");
    // With CA on, caissuer, cataxid and cacertsn follow sysDate, percent-encoded. The sub-account
    // is not read for user type 0.
    EXPECT_EQ(ca.calls, (std::vector<std::string>{"open", "issuer", "taxid", "serial"}));

    ca.calls.clear();
    RequestInputs sub = Inputs("3");
    sub.fyh = "00000002";
    EXPECT_NE(builder.Full(sub), "");
    // For user type 3 the sub-account is also read, between taxid and serial.
    EXPECT_EQ(ca.calls, (std::vector<std::string>{"open", "issuer", "taxid", "subaccount", "serial"}));
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(RequestBuilderTest, CertificateProblemsSendNothing)
{
    const std::string mismatch = "warning:key中的信息与您的基本信息不符，请确认key是否有效！";
    struct Case {
        const char* name;
        std::function<void(FakeCertificates&, LoginContext&)> arrange;
        std::string userType;
        std::vector<std::string> messages;
    };
    const std::vector<Case> cases = {
        {"no certificate", [](auto& c, auto&) { c.opens = false; }, "0", {}},
        {"no issuer", [](auto& c, auto&) { c.issuer.clear(); }, "0", {}},
        {"no tax number", [](auto& c, auto&) { c.taxId.clear(); }, "0", {}},
        {"other taxpayer", [](auto&, auto& l) { l.NSRSBH = "TAX-13A"; }, "0", {mismatch}},
        {"no sub-account", [](auto& c, auto&) { c.subAccount.clear(); }, "1", {}},
        {"other sub-user", [](auto& c, auto&) { c.subAccount = "00000009"; }, "1", {mismatch}},
        {"no serial", [](auto& c, auto&) { c.serial.clear(); }, "0", {}},
    };
    // A fresh fake, context and prompter per case keep one case's changes from leaking into the
    // next. fyh is set so that only the arranged change can fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCertificates certificates;
        LoginContext context;
        context.CaEnabled = true;
        context.NSRSBH = "TAX-12A";
        RecordingPrompter messages;
        c.arrange(certificates, context);
        RequestInputs in = Inputs(c.userType);
        in.fyh = "00000002";
        EXPECT_EQ(RequestBuilder(context, messages, clock, &certificates).Full(in), "");
        // Missing certificate data returns empty with no prompt here. A taxpayer or sub-user
        // mismatch adds the one warning.
        EXPECT_EQ(messages.messages, c.messages);
    }
}

TEST(ProxySetupTest, DesktopProxyEntries)
{
    struct Case {
        std::string text;
        std::string host;
        long port;
    };
    const std::vector<Case> cases = {
        {"proxy.lan:3128", "proxy.lan", 3128},
        {"http=web:8080;https=secure:443", "web", 8080},
        {"ftp=files:21;https=secure:443", "", -1},  // no http entry: no proxy
        {"https=secure:443;http=web:81", "web", 81},
        {"proxy.lan", "", -1},
        {"proxy.lan:port", "", -1},
        {"", "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A bare host:port is taken. In a list only the http= entry counts, wherever it stands. No
        // port, a non-numeric port or an empty text gives no entry, which the table marks with -1.
        std::optional<ProxyAddress> entry = HttpProxyEntry(c.text);
        ASSERT_EQ(entry.has_value(), c.port >= 0);
        if (entry) {
            EXPECT_EQ(entry->host, c.host);
            EXPECT_EQ(entry->port, c.port);
        }
    }
}

// A store that already holds the proxy password.
MemorySecretStore FixedPassword(const std::string& password = "s3cret")
{
    MemorySecretStore store;
    store.Write(ProxyPassword.key, password);
    return store;
}

TEST(ProxySetupTest, SettingsTable)
{
    struct Case {
        const char* name;
        std::string setting, address, port;
        DesktopProxy desktop;
        ProxySettings expected;
        bool browserProxyInUse;
    };
    // A default ProxySettings stands for a cleared proxy: no host, no credentials, no basic auth.
    const ProxySettings none;
    // The setting "0" or a missing setting means no proxy, even with a desktop proxy present. "2"
    // uses the stored address and numeric port with the configured user, the secret password and
    // basic auth; any missing piece clears the proxy. "1" uses the desktop's http entry without
    // credentials, and browserProxyInUse follows whether the desktop proxy is on.
    const std::vector<Case> cases = {
        {"missing setting", "", "proxy", "8080", {true, "desk:1"}, none, false},
        {"no proxy", "0", "proxy", "8080", {true, "desk:1"}, none, false},
        {"stored proxy", "2", "proxy", "8080", {}, {"proxy", 8080, "alice", "s3cret", true}, false},
        {"stored proxy without address", "2", "", "8080", {}, none, false},
        {"stored proxy without port", "2", "proxy", "", {}, none, false},
        {"stored proxy with a bad port", "2", "proxy", "80a", {}, none, false},
        {"desktop proxy", "1", "", "", {true, "desk:3128"}, {"desk", 3128, "", "", false}, true},
        {"desktop proxy without http entry", "1", "", "", {true, "ftp=desk:21"}, none, true},
        {"desktop without proxy", "1", "proxy", "8080", {false, ""}, none, false},
    };
    TempHome home;
    AppConfig config(home.Dir());
    config.Write("代理服务用户", "alice");
    // The spaces around the path are trimmed, as the check on caFile below shows.
    config.Write(ServerCaFileKey, " /etc/kvnt/bureau-ca.pem ");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config.Write("代理服务器设置", c.setting);
        config.Write("代理服务器地址", c.address);
        config.Write("代理服务端口", c.port);
        // A client left over from an earlier setup is cleared first.
        HttpClient client(ClientRole::Test);
        // Stale values are set on purpose, so each case also proves that the setup overwrites
        // them.
        client.proxy = {"old", 1, "u", "p", true};
        client.browserProxyInUse = true;
        MemorySecretStore secrets = FixedPassword();
        ApplyProxySetup(client, config, secrets, c.desktop);
        EXPECT_EQ(client.proxy.host, c.expected.host);
        EXPECT_EQ(client.proxy.port, c.expected.port);
        EXPECT_EQ(client.proxy.user, c.expected.user);
        EXPECT_EQ(client.proxy.password, c.expected.password);
        EXPECT_EQ(client.proxy.basicAuth, c.expected.basicAuth);
        EXPECT_EQ(client.browserProxyInUse, c.browserProxyInUse);
        // The setup sets 30000 even though the Test role starts at 6000, as HttpClientRoleTest
        // shows.
        EXPECT_EQ(client.readTimeoutMs, 30000);
        EXPECT_EQ(client.caFile, "/etc/kvnt/bureau-ca.pem");
    }
}

// The password comes from the program's secrets: the keyring when there is one, else the
// user's own file, into which a clear value of an older version moves at its first use.
TEST(ProxySetupTest, PasswordComesFromTheProgramSecrets)
{
    TempHome home;
    AppConfig config(home.Dir());
    config.Write("代理服务器设置", "2");
    config.Write("代理服务器地址", "proxy");
    config.Write("代理服务端口", "8080");
    config.Write("代理用户密码", "in-clear");
    HttpClient client(ClientRole::Shared);
    // The two-argument overload uses the program's own secrets rather than a store passed in.
    ApplyProxySetup(client, config);
    EXPECT_EQ(client.proxy.password, "in-clear");
    // After the first use the clear value is gone from the config.
    EXPECT_EQ(config.Read("代理用户密码"), "");
    // The second call still finds the password, now in the secrets rather than the config.
    ApplyProxySetup(client, config);
    EXPECT_EQ(client.proxy.password, "in-clear");

    MemorySecretStore keyring = FixedPassword();
    {
        // The keyring is installed only for this scope, and its stored password wins over the one
        // in the file.
        const test::KeyringInstalled installed(keyring);
        ApplyProxySetup(client, config);
    }
    EXPECT_EQ(client.proxy.password, "s3cret");
}

TEST(ReplyTextTest, RefusalsAndFailureLines)
{
    // A refusal is text that starts with the mark. A leading space or an empty text is not one.
    EXPECT_TRUE(reply::IsRefusal("■密码错误"));
    EXPECT_FALSE(reply::IsRefusal(" ■"));
    EXPECT_FALSE(reply::IsRefusal(""));
    // Decode turns the GBK reply bytes back into UTF-8.
    EXPECT_EQ(reply::Decode(Utf8ToGbk("■密码错误")), "■密码错误");

    FixedClock clock;
    RecordingPrompter prompter;
    reply::ReportConnectionFailure(prompter, clock, ConnectionError("refused", true));
    // Both calls write the same stamped "line:" message. Only the error flagged as using the
    // browser proxy adds the second line about the browser's proxy.
    reply::ReportConnectionFailure(prompter, clock, ConnectionError("refused", false));
    const std::string line = "line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --2026-12-12 10:30:00";
    EXPECT_EQ(prompter.messages,
              (std::vector<std::string>{line, "line:（系统按浏览器所设置的代理服务上网方式进行网络连接的）", line}));
}

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The GET echo returns User-Agent, the decoded v parameter and Accept, joined by '|', so
        // tests see what the client sends.
        peer.server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("User-Agent") + "|" + req.get_param_value("v") + "|" +
                                req.get_header_value("Accept"),
                            "text/plain");
        });
        peer.server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("got:" + req.body, "text/plain");
        });
        peer.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        peer.server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            // Returning the result of each write keeps the stream of 64 KiB blocks going until the
            // client stops reading.
            res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
                const std::string block(64 * 1024, 'x');
                return sink.write(block.data(), block.size());
            });
        });
        peer.Start();
    }

    LocalHttpServer peer;
    TempHome home;
};

TEST_F(HttpClientTest, ExchangesOfEveryKind)
{
    HttpClient client(ClientRole::Shared);
    EXPECT_EQ(client.Get(peer.Url("/echo?v=a%26b")), "Mozilla/3.0 (compatible; Indy Library)|a&b|*/*");
    EXPECT_EQ(client.PostText(peer.Url("/echo"), "<xml/>"), "got:<xml/>");
    EXPECT_EQ(client.PostText(peer.Url("/echo"), ""), "got:");
    {
        // The file holds a NUL byte. The length argument keeps it in the string, and the echo at 8
        // bytes shows the body is sent unchanged.
        std::ofstream(home.File("LXSCSJ.zip"), std::ios::binary) << std::string("PK\0\x01", 4);
    }
    EXPECT_EQ(client.PostFile(peer.Url("/echo"), home.File("LXSCSJ.zip")), std::string("got:PK\0\x01", 8));
    // A missing file raises the same ConnectionError as a network failure.
    EXPECT_THROW(client.PostFile(peer.Url("/echo"), home.File("none.zip")), ConnectionError);

    HttpClient download(ClientRole::Download);
    // The Download role sends a different Accept header from the Shared client.
    EXPECT_EQ(download.Get(peer.Url("/echo")), "Mozilla/3.0 (compatible; Indy Library)||text/html, */*");
}

// A redirect would carry an invoice or the password to another host: it is an error, and the
// other host hears nothing.
TEST_F(HttpClientTest, RedirectsAreNeverFollowed)
{
    std::atomic<int> reached{0};
    LocalHttpServer elsewhere;
    elsewhere.server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("issued", "text/plain");
    });
    elsewhere.server.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++reached;
        res.set_content("issued", "text/plain");
    });
    elsewhere.Start();
    // Each status gets its own redirecting server. Both POST and GET must throw, and the shared
    // counter shows that no request reached the target.
    for (const int status : {301, 302, 303, 307, 308}) {
        SCOPED_TRACE(status);
        LocalHttpServer bureau;
        const auto redirect = [&](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(elsewhere.Url("/kvnt/KVNTConsole"), status);
        };
        bureau.server.Post(".*", redirect);
        bureau.server.Get(".*", redirect);
        bureau.Start();
        HttpClient client(ClientRole::Shared);
        EXPECT_THROW(client.PostText(bureau.Url("/kvnt/KVNTConsole?command=savefpinfo"), "<xml/>"), ConnectionError);
        EXPECT_THROW(client.Get(bureau.Url("/kvnt/KVNTConsole?command=loadinfo")), ConnectionError);
    }
    EXPECT_EQ(reached, 0);
}

TEST_F(HttpClientTest, FailuresRaiseWithoutTheUrl)
{
    HttpClient client(ClientRole::Shared);
    try {
        // A 404 raises, and the error text must not contain the query's password.
        client.Get(peer.Url("/missing?password=s3cret"));
        FAIL() << "an error status must raise";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
    const std::string closed = peer.Url("/echo?password=s3cret");
    // After Stop the port is closed, so the second Get fails at connect time; its message too must
    // omit the password.
    peer.Stop();
    try {
        client.Get(closed);
        FAIL() << "a closed port must raise";
    } catch (const ConnectionError& e) {
        EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
        EXPECT_FALSE(e.BrowserProxyInUse());
    }
}

// A program download takes no more than it expects: a longer reply, announced or sent without
// end, is cut off at the bound.
TEST_F(HttpClientTest, GetAtMostCutsOffALongerReply)
{
    HttpClient client(ClientRole::Download);
    std::int64_t lastReceived = 0;
    client.onProgress = [&](std::int64_t, std::int64_t received) { lastReceived = received; };
    const std::string echo = "Mozilla/3.0 (compatible; Indy Library)|1|text/html, */*";
    // A reply of exactly the bound passes, and the last progress report equals its size. One byte
    // less as the bound raises ReplyTooLarge.
    EXPECT_EQ(client.GetAtMost(peer.Url("/echo?v=1"), echo.size()), echo);
    EXPECT_EQ(lastReceived, static_cast<std::int64_t>(echo.size()));
    EXPECT_THROW(client.GetAtMost(peer.Url("/echo?v=1"), echo.size() - 1), ReplyTooLarge);

    constexpr std::int64_t Bound = 1 << 20;
    EXPECT_THROW(client.GetAtMost(peer.Url("/endless"), Bound), ReplyTooLarge);
    // Bound is 1 MiB, so receiving under 4 MiB shows the endless stream was cut off near the
    // bound.
    EXPECT_LT(lastReceived, 4 * Bound);
    // An error status still raises ConnectionError, not ReplyTooLarge.
    EXPECT_THROW(client.GetAtMost(peer.Url("/missing"), Bound), ConnectionError);
}

TEST(HttpClientRoleTest, ReadTimeOutPerClient)
{
    EXPECT_EQ(HttpClient(ClientRole::Test).readTimeoutMs, 6000);
    EXPECT_EQ(HttpClient(ClientRole::Login).readTimeoutMs, 30000);
    // SharedHttpClient returns the same object on every call.
    EXPECT_EQ(&SharedHttpClient(), &SharedHttpClient());
}

} // namespace
} // namespace kvnt
