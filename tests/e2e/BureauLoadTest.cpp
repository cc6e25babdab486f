// Three bureau processes on one state behind HAProxy, and 24 clients at once issuing, voiding and
// red-lettering for three users of two taxpayers, through kvnt (each client a program folder of
// its own) and in bursts of signed requests let go together, racing for the same NO.s: every
// invoice is kept once, no NO. is used twice, every user's stock and limit add up, and no request
// ends in a server error. Run on SQLite (three processes on one file) and on PostgreSQL.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "BureauState.h"
#include "KvntHome.h"
#include "LoadBalancer.h"
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "values/InvoiceKind.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

namespace kvnt::test {
namespace {

constexpr const char* General = "0000011";
constexpr const char* Paper = "242012600011";  // the demo's general paper
constexpr int ClientsPerUser = 8;
constexpr int Processes = 3;
constexpr int BurstFrom = 30;  // above the numbers the clients use

struct User {
    std::string nsrlsh, fyhh, taxId;
    std::int64_t first;       // the first general number the demo gives the user
    std::int64_t stockCount;  // how many general numbers it gives
};
// The demo's general stock: the single user 1-50 and 201-250, sub-user N of the group N*1000+1 on.
const User Users[] = {{"420100000000001", "", "35010012345678X", 1, 100},
                      {"420100000000002", "00000001", "420102757000002", 1001, 50},
                      {"420100000000002", "00000002", "420102757000002", 2001, 50}};

std::string Number(std::int64_t n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08lld", static_cast<long long>(n));
    return text;
}

// Bureau processes on one state with the bureau's date, behind one load balancer.
class Bureaus {
public:
    Bureaus(const std::string& state, const std::vector<std::string>& args, const std::string& dir)
    {
        std::vector<int> ports;
        for (int i = 0; i < Processes; ++i) {
            processes_.push_back(std::make_unique<BureauProcess>(state, args));
            ports.push_back(processes_.back()->Port());
        }
        balancer_ = std::make_unique<LoadBalancer>(ports, dir);
    }
    int Port() const { return balancer_->Port(); }

private:
    std::vector<std::unique_ptr<BureauProcess>> processes_;
    std::unique_ptr<LoadBalancer> balancer_;
};

// One person at a desk of their own, working through kvnt as one user.
class Client {
public:
    Client(const User& user, int index, const std::string& certificates)
        : user_(user), index_(index), desk_(0, certificates)
    {
    }

    void PointAt(int port) { desk_.PointAt(port); }

    // kvnt COMMAND as the user; every exit status and message is kept.
    int Run(const std::string& command, const std::string& args)
    {
        const int exit = desk_.Run(command + " --user " + user_.nsrlsh +
                                   (user_.fyhh.empty() ? "" : " --sub " + user_.fyhh) + " --yes " + args);
        exits.push_back(exit);
        messages += desk_.Messages();
        return exit;
    }

    // A general invoice on the printed number; true when issued.
    bool Issue(std::int64_t number)
    {
        const std::string draft = desk_.home.File("draft.json");
        std::ofstream(draft) << R"({"FPZL_DM":"0000011","YS_FP_DM":")" << Paper << R"(","YS_FP_HM":")"
                             << Number(number)
                             << R"(","FKF_MC":"澜州市付款单位","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
                                R"("HY_DM":"7","HYMX_DM":"48","lines":[{"XM":"餐费","JEXX":")"
                             << index_ + 1 << R"(.25"}]})";
        return Run("issue", "--draft " + draft) == 0;
    }

    // The record serial of the local invoice on the printed number, "" when none.
    std::string Serial(std::int64_t number)
    {
        const auto rows = desk_.Query("SELECT 开票记录流水号 FROM 网络发票开票记录主表 WHERE 印刷发票号码 = :n",
                                      {{":n", Number(number)}});
        return rows.empty() ? std::string() : rows.front().Text("开票记录流水号");
    }

    // Red-letters the invoice on the number, on whatever NO. is free when it gets its turn.
    bool RedLetter(std::int64_t number)
    {
        for (int attempt = 0; attempt < 3 * ClientsPerUser; ++attempt) {
            if (Run("red", "--lsh " + Serial(number)) == 0)
                return true;
        }
        return false;
    }

    std::vector<StoreRow> Local(const std::string& sql) { return desk_.Query(sql); }

    std::vector<int> exits;
    std::string messages;

private:
    const User& user_;
    int index_;
    KvntHome desk_;
};

class BureauLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const User& user : Users) {
            const std::string fyhh = FyhhOf(user);
            certificates_[&user] = MakeTestCertificates(root_.File("certs-" + user.nsrlsh + fyhh), user.taxId, fyhh);
            registered_.insert(registered_.end(), {"--register-cert-file", user.nsrlsh + ":" + fyhh + ":" +
                                                                               certificates_[&user] + "/valid.pem"});
            for (int i = 0; i < ClientsPerUser; ++i)
                clients_.push_back(std::make_unique<Client>(user, i, certificates_[&user]));
        }
    }

    static std::string FyhhOf(const User& user) { return user.fyhh.empty() ? "00000001" : user.fyhh; }

    std::unique_ptr<Bureaus> Open(const std::string& date)
    {
        std::vector<std::string> args{"--seed", "demo", "--date", date};
        args.insert(args.end(), registered_.begin(), registered_.end());
        return std::make_unique<Bureaus>(root_.File("state"), args, root_.Dir());
    }

    // Every client at once through kvnt, each doing its part of the day's work.
    void Together(int port, const std::function<void(Client&, const User&, int)>& work)
    {
        std::vector<std::thread> threads;
        for (std::size_t c = 0; c < clients_.size(); ++c) {
            clients_[c]->PointAt(port);
            threads.emplace_back(work, std::ref(*clients_[c]), std::cref(Users[c / ClientsPerUser]),
                                 static_cast<int>(c % ClientsPerUser));
        }
        for (std::thread& t : threads)
            t.join();
    }

    // Signed savefpinfo requests of the users, `copies` for each of `count` numbers from `from` on
    // (above the user's first), of the amount and 0.20 more, posted by 24 threads let go at the
    // same moment. The serials the bureau issued; no number is issued twice.
    std::vector<std::string> Burst(int port, const std::vector<const User*>& users, std::int64_t from, int count,
                                   int copies, const std::string& amount)
    {
        std::vector<SignedRequest> requests;
        for (const User* user : users) {
            BureauClient client(port, certificates_[user], user->nsrlsh, user->fyhh);
            KindLimitState limits;
            client.session.LoadKindLimits(limits, General);
            for (int copy = 0; copy < copies; ++copy) {
                for (int n = 0; n < count; ++n) {
                    InvoiceDraft draft = client.Draft(General, amount);
                    draft.YS_FP_DM = Paper;
                    draft.YS_FP_HM = Number(user->first + from + n);
                    requests.push_back(client.SavefpinfoRequest(draft, limits));
                }
            }
        }
        std::vector<std::string> replies(requests.size());
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        const std::size_t threadCount = clients_.size();
        for (std::size_t t = 0; t < threadCount; ++t) {
            threads.emplace_back([&, t] {
                while (!go)
                    std::this_thread::yield();
                for (std::size_t r = t; r < requests.size(); r += threadCount)
                    replies[r] = HttpPost(requests[r].url, requests[r].packet).body;
            });
        }
        go = true;
        for (std::thread& t : threads)
            t.join();
        std::vector<std::string> issued;
        std::map<std::string, int> perNumber;
        for (const std::string& reply : replies) {
            DataSet main, detail;
            if (ReadTwoTablePacket(reply, main, detail) && main.RowCount() == 1) {
                issued.push_back(main.Text(0, "KPJL_LSH"));
                ++perNumber[main.Text(0, "NSRLSH") + main.Text(0, "FYHH") + main.Text(0, "YS_FP_HM")];
                continue;
            }
            const std::string text = GbkToUtf8(reply);
            EXPECT_EQ(text.rfind("■", 0), 0u) << text;
            EXPECT_EQ(text.find("服务器处理请求时出错"), std::string::npos) << text;
        }
        for (const auto& [number, times] : perNumber)
            EXPECT_EQ(times, 1) << number;
        return issued;
    }

    std::vector<StoreRow> Bureau(const std::string& sql) { return BureauStateQuery(root_.File("state"), sql); }

    TempHome root_;
    std::map<const User*, std::string> certificates_;
    std::vector<std::string> registered_;
    std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(BureauLoadTest, ManyClientsOnSeveralProcessesKeepTheStateWhole)
{
    const std::vector<const User*> everyone{&Users[0], &Users[1], &Users[2]};
    std::vector<std::string> burst;
    {
        // November: each client its own number, two clients of a user at a time the same one; then
        // the burst.
        const auto november = Open("2026-11-20");
        Together(november->Port(), [](Client& client, const User& user, int i) {
            EXPECT_TRUE(client.Issue(user.first + i)) << client.messages;
            client.Issue(user.first + ClientsPerUser + i % 4);
        });
        // Three requests for each of 8 numbers of every user: one of the three gets it.
        burst = Burst(november->Port(), everyone, BurstFrom, 8, 3, "3.00");
        EXPECT_EQ(burst.size(), 8 * everyone.size());
    }
    // December: half of them red-letter their November invoice on the next free NO.; each issues one
    // more and voids it.
    const auto december = Open("2026-12-12");
    Together(december->Port(), [](Client& client, const User& user, int i) {
        if (i % 2 == 0)
            EXPECT_TRUE(client.RedLetter(user.first + i)) << client.messages;
        const std::int64_t december = user.first + 20 + i;
        ASSERT_TRUE(client.Issue(december)) << client.messages;
        EXPECT_EQ(client.Run("void", "--lsh " + client.Serial(december) + " --reason 开错"), 0) << client.messages;
    });
    // The last user's remaining amount, asked for by more invoices than it covers at once.
    const User& last = Users[2];
    const std::string lastWho = "nsrlsh = '" + last.nsrlsh + "' AND fyhh = '" + last.fyhh + "' AND fpzl_dm = '" +
                                General + "'";
    const std::int64_t remaining = Bureau("SELECT kkje_fen FROM limits WHERE " + lastWho).front().Integer("kkje_fen");
    const std::vector<std::string> spent = Burst(december->Port(), {&last}, BurstFrom + 8, 12, 1, "4500.00");
    EXPECT_EQ(static_cast<std::int64_t>(spent.size()), std::min<std::int64_t>(12, remaining / 450020));
    EXPECT_GE(Bureau("SELECT kkje_fen FROM limits WHERE " + lastWho).front().Integer("kkje_fen"), 0);
    burst.insert(burst.end(), spent.begin(), spent.end());

    std::multiset<std::string> local(burst.begin(), burst.end());
    for (const auto& client : clients_) {
        for (int exit : client->exits)
            EXPECT_TRUE(exit == 0 || exit == 1) << exit << ": " << client->messages;
        EXPECT_EQ(client->messages.find("服务器处理请求时出错"), std::string::npos) << client->messages;
        EXPECT_EQ(client->messages.find("找不到网络发票的服务器主机"), std::string::npos) << client->messages;
        for (const StoreRow& r : client->Local("SELECT 开票记录流水号 FROM 网络发票开票记录主表"))
            local.insert(r.Text("开票记录流水号"));
        EXPECT_EQ(client->Local("SELECT 1 FROM 网络发票开票记录主表 WHERE 发票状态 = '0'").size(), 1u);
    }
    // Every invoice the bureau keeps was stored by exactly one client or issued to the burst, and
    // the other way round.
    std::multiset<std::string> kept;
    for (const StoreRow& r : Bureau("SELECT kpjl_lsh FROM invoices"))
        kept.insert(r.Text("kpjl_lsh"));
    EXPECT_EQ(kept, local);

    for (const User& user : Users) {
        const std::string fyhh = FyhhOf(user);
        const std::string who = "nsrlsh = '" + user.nsrlsh + "' AND fyhh = '" + fyhh + "' AND fpzl_dm = '" + General + "'";
        // 8 own, 4 contested and 8 of the burst in November; 8 issued and 4 red-letter invoices in
        // December.
        // The last user also got what its remaining amount covered.
        const auto invoices = Bureau("SELECT ys_fp_hm, jexx_fen FROM invoices WHERE " + who);
        EXPECT_EQ(invoices.size(), 32u + (&user == &last ? spent.size() : 0u)) << user.nsrlsh << fyhh;
        std::set<std::int64_t> used;
        std::int64_t issuedFen = 0;
        for (const StoreRow& r : invoices) {
            EXPECT_TRUE(used.insert(r.Integer("ys_fp_hm")).second) << "twice: " << r.Text("ys_fp_hm");
            issuedFen += std::max<std::int64_t>(r.Integer("jexx_fen"), 0);
        }
        // What is left in stock and what was used are the demo's numbers, each once.
        std::int64_t inStock = 0;
        for (const StoreRow& r : Bureau("SELECT qshm, zzhm FROM stock WHERE fp_dm = '" + std::string(Paper) + "' AND " +
                                        who)) {
            inStock += r.Integer("zzhm") - r.Integer("qshm") + 1;
            for (std::int64_t n : used)
                EXPECT_FALSE(r.Integer("qshm") <= n && n <= r.Integer("zzhm")) << n << " used and in stock";
        }
        EXPECT_EQ(inStock + static_cast<std::int64_t>(used.size()), user.stockCount) << user.nsrlsh << fyhh;
        // The limit went down by what was issued (red-letter invoices leave it as it is).
        const auto limits = Bureau("SELECT kkje_fen, xzkp_fen, dyzjxk_je_fen FROM limits WHERE " + who);
        ASSERT_EQ(limits.size(), 1u);
        EXPECT_EQ(limits[0].Integer("xzkp_fen") + limits[0].Integer("dyzjxk_je_fen") - limits[0].Integer("kkje_fen"),
                  issuedFen);
    }
}

} // namespace
} // namespace kvnt::test
