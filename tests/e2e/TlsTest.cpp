// The bureau over https: login, issuing, the connection test and updates go through TLS with the
// bureau's certificate checked; a certificate the client cannot check is a connection failure.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "foundation/ProgramSecrets.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "maintenance/AutoEscalate.h"
#include "maintenance/DownloadProgress.h"
#include "maintenance/NetworkSettings.h"
#include "server/ProxySetup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>

namespace kvnt::test {
namespace {

// The user registered with every bureau in this suite, on sub-account 00000001 with valid.pem, and
// logged in by every client here.
constexpr const char* Single = "420100000000001";
// The exact last prompt expected after each failed download below; its trailing date matches the
// --date the suite's bureau is started with, so changing that date means changing this line as
// well.
const std::string FailureLine = "line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --2026-12-12 10:30:00";

// One bureau and one set of certificates serve the whole suite; a test that needs a bureau or
// server of its own starts it itself and keeps it to that test.
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Runs once before the first test; the bureau gets both the user's certificate
        // registration and the TLS server certificate and key, so its login URL is https, as the
        // first test checks.
        home_ = std::make_unique<TempHome>();
        // The tls subfolder of this folder supplies server.pem, server.key and tls-ca.pem for
        // everything below.
        certs_ = MakeTestCertificates(home_->File("certs"), "35010012345678X", "00000001");
        bureau_ = std::make_unique<BureauProcess>(
            home_->File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                     std::string(Single) + ":00000001:" + certs_ + "/valid.pem", "--tls-cert",
                                     certs_ + "/tls/server.pem", "--tls-key", certs_ + "/tls/server.key"});
    }
    static void TearDownTestSuite()
    {
        // Released in reverse order of creation: the bureau's state folder lies inside the home.
        bureau_.reset();
        home_.reset();
    }

    // Opens a fresh NetworkSettings over the client's own store, config and login, runs its
    // connection test, and returns the last prompt, which the tests compare with an info or an
    // error line.
    static std::string TestConnection(BureauClient& c)
    {
        ProgramSecrets secrets(c.config);
        NetworkSettings settings(c.store, c.config, c.login, c.prompter, secrets);
        settings.Open();
        settings.TestConnection();
        return c.prompter.Last();
    }

    // The hall's update check of the logged-in client, its program folder holding the key;
    // whether it handed over to Escalate.
    static bool CheckForUpdates(BureauClient& c, const UpdateKeys& keys)
    {
        // A progress sink that ignores every call; these tests check the result of the download,
        // not its progress.
        struct : DownloadProgress {
            void Begin() override {}
            void Advance(std::int64_t, std::int64_t) override {}
            void End() override {}
        } progress;
        // The public half of the signing key goes into the client's home as update-key.pem;
        // overwrite_existing covers a file already left there.
        std::filesystem::copy_file(keys.publicKey, c.home.File("update-key.pem"),
                                   std::filesystem::copy_options::overwrite_existing);
        // A second client in the Download role, handed to AutoEscalate alongside the session's own
        // c.client.
        HttpClient download(ClientRole::Download);
        const AutoEscalate::Ports services{c.store, c.config, c.login, c.prompter, c.clock,
                                              c.log,   c.client, download, progress};
        // The callback answers true to whatever string it is given.
        return AutoEscalate(services, c.home.Dir(), [](const std::string&) { return true; }).Run();
    }

    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BureauProcess> bureau_;
    static std::string certs_;
};
std::unique_ptr<TempHome> TlsTest::home_;
std::unique_ptr<BureauProcess> TlsTest::bureau_;
std::string TlsTest::certs_;

TEST_F(TlsTest, LoginIssueAndConnectionTestGoOverTls)
{
    // The last argument is the CA file the client checks the bureau's certificate against; the URL
    // check shows the login goes to https on the bureau's port.
    BureauClient c(bureau_->Port(), certs_, Single, "", certs_ + "/tls/tls-ca.pem");
    EXPECT_EQ(c.login.ServerUrl, "https://127.0.0.1:" + std::to_string(bureau_->Port()) + "/kvnt/KVNTConsole");

    const InvoiceDraft draft = c.Draft(kind::General, "100.10");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);
    const IssueOutcome out = c.Transaction().Issue(draft, limits);
    ASSERT_EQ(out.result, IssueResult::Issued) << c.prompter.Last();
    DataSet remote;
    // The bureau's own record of the issued invoice, by its machine-printed code and number, must
    // be a single row.
    ASSERT_TRUE(c.Fetch(kind::General, out.issued.JD_FP_DM, out.issued.JD_FP_HM, "1", remote));
    EXPECT_EQ(remote.RowCount(), 1u);

    EXPECT_EQ(TestConnection(c), "info:测试成功！");
}

