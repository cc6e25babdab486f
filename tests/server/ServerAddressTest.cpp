/*
 * Tests the building of the server base URL from a stored address and port, and the choice of
 * server from the local server list table. BaseUrlFor is checked against a table of address and
 * port texts. SelectServerAddress reads the list in a LocalStore and writes BaseUrl and ServerUrl
 * into the LoginContext. It returns the console URL, or an empty string together with a warning
 * through the prompter. Each fixture builds the table afresh in a temporary home.
 */
#include "server/ServerAddress.h"

#include "TestSupport.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

struct UrlCase {
    const char* address;
    const char* port;
    const char* baseUrl;
};

class BaseUrlTest : public testing::TestWithParam<UrlCase> {};

TEST_P(BaseUrlTest, NormalisesAddressAndPort)
{
    EXPECT_EQ(BaseUrlFor(GetParam().address, GetParam().port), GetParam().baseUrl);
}

INSTANTIATE_TEST_SUITE_P(
    Typed, BaseUrlTest,
    testing::Values(UrlCase{"127.0.0.1", "8080", "http://127.0.0.1:8080/kvnt"},
                    UrlCase{"http://127.0.0.1/", ":8080", "http://127.0.0.1:8080/kvnt"},
                    UrlCase{"  bureau.example  ", " 80 ", "http://bureau.example:80/kvnt"},
                    UrlCase{"http:bureau.example//", "80/", "http://bureau.example:80/kvnt"},
                    UrlCase{"bureau.example:9090", "8.080", "http://bureau.example9090:8080/kvnt"},
                    // The rule strips "http" everywhere, also inside a host name.
                    UrlCase{"httpserver.example", "80", "http://server.example:80/kvnt"},
                    UrlCase{"", "", "http://:/kvnt"}));

class SelectServerAddressTest : public testing::Test {
protected:
    // The table is made here without a TLS column, so the tests work against this column layout.
    void SetUp() override
    {
        store.Create(home.File(LocalStore::FileName));
        store.Exec("CREATE TABLE 服务器列表 (服务器名 varchar(50) UNIQUE, 服务器地址 varchar(100),"
                   " 服务器端口 varchar(10), 选定标志 integer, 自定义标志 integer, 系统标记 varchar(10))");
    }

    // Every row gets port '8080' and custom flag 1. selected is a StoreValue so that a test can
    // store the flag as an integer or as text.
    void AddServer(const std::string& name, const std::string& address, const StoreValue& selected,
                   const std::string& system = "KVNT")
    {
        store.Exec("INSERT INTO 服务器列表 VALUES(:A, :A1, '8080', :A2, 1, :A3)",
                   {{":A", name}, {":A1", address}, {":A2", selected}, {":A3", system}});
    }

    test::TempHome home;
    LocalStore store;
    LoginContext login;
    test::RecordingPrompter prompter;
};

TEST_F(SelectServerAddressTest, TakesTheSelectedServerOfThisSystem)
{
    // This row has flag 1 but belongs to another system, so it must be skipped even though it
    // comes first.
    AddServer("other system", "10.0.0.9", std::int64_t{1}, "OTHER");
    AddServer("first", "10.0.0.1", std::int64_t{0});
    AddServer("chosen", "http://10.0.0.2/", std::int64_t{1});

    // The chosen address, with its scheme and trailing slash, is normalised as BaseUrlFor does,
    // and ServerUrl appends /KVNTConsole to BaseUrl.
    EXPECT_EQ(SelectServerAddress(store, login, prompter), "http://10.0.0.2:8080/kvnt/KVNTConsole");
    EXPECT_EQ(login.BaseUrl, "http://10.0.0.2:8080/kvnt");
    EXPECT_EQ(login.ServerUrl, "http://10.0.0.2:8080/kvnt/KVNTConsole");
    EXPECT_TRUE(prompter.messages.empty());
}

// The same address rules, over https; the table above has no TLS column, as before the upgrade.
TEST_F(SelectServerAddressTest, AServerMarkedForTlsIsReachedOverHttps)
{
    AddServer("plain", "10.0.0.1", std::int64_t{0});
    AddServer("chosen", "http://10.0.0.2/", std::int64_t{1});
    // The column is added after the rows exist, so they take its default of 0 and only the row
    // updated below uses https.
    store.Exec("ALTER TABLE 服务器列表 ADD COLUMN 加密标志 integer DEFAULT 0");
    store.Exec("UPDATE 服务器列表 SET 加密标志=1 WHERE 服务器名='chosen'");
    EXPECT_EQ(SelectServerAddress(store, login, prompter), "https://10.0.0.2:8080/kvnt/KVNTConsole");
    EXPECT_EQ(login.BaseUrl, "https://10.0.0.2:8080/kvnt");
}

TEST_F(SelectServerAddressTest, AcceptsASelectionFlagStoredAsText)
{
    // The flag is stored as the text "1"; it must count as selected just like the integer 1.
    AddServer("typed", "10.0.0.3", std::string("1"));
    EXPECT_EQ(SelectServerAddress(store, login, prompter), "http://10.0.0.3:8080/kvnt/KVNTConsole");
}

TEST_F(SelectServerAddressTest, WithoutSelectionWarnsAndEmptiesTheUrls)
{
    AddServer("first", "10.0.0.1", std::int64_t{0});
    AddServer("other system", "10.0.0.9", std::int64_t{1}, "OTHER");
    // Old URLs are set first to show they are cleared on failure rather than kept.
    login.BaseUrl = "http://old:1/kvnt";
    login.ServerUrl = "http://old:1/kvnt/KVNTConsole";

    // The only selected row belongs to another system, so nothing is chosen and one prefixed
    // warning is recorded.
    EXPECT_EQ(SelectServerAddress(store, login, prompter), "");
    EXPECT_EQ(login.ServerUrl, "");
    EXPECT_EQ(login.BaseUrl, "");
    EXPECT_EQ(prompter.messages,
              std::vector<std::string>{"warning:没有选择主机地址，请在网络设置中设定服务器地址。"});
}

} // namespace
} // namespace kvnt
