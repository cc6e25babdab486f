// kvnt-bureau under 16 clients issuing at once. Every invoice is one savefpinfo request, signed
// with the CA certificate, which the bureau checks (the password's PBKDF2, the certificate, the
// signature, stock and limit) before it keeps the invoice; each client keeps its connection.
// Prints invoices per second and the p50/p99 latency for:
//   SQLite                   one process on bureau.db
//   PostgreSQL               one process
//   PostgreSQL, 2 processes  behind HAProxy
// each with the 16 clients issuing for one taxpayer, and for 16 taxpayers (one each); and
//   bare handler             cpp-httplib reading the same requests and committing one row each
//                            to the same PostgreSQL: the limit of this stack
// and the cost of one PBKDF2 check. PostgreSQL runs in a private cluster that flushes to disk,
// like SQLite's bureau.db. Targets: PostgreSQL with one process at least 0.5 of the bare handler,
// p99 under 100 ms.
//
//   bench_bureau [--bureau PROGRAM]
// --bureau runs only SQLite with one taxpayer, against another kvnt-bureau (an older build to
// compare; its bench seed has only that taxpayer).
#include "BureauClient.h"
#include "BureauProcess.h"
#include "BureauState.h"
#include "LoadBalancer.h"
#include "TestSupport.h"

#include "BureauServer.h"
#include "DemoSeed.h"
#include "PostgresConnection.h"
#include "foundation/PasswordHash.h"
#include "values/InvoiceKind.h"

#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace kvnt;

namespace {

constexpr int Clients = 16;
constexpr int PerClient = 40;
constexpr const char* User = "420100000000001";
constexpr const char* Paper = "242012600011";
using Seed = bureau::DemoSeed;

using Clocked = std::chrono::steady_clock;

struct Figures {
    double perSecond = 0, p50 = 0, p99 = 0;  // latency in ms
    int refused = 0;
};

size_t Collect(char* data, size_t size, size_t count, void* out)
{
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The requests' queries and signed packets; each is sent to any base URL.
struct Load {
    std::vector<std::string> queries, packets;
};

// Request i is sent by client i % Clients: with one taxpayer per client, each issues for its own.
Load Prepare(int port, const std::string& certificates, const std::vector<std::string>& taxpayers)
{
    std::vector<std::unique_ptr<test::BureauClient>> clients;
    KindLimitState limits;
    for (const std::string& taxpayer : taxpayers)
        clients.push_back(std::make_unique<test::BureauClient>(port, certificates, taxpayer, ""));
    clients.front()->session.LoadKindLimits(limits, kind::General);
    Load load;
    for (int i = 0; i < Clients * PerClient; ++i) {
        const std::size_t t = static_cast<std::size_t>(i) % taxpayers.size();
        // The seed's numbers of the taxpayer, from BenchStockFirst on (taxpayer k: k * 100000 above).
        const long long k = taxpayers[t] == User ? 0 : std::stoll(taxpayers[t]) - std::stoll(Seed::BenchTaxpayer(0));
        const long long first = k * 100000;
        char number[16];
        std::snprintf(number, sizeof number, "%08lld",
                      first + Seed::BenchStockFirst + i / static_cast<int>(taxpayers.size()));
        InvoiceDraft draft = clients[t]->Draft(kind::General, "1.00");
        draft.YS_FP_DM = Paper;
        draft.YS_FP_HM = number;
        const test::SignedRequest request = clients[t]->SavefpinfoRequest(draft, limits);
        load.queries.push_back(request.url.substr(request.url.find('?')));
        load.packets.push_back(request.packet);
    }
    return load;
}

// Each client's connection, and the server's connections to its database, are opened by one
// login before the clock starts: a server that has run a while has them.
Figures Run(const std::string& consoleUrl, const Load& load, bool bare)
{
    std::vector<double> latencies(load.queries.size());
    std::atomic<int> refused{0}, ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < Clients; ++c) {
        threads.emplace_back([&, c] {
            CURL* curl = curl_easy_init();
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
            std::string login;
            const std::string loginUrl = consoleUrl + "?usertype=0&userid=" + User +
                                         "&strFYH=00000001&password=123456&command=loadinfo";
            curl_easy_setopt(curl, CURLOPT_URL, loginUrl.c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &login);
            curl_easy_perform(curl);
            ++ready;
            while (!go)
                std::this_thread::yield();
            for (std::size_t i = static_cast<std::size_t>(c); i < load.queries.size(); i += Clients) {
                const std::string url = consoleUrl + load.queries[i];
                std::string reply;
                curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDS, load.packets[i].data());
                curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(load.packets[i].size()));
                curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
                const auto sent = Clocked::now();
                const bool answered = curl_easy_perform(curl) == CURLE_OK;
                latencies[i] = std::chrono::duration<double, std::milli>(Clocked::now() - sent).count();
                if (!answered || (!bare && reply.rfind("<?xml", 0) != 0))
                    ++refused;
            }
            curl_easy_cleanup(curl);
        });
    }
    while (ready < Clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto start = Clocked::now();
    go = true;
    for (std::thread& t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(Clocked::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    Figures f;
    f.perSecond = static_cast<double>(latencies.size()) / seconds;
    f.p50 = latencies[latencies.size() / 2];
    f.p99 = latencies[(latencies.size() * 99 + 99) / 100 - 1];
    f.refused = refused;
    return f;
}

void Print(const char* what, const Figures& f)
{
    std::printf("%-40s %5.0f invoices/s   p50 %6.1f ms   p99 %6.1f ms%s\n", what, f.perSecond, f.p50, f.p99,
                f.refused ? ("   " + std::to_string(f.refused) + " NOT ISSUED").c_str() : "");
}

// The limit of the stack: the request read, one row committed, a short answer.
Figures Bare(const std::string& url, const Load& load)
{
    bureau::PostgresConnection(url).ExecScript("CREATE TABLE IF NOT EXISTS bare (target TEXT, body BYTEA)");
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(bureau::BureauServer::DefaultWorkers); };
    server.set_keep_alive_max_count(bureau::BureauServer::KeepAliveRequests);
    server.set_tcp_nodelay(true);  // as the bureau
    const auto handler = [&](const httplib::Request& req, httplib::Response& res) {
        thread_local std::unique_ptr<bureau::PostgresConnection> connection;
        if (!connection)
            connection = std::make_unique<bureau::PostgresConnection>(url);
        if (req.method == "POST")
            connection->Exec("INSERT INTO bare VALUES (:t, :b)", {{":t", req.target}, {":b", bureau::SqlBytes{req.body}}});
        res.set_content("ok", "text/plain");
    };
    server.Get("/kvnt/KVNTConsole", handler);
    server.Post("/kvnt/KVNTConsole", handler);
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    const Figures f = Run("http://127.0.0.1:" + std::to_string(port) + "/kvnt/KVNTConsole", load, true);
    server.stop();
    serving.join();
    return f;
}

double Pbkdf2Milliseconds()
{
    const std::string stored = PasswordHash::Make("123456");
    const auto start = Clocked::now();
    for (int i = 0; i < 20; ++i)
        PasswordHash::Matches("123456", stored);
    return std::chrono::duration<double, std::milli>(Clocked::now() - start).count() / 20;
}

// The bureau's state in the PostgreSQL cluster (BureauState.h) or in an SQLite file.
void UsePostgres(const std::string& cluster)
{
    if (cluster.empty())
        unsetenv("KVNT_TEST_POSTGRES");
    else
        setenv("KVNT_TEST_POSTGRES", cluster.c_str(), 1);
}

} // namespace

