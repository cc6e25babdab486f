/*
 * Checks how ApplyProxySetup routes an HttpClient according to the proxy settings stored in
 * AppConfig. A real tinyproxy that requires basic authentication runs on loopback, and a
 * LocalHttpServer stands in for the bureau, answering its console with "via proxy" when the
 * request carries a Via header and "direct" otherwise. Each test writes a proxy mode ("2" stored,
 * "1" desktop, "0" none), fetches once, and for refused fetches collects the lines
 * reply::ReportConnectionFailure shows. Proxy and server are started anew for every test, and the
 * proxy password is never in the config: it is handed in through a fresh MemorySecretStore on each
 * fetch.
 */
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/SecretStore.h"
#include "server/HttpClient.h"
#include "server/ProxySetup.h"
#include "server/ReplyText.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace kvnt {
namespace {

using test::FixedClock;
using test::LocalHttpServer;
using test::RecordingPrompter;
using test::TempHome;

// Binding to port 0 lets the kernel pick a loopback port; getsockname reads the chosen number
// back, and the socket is closed so tinyproxy can bind that port itself.
int FreeLoopbackPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// Polled until tinyproxy is ready and asserted again in SetUp; a refused connect returns false.
bool Accepts(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// tinyproxy in the foreground on loopback, with basic authentication.
class Tinyproxy {
public:
    explicit Tinyproxy(const std::string& folder) : port_(FreeLoopbackPort())
    {
        const std::string config = folder + "tinyproxy.conf";
        std::ofstream(config) << "Port " << port_ << "\nListen 127.0.0.1\nTimeout 30\nMaxClients 8\n"
                              << "Allow 127.0.0.1\nBasicAuth user pass\nLogLevel Critical\n"
                              << "User nobody\nGroup nogroup\n";
        const char* argv[] = {"/usr/bin/tinyproxy", "-d", "-c", config.c_str(), nullptr};
        // -d keeps tinyproxy in the foreground, so pid_ is the proxy process itself and the
        // destructor can stop it directly.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            throw std::runtime_error("tinyproxy cannot start");
        // Waits at most 100 × 50 ms = 5 s without throwing; SetUp turns a proxy that never opened
        // its port into a test failure.
        for (int i = 0; i < 100 && !Accepts(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ~Tinyproxy()
    {
        // SIGTERM followed by waitpid reaps the proxy before the next test's proxy picks a port.
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    int Port() const { return port_; }

private:
    int port_;
    pid_t pid_ = 0;
};


// Member order matters: proxy is built from home.Dir() and config from the same folder, so home
// must be declared first.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Accepts(proxy.Port())) << "tinyproxy did not start";
        // The bureau tells whether the request came through the proxy.
        bureau.server.Get("/kvnt/KVNTConsole", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.has_header("Via") ? "via proxy" : "direct", "text/plain");
        });
        bureau.Start();
        // Address, port and user are stored as settings; the password deliberately comes only from
        // the secret store passed to Fetch.
        config.Write("代理服务器地址", "127.0.0.1");
        config.Write("代理服务端口", std::to_string(proxy.Port()));
        config.Write("代理服务用户", "user");
    }

    // Each call builds a new secret store holding the given password and reapplies the whole setup
    // to the shared client, so consecutive fetches in one test use only their own password and
    // desktop proxy.
    std::string Fetch(const std::string& password, const DesktopProxy& desktop = {})
    {
        MemorySecretStore secrets;
        secrets.Write(ProxyPassword.key, password);
        ApplyProxySetup(client, config, secrets, desktop);
        return client.Get(bureau.Url("/kvnt/KVNTConsole?NetTest=NetTest"));
    }

    // The information lines a caller shows for the failure of one fetch.
    std::vector<std::string> FailureOf(const std::string& password, const DesktopProxy& desktop = {})
    {
        RecordingPrompter prompter;
        try {
            Fetch(password, desktop);
            ADD_FAILURE() << "the fetch must fail";
        } catch (const ConnectionError& error) {
            // FixedClock supplies the time 2026-12-12 10:30:00 that ends FailureLine.
            reply::ReportConnectionFailure(prompter, clock, error);
        }
        return prompter.messages;
    }

    TempHome home;
    AppConfig config{home.Dir()};
    Tinyproxy proxy{home.Dir()};
    LocalHttpServer bureau;
    HttpClient client{ClientRole::Shared};
    FixedClock clock;
};

const std::string FailureLine = "line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --2026-12-12 10:30:00";

TEST_F(ProxyTest, StoredProxyWithBasicAuthentication)
{
    config.Write("代理服务器设置", "2");
    EXPECT_EQ(Fetch("pass"), "via proxy");
    // With the wrong password the proxy refuses, and the failure is reported as the same
    // host-not-found line as a missing server.
    EXPECT_EQ(FailureOf("wrong"), std::vector<std::string>{FailureLine});
}

TEST_F(ProxyTest, DesktopProxyFailureNamesTheBrowserProxy)
{
    config.Write("代理服务器设置", "1");
    // The desktop's proxy carries no credentials, so this proxy refuses it.
    const DesktopProxy desktop{true, "127.0.0.1:" + std::to_string(proxy.Port())};
    EXPECT_EQ(FailureOf("pass", desktop),
              (std::vector<std::string>{FailureLine, "line:（系统按浏览器所设置的代理服务上网方式进行网络连接的）"}));
}

TEST_F(ProxyTest, NoProxyGoesDirectDespiteTheEnvironment)
{
    config.Write("代理服务器设置", "0");
    const std::string proxyUrl = "http://127.0.0.1:" + std::to_string(proxy.Port());
    // Unset right after the fetch and before the expectation, so a failing assertion cannot leave
    // http_proxy set for later tests.
    setenv("http_proxy", proxyUrl.c_str(), 1);
    const std::string reply = Fetch("pass");
    unsetenv("http_proxy");
    EXPECT_EQ(reply, "direct");
}

} // namespace
} // namespace kvnt
