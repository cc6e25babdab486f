// What a client may cost the bureau: oversized and compressed bodies, an upload document with an
// endless column name, senders that are slow or never finish their headers, and more connections
// than it holds. Each is answered at once with a refusal or a closed connection, the bureau goes
// on serving the others, and its memory stays small (VmHWM of the bureau process).
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/Helpers.h"
#include "foundation/TextCodec.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <thread>

namespace kvnt::test {
namespace {

using Clocked = std::chrono::steady_clock;

constexpr const char* Single = "420100000000001";
constexpr const char* Issuer = "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA";

QueryParams Full(const std::string& command)
{
    return {{"usertype", "0"},  {"userid", Single},     {"strFYH", "00000001"}, {"password", "123456"},
            {"safeid", ""},     {"command", command},   {"sysDate", "2026-12-12"}, {"caissuer", Issuer},
            {"cataxid", "35010012345678X"}, {"cacertsn", "1A2B3C01"}};
}

std::string Path(const QueryParams& query)
{
    return "/kvnt/KVNTConsole?" + GbkQuery(query);
}

// Kilobytes the process has held at most.
long PeakKilobytes(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    }
    return -1;
}

// A connection of our own, to send what no HTTP library would.
class RawConnection {
public:
    explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("connect failed");
    }
    ~RawConnection() { ::close(fd_); }

    // False once the bureau closed its side.
    bool Send(const std::string& bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0; }
    // What arrives until the bureau closes the connection, or until `limit` has passed ("" then
    // closed() is false).
    std::string Receive(std::chrono::milliseconds limit)
    {
        std::string got;
        const auto until = Clocked::now() + limit;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clocked::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                return got;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                closed_ = true;
                return got;
            }
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }
    bool Closed() const { return closed_; }

private:
    int fd_;
    bool closed_ = false;
};

class RequestLimitsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The bureau may close a connection before all of an oversized body is sent: a failed send,
        // not the end of this process (whose bureau would then be left running).
        std::signal(SIGPIPE, SIG_IGN);
        home_ = std::make_unique<TempHome>();
        bureau_ = std::make_unique<BureauProcess>(
            home_->File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--workers", "4", "--max-connections", "8", "--max-body", "64K",
                                     "--max-upload", "1M", "--read-timeout", "2", "--idle-timeout", "1"});
    }
    static void TearDownTestSuite()
    {
        bureau_.reset();
        home_.reset();
    }

    static bool Serves()
    {
        httplib::Client http("127.0.0.1", bureau_->Port());
        const auto reply = http.Get(Path({{"usertype", "0"}, {"userid", Single}, {"strFYH", "00000001"},
                                          {"password", "123456"}, {"command", "loadinfo"}})
                                        .c_str());
        return reply && reply->status == 200 && GbkToUtf8(reply->body).rfind(Single, 0) == 0;
    }

    // POSTs the body with the headers; the status and body of the reply (status 0: the
    // connection was closed without one), and how long it took.
    struct Answer {
        int status = 0;
        std::string text;
        double seconds = 0;
    };
    static Answer Post(const std::string& path, const std::string& body, const httplib::Headers& headers = {})
    {
        const auto start = Clocked::now();
        httplib::Client http("127.0.0.1", bureau_->Port());
        http.set_read_timeout(10);
        const auto reply = http.Post(path.c_str(), headers, body, "application/octet-stream");
        Answer answer;
        answer.seconds = std::chrono::duration<double>(Clocked::now() - start).count();
        if (reply) {
            answer.status = reply->status;
            answer.text = GbkToUtf8(reply->body);
        }
        return answer;
    }

    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BureauProcess> bureau_;
};
std::unique_ptr<TempHome> RequestLimitsTest::home_;
std::unique_ptr<BureauProcess> RequestLimitsTest::bureau_;