// The same state takes both loads: their numbers differ.
void Measure(const std::string& what, const std::string& consoleUrl, const Load& one, const Load& many)
{
    Print((what + ", 1 taxpayer").c_str(), Run(consoleUrl, one, false));
    Print((what + ", 16 taxpayers").c_str(), Run(consoleUrl, many, false));
}

int main(int argc, char** argv)
{
    const std::string program = argc == 3 && std::string(argv[1]) == "--bureau" ? argv[2] : "";
    if (argc != 1 && program.empty()) {
        std::fprintf(stderr, "usage: bench_bureau [--bureau PROGRAM]\n");
        return 2;
    }
    curl_global_init(CURL_GLOBAL_ALL);
    test::TempHome home;
    const std::string certificates = test::MakeTestCertificates(home.File("certs"), "35010012345678X", "00000001");
    std::vector<std::string> args{"--seed", "bench", "--date", "2026-12-12"};
    std::vector<std::string> taxpayers;
    for (int k = 0; k <= (program.empty() ? Seed::BenchTaxpayers : 0); ++k) {
        taxpayers.push_back(k == 0 ? User : Seed::BenchTaxpayer(k));
        args.insert(args.end(), {"--register-cert-file", taxpayers.back() + ":00000001:" + certificates + "/valid.pem"});
    }
    std::printf("%d clients, %d invoices each; one PBKDF2 check: %.1f ms\n", Clients, PerClient, Pbkdf2Milliseconds());

    UsePostgres("");
    Load one, many;
    if (!program.empty()) {
        test::BureauProcess given(home.File("given"), args, {}, program);
        Print("SQLite, given program, 1 taxpayer", Run(given.ConsoleUrl(), Prepare(given.Port(), certificates, {User}), false));
        return 0;
    }
    {
        test::BureauProcess sqlite(home.File("sqlite"), args);
        one = Prepare(sqlite.Port(), certificates, {User});
        many = Prepare(sqlite.Port(), certificates, {taxpayers.begin() + 1, taxpayers.end()});
        Measure("SQLite", sqlite.ConsoleUrl(), one, many);
    }

    // Below /tmp itself: the cluster's owner must reach it (postgres-cluster.sh).
    const std::string cluster = "/tmp/kvnt-bench-postgres-" + std::to_string(getpid());
    if (test::RunCommand("bash " KVNT_SOURCE_DIR "/tests/support/postgres-cluster.sh start '" + cluster +
                         "' --durable") != 0)
        return 1;
    UsePostgres(cluster);
    {
        test::BureauProcess single(home.File("pg-one"), args);
        Measure("PostgreSQL", single.ConsoleUrl(), one, many);
    }
    {
        test::BureauProcess first(home.File("pg-two"), args);
        test::BureauProcess second(home.File("pg-two"), args);
        test::LoadBalancer balancer({first.Port(), second.Port()}, home.Dir());
        Measure("PostgreSQL, 2 processes", "http://127.0.0.1:" + std::to_string(balancer.Port()) + "/kvnt/KVNTConsole",
                one, many);
    }
    Print("bare handler, PostgreSQL", Bare(test::BureauStateUrl(home.File("bare")), many));
    test::RunCommand("bash " KVNT_SOURCE_DIR "/tests/support/postgres-cluster.sh stop '" + cluster + "'");
    return 0;
}
