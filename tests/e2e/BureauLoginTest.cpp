// Logins as the bureau throttles them, with two processes on one state: failures are counted in
// the state, so that every process sees them, and a password changed in one process is refused
// by the other at once, whatever it remembered of the old one.
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/TextCodec.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <thread>

namespace kvnt::test {
namespace {

constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";
constexpr const char* Wrong = "■密码错误！";

QueryParams Login(const std::string& id, const std::string& password, const std::string& type = "0",
                  const std::string& fyhh = "00000001")
{
    return {{"usertype", type},     {"userid", id},         {"strFYH", fyhh},
            {"password", password}, {"command", "loadinfo"}, {"sysDate", "2026-12-12"}};
}

// The reply to the query, sent as a load balancer would pass it on from `client` when given: after
// the addresses the client itself claims, in a header of their own and in the proxy's.
std::string Ask(const BureauProcess& bureau, const QueryParams& query, const std::string& client = "")
{
    httplib::Client http("127.0.0.1", bureau.Port());
    httplib::Headers headers;
    if (!client.empty()) {
        headers.emplace("X-Forwarded-For", "192.0.2.99");
        headers.emplace("X-Forwarded-For", "192.0.2.98, " + client);
    }
    const auto reply = http.Get(("/kvnt/KVNTConsole?" + GbkQuery(query)).c_str(), headers);
    return reply ? GbkToUtf8(reply->body) : "no reply";
}

bool Admitted(const std::string& reply)
{
    return reply.rfind("■", 0) != 0 && reply != "no reply";
}

void Wait(double seconds)
{
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

TEST(BureauLoginTest, WrongPasswordsLockTheUserInEveryProcessForAWhile)
{
    TempHome home;
    const std::vector<std::string> limits{"--login-attempts", "3", "--login-lock", "3"};
    std::vector<std::string> seeded{"--seed", "demo"};
    seeded.insert(seeded.end(), limits.begin(), limits.end());
    BureauProcess a(home.File("bureau"), seeded);
    BureauProcess b(home.File("bureau"), limits);
    ASSERT_TRUE(Admitted(Ask(b, Login(Single, "123456"))));

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ask(a, Login(Single, "654321")), Wrong);
    // Locked in both processes, the right password too; another user goes on.
    EXPECT_EQ(Ask(b, Login(Single, "123456")), Wrong);
    EXPECT_EQ(Ask(a, Login(Single, "123456")), Wrong);
    EXPECT_TRUE(Admitted(Ask(b, Login(Group, "123456", "1", "00000002"))));

    Wait(3.5);
    EXPECT_TRUE(Admitted(Ask(b, Login(Single, "123456"))));
}

TEST(BureauLoginTest, AfterTheThirdFailureTheNextTryWaitsASecond)
{
    TempHome home;
    BureauProcess bureau(home.File("bureau"), {"--seed", "demo", "--login-attempts", "10"});
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Ask(bureau, Login(Single, "654321")), Wrong);
    EXPECT_TRUE(Admitted(Ask(bureau, Login(Single, "123456"))));  // two failures cost nothing

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Ask(bureau, Login(Single, "654321")), Wrong);
    EXPECT_EQ(Ask(bureau, Login(Single, "123456")), Wrong);
    Wait(1.2);
    EXPECT_TRUE(Admitted(Ask(bureau, Login(Single, "123456"))));
    // The success cleared the count.
    EXPECT_EQ(Ask(bureau, Login(Single, "654321")), Wrong);
    EXPECT_TRUE(Admitted(Ask(bureau, Login(Single, "123456"))));
}

// Behind a load balancer the client is the address it names, and only a trusted one is believed.
TEST(BureauLoginTest, GuessesFromOneAddressLockItAloneOut)
{
    TempHome home;
    BureauProcess bureau(home.File("bureau"),
                         {"--seed", "demo", "--login-attempts", "2", "--trusted-proxy", "127.0.0.1"});
    // Five times the user's attempts, on names the bureau does not know.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Ask(bureau, Login("4201000000009" + std::to_string(10 + i), "123456"), "198.51.100.7"),
                  "■用户不存在！");
    EXPECT_EQ(Ask(bureau, Login(Single, "123456"), "198.51.100.7"), Wrong);
    EXPECT_TRUE(Admitted(Ask(bureau, Login(Single, "123456"), "198.51.100.8")));
    EXPECT_TRUE(Admitted(Ask(bureau, Login(Single, "123456"))));
}

TEST(BureauLoginTest, APasswordChangedInOneProcessIsRefusedByTheOtherAtOnce)
{
    TempHome home;
    BureauProcess a(home.File("bureau"), {"--seed", "demo"});
    BureauProcess b(home.File("bureau"), {});
    const QueryParams before = Login(Group, "123456", "1", "00000002");
    ASSERT_TRUE(Admitted(Ask(b, before)));  // b has just checked the old password

    QueryParams change{{"usertype", "1"},   {"userid", Group},         {"strFYH", "00000002"},
                       {"password", "123456"}, {"safeid", ""},         {"command", "updatepwdinfo"},
                       {"sysDate", "2026-12-12"}, {"caissuer", "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA"},
                       {"cataxid", "420102757000002"}, {"cacertsn", "1A2B3C01"}, {"NEWPWD", "Abc_789"}};
    ASSERT_EQ(Ask(a, change), "■密码修改成功！");
    EXPECT_EQ(Ask(b, before), Wrong);
    EXPECT_TRUE(Admitted(Ask(b, Login(Group, "Abc_789", "1", "00000002"))));
}

} // namespace
} // namespace kvnt::test