TEST_F(RequestLimitsTest, BodiesBeyondTheirLimitAndCompressedBodiesAreRefused)
{
    const std::string bomb = home_->File("bomb.gz");
    ASSERT_EQ(RunCommand("head -c 268435456 /dev/zero | gzip -1 >'" + bomb + "'"), 0);
    struct Case {
        const char* what;
        std::string path, body;
        httplib::Headers headers;
        int status;
    } cases[] = {
        {"a body over 64 KiB", Path(Full("savefpinfo")), std::string(65 * 1024, 'x'), {}, 413},
        {"an upload over 1 MiB", Path(Full("sendoffxml")), std::string((1 << 20) + 1, 'x'), {}, 413},
        {"256 MiB of zeros compressed", Path(Full("savefpinfo")), ReadFileBytes(bomb),
         {{"Content-Encoding", "gzip"}}, 415},
    };
    const long before = PeakKilobytes(bureau_->Pid());
    for (const Case& c : cases) {
        const Answer answer = Post(c.path, c.body, c.headers);
        // Refused, or cut off while it was still sending.
        EXPECT_TRUE(answer.status == c.status || answer.status == 0) << c.what << ": " << answer.status;
        if (answer.status)
            EXPECT_EQ(answer.text.rfind("■", 0), 0u) << c.what << ": " << answer.text;
        EXPECT_LT(answer.seconds, 2.0) << c.what;
        EXPECT_TRUE(Serves()) << c.what;
    }
    EXPECT_LT(PeakKilobytes(bureau_->Pid()) - before, 50 * 1024);
}

// An upload document whose one column name takes 60 MB, zipped into a small archive: refused
// without the bureau ever holding it.
TEST_F(RequestLimitsTest, AnUploadWithAnEndlessColumnNameIsRefusedInLittleMemory)
{
    std::string document = "<?xml version=\"1.0\" encoding=\"GBK\"?><xml name=\"TAX_OFF_FP\">"
                           "<fs tableName=\"TmainTable\"><f name=\"";
    document.append(60u << 20, 'A');
    document += "\"/></fs><mainrs tableName=\"TmainTable\"><mainr c0=\"1\"/></mainrs></xml>";
    const std::string path = home_->File("long.zip");
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_TRUE(archive);
    zip_file_add(archive, "LXSCSJ.xml", zip_source_buffer(archive, document.data(), document.size(), 0), 0);
    ASSERT_EQ(zip_close(archive), 0);
    const std::string zipped = ReadFileBytes(path);
    ASSERT_LT(zipped.size(), 1u << 20);

    const long before = PeakKilobytes(bureau_->Pid());
    const Answer answer = Post(Path(Full("sendoffxml")), zipped);
    EXPECT_EQ(answer.text, "■离线发票数据文件中有过长的内容！");
    EXPECT_LT(answer.seconds, 2.0);
    EXPECT_LT(PeakKilobytes(bureau_->Pid()) - before, 50 * 1024);
    EXPECT_TRUE(Serves());
}

TEST_F(RequestLimitsTest, ASlowSenderIsCutOffWhileTheOthersAreServed)
{
    RawConnection slow(bureau_->Port());
    ASSERT_TRUE(slow.Send("GET /kvnt/KVNTConsole?NetTest=NetTest HTTP/1.1\r\nHost: bureau\r\n"));
    const auto start = Clocked::now();
    // A header byte every half second, for ever: within the read time-out the bureau hangs up.
    while (!slow.Closed() && Clocked::now() - start < std::chrono::seconds(6)) {
        slow.Send("X");
        slow.Receive(std::chrono::milliseconds(500));
        EXPECT_TRUE(Serves());
    }
    EXPECT_TRUE(slow.Closed());
    EXPECT_LT(std::chrono::duration<double>(Clocked::now() - start).count(), 3.5);
}

TEST_F(RequestLimitsTest, EndlessHeadersEndTheConnection)
{
    RawConnection flood(bureau_->Port());
    flood.Send("GET /kvnt/KVNTConsole?NetTest=NetTest HTTP/1.1\r\nHost: bureau\r\n");
    for (int i = 0; i < 2000 && flood.Send("X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n"); ++i) {
    }
    const std::string reply = flood.Receive(std::chrono::milliseconds(2000));
    EXPECT_TRUE(flood.Closed());
    EXPECT_EQ(reply.find("网络发票服务器连接正常"), std::string::npos);
    EXPECT_TRUE(Serves());
}

// Four workers and four connections waiting: a ninth is turned away at once, and once the idle
// ones time out the bureau serves again.
TEST_F(RequestLimitsTest, ConnectionsBeyondWhatTheBureauHoldsAreTurnedAway)
{
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 8; ++i)
        idle.push_back(std::make_unique<RawConnection>(bureau_->Port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    RawConnection extra(bureau_->Port());
    const std::string reply = extra.Receive(std::chrono::milliseconds(1000));
    EXPECT_EQ(reply.rfind("HTTP/1.1 503", 0), 0u) << reply;
    EXPECT_TRUE(extra.Closed());
    idle.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(Serves());
}

} // namespace
} // namespace kvnt::test