// What the client checks the bureau's certificate against, and whether it speaks TLS at all.
TEST_F(TlsTest, ACertificateTheClientCannotCheckIsAConnectionFailure)
{
    BureauClient c(bureau_->Port(), certs_, Single, "", certs_ + "/tls/tls-ca.pem");
    // Each case breaks one thing: a CA that did not sign the server certificate, an empty CA file,
    // or the encryption flag set to 0 against a bureau that only serves TLS.
    const struct {
        const char* name;
        std::string caFile;
        int tls;
    } cases[] = {
        {"another CA file", certs_ + "/tvca/tvca.pem", 1},
        {"the system's CAs", "", 1},
        {"plain http to the https bureau", certs_ + "/tls/tls-ca.pem", 0},
    };
    for (const auto& c0 : cases) {
        SCOPED_TRACE(c0.name);
        c.config.Write(ServerCaFileKey, c0.caFile);
        // Only the currently selected server row gets the case's encryption flag.
        c.store.Exec("UPDATE 服务器列表 SET 加密标志=:A WHERE 选定标志=1", {{":A", std::int64_t{c0.tls}}});
        // Called after both changes and before the download, so the download runs on the changed
        // server row and CA file.
        c.controller.SelectServer();
        // Cleared so that messages.back() can only be a prompt from this case's download.
        c.prompter.messages.clear();
        InvoiceSession session;
        // The failed download throws runtime_error and leaves FailureLine as its last prompt; the
        // connection test on the same setup must report failure too.
        EXPECT_THROW(c.Download(session), std::runtime_error);
        EXPECT_EQ(c.prompter.messages.back(), FailureLine);
        EXPECT_EQ(TestConnection(c), "error:测试失败！");
    }
}

// A bureau of its own, over TLS, that has published a program: its offer is an https link, and the
// client fetches the program over TLS.
TEST_F(TlsTest, UpdatesOfATlsBureauComeOverTls)
{
    // A separate state folder, so publishing a program leaves the suite's bureau untouched.
    const std::string state = home_->File("update-bureau");
    BureauProcess bureau(state, {"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                 std::string(Single) + ":00000001:" + certs_ + "/valid.pem", "--tls-cert",
                                 certs_ + "/tls/server.pem", "--tls-key", certs_ + "/tls/server.key"});
    const UpdateKeys keys = MakeUpdateKeys(home_->File("update-"));
    std::ofstream(home_->File("new-program")) << "the new program";
    // Publishes into the running bureau's state with the private key whose public half
    // CheckForUpdates installs; a non-zero exit stops the test.
    ASSERT_EQ(RunCommand(KVNT_BINARY_DIR "/tools/kvnt-bureau --state '" + state + "' publish --program '" +
                         home_->File("new-program") + "' --version 9.9.9 --sign-key '" + keys.privateKey +
                         "' >/dev/null"),
              0);
    BureauClient c(bureau.Port(), certs_, Single, "", certs_ + "/tls/tls-ca.pem");
    c.prompter.messages.clear();
    EXPECT_TRUE(CheckForUpdates(c, keys));
    // newKVNT in the client's home must hold exactly the published bytes.
    EXPECT_EQ(ReadFileBytes(c.home.File("newKVNT")), "the new program");
    EXPECT_EQ(c.prompter.messages, std::vector<std::string>{"warning:发现新的软件升级包系统将自动升级，升级后请重新登录!"});
}

// Reached over TLS, a peer that offers a program in the clear is not followed there.
TEST_F(TlsTest, AnOfferInTheClearFromATlsBureauIsRefused)
{
    // A separate file prefix, so this test's key pair does not overwrite the previous test's.
    const UpdateKeys keys = MakeUpdateKeys(home_->File("clear-"));
    // A plain-http server whose /files/ handler only counts requests; the test expects it never to
    // be asked.
    LocalHttpServer clear;
    std::atomic<int> fetched{0};
    clear.server.Get(R"(/files/.*)", [&](const httplib::Request&, httplib::Response& res) {
        ++fetched;
        res.status = 404;
    });
    clear.Start();
    const std::string certificate = certs_ + "/tls/server.pem", key = certs_ + "/tls/server.key";
    // The peer uses the bureau's own TLS certificate, so the client's CA check passes and only the
    // plain-http link in the offer is left to refuse.
    LocalHttpsServer peer(certificate.c_str(), key.c_str());
    peer.server.Get("/kvnt/KVNTConsole", [&](const httplib::Request&, httplib::Response& res) {
        // The offer points at the plain server's /files/ URL and is sent GBK-encoded.
        res.set_content(Utf8ToGbk(clear.Url("/files/") + "@■没有新的数据库版本@M"), "text/html");
    });
    peer.Start();

    BureauClient c(bureau_->Port(), certs_, Single, "", certs_ + "/tls/tls-ca.pem");
    // The update check goes to the peer instead of the suite's bureau.
    c.login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
    c.prompter.messages.clear();
    // The first warning shows the offer was read; the second, together with fetched == 0 and the
    // missing newKVNT, shows the link was refused before any request was made.
    EXPECT_FALSE(CheckForUpdates(c, keys));
    EXPECT_EQ(c.prompter.messages, (std::vector<std::string>{"warning:发现新的软件升级包系统将自动升级，升级后请重新登录!",
                                                             "warning:升级包校验失败，未升级。"}));
    EXPECT_EQ(fetched, 0);
    EXPECT_FALSE(std::filesystem::exists(c.home.File("newKVNT")));
}

TEST_F(TlsTest, TheBureauRefusesTlsFilesItCannotUse)
{
    const std::string cert = certs_ + "/tls/server.pem";
    // A certificate with no key, then a certificate with the user's key valid.key in place of the
    // server's: the bureau must fail to start in both cases.
    EXPECT_THROW(BureauProcess(home_->File("b1"), {"--tls-cert", cert}), std::runtime_error);
    EXPECT_THROW(BureauProcess(home_->File("b2"), {"--tls-cert", cert, "--tls-key", certs_ + "/valid.key"}),
                 std::runtime_error);
}

} // namespace
} // namespace kvnt::test
