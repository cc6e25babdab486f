// The activation's key steps over a software key, with a bureau that encrypts for the key the
// way the key expects it, or answers what a test wants.
#include "LocalHttpServer.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/IniFile.h"
#include "foundation/LoginContext.h"
#include "foundation/PasswordHash.h"
#include "foundation/TextCodec.h"
#include "server/HttpClient.h"
#include "stock/KeyLoading.h"
#include "stock/SubUserLink.h"
#include "taxkey/KeyCipher.h"
#include "taxkey/KeyFile.h"
#include "taxkey/TaxKey.h"
#include "taxkey/VirtualTaxKey.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace kvnt::test {
namespace {

using Messages = std::vector<std::string>;

// Now must equal the fixed clock's time in the format the error log uses in its keys.
constexpr const char* Uid = "90000007";
constexpr const char* Now = "2026-12-12 10:30:00";  // the fixed clock's time in log keys
// The same secret is written into the key file and used by the server handler to seal its answers,
// so the key can open them.
const std::string Secret(KeyCipher::SecretBytes, 's');
const std::string Refusal = "■发票号码段不属于当前用户！";

// Approved for the general kind (3 invoices, 1 000.00 each, 2 000.00 offline) and the
// construction kind (50, 400.00, 1 500.00); it holds numbers 1 to 100 of the general kind.
KeyFileContents SampleKey()
{
    KeyFileContents k;
    k.uid = Uid;
    k.secret = Secret;
    k.passwordHash = PasswordHash::Make("123456");
    k.taxpayer = {"420100000000002", "420102757000002", "澜州市安澜建筑工程有限公司", "24201020000",
                  "澜州市地方税务局东湖分局", "00000003", "", "1"};
    k.items = {{"6", "0"}};
    // Each approval entry holds a kind, a count, the single maximum, the offline limit, the total
    // limit in fen, and a date. The test reads totalLimit 500000 and singleMax 40000 from these
    // positions.
    k.approval = {{"0000011", 3, 100000, 200000, 500000, "20261212"},
                  {"0002011", 50, 40000, 150000, 400000, "20261212"}};
    // One stock range: kind, code, first number, last number.
    k.stock = {{"0000011", "242012600011", 1, 100}};
    return k;
}

// Every column is text of width 30. Cells are set by column index, so a row shorter than the
// columns leaves its later cells unset.
DataSet Table(const std::vector<const char*>& columns, const std::vector<std::vector<std::string>>& rows)
{
    std::vector<DataColumn> defined;
    for (const char* name : columns)
        defined.push_back({name, ColumnType::Text, 30});
    DataSet table;
    table.Define(defined);
    for (const auto& cells : rows) {
        const std::size_t row = table.AppendRow();
        for (std::size_t column = 0; column < cells.size(); ++column)
            table.SetText(row, column, cells[column]);
    }
    return table;
}

class KeyLoadingTest : public ::testing::Test {
protected:
    KeyLoadingTest()
    {
        SaveKeyFile(path, SampleKey());
        // Each request appends "command DataStr" to sent. When answers holds an entry for
        // sent.size() after that push, so 1 for the first request, the entry is returned verbatim.
        // Otherwise DataStr is sealed with Secret for the EnKey uid and the request's Random, or
        // for 32 '0' characters when staleRandom is set.
        peer.server.Post("/kvnt/KVNTConsole", [this](const httplib::Request& req, httplib::Response& res) {
            const std::string data = req.get_param_value("DataStr");
            sent.push_back(req.get_param_value("command") + " " + data);
            const auto answer = answers.find(sent.size());
            const std::string random = staleRandom ? std::string(32, '0') : req.get_param_value("Random");
            const std::string uid = req.get_param_value("EnKey");
            res.set_content(answer != answers.end() ? answer->second : KeyCipher::Seal(Secret, uid, random, data),
                            "text/html");
        });
        peer.Start();
        login.ServerUrl = peer.Url("/kvnt/KVNTConsole");
        login.NSRLSH = "420100000000002";
        login.FYHH = "00000003";
        login.UrlUserType = "1";
        login.Password = "123456";
        // The key is readied, and key.getNsrHdxx fills approval, before loading is used by any
        // test.
        key.ensureReady();
        key.getNsrHdxx(approval);
    }

    // Rereads the key file from disk on each call, so checks see what the key actually stored.
    KeyFileContents Stored() { return ReadKeyFile(LoadKeyFileBytes(path)); }
    std::vector<std::string> StoredStock()
    {
        std::vector<std::string> out;
        for (const KeyStockRange& r : Stored().stock)
            out.push_back(r.kind + " " + r.code + " " + std::to_string(r.first) + "-" + std::to_string(r.last));
        return out;
    }

    LocalHttpServer peer;
    std::vector<std::string> sent;
    std::map<std::size_t, std::string> answers;  // by the number of the request, from 1
    bool staleRandom = false;

    TempHome home;
    AppConfig config{home.Dir()};
    FixedClock clock;
    ErrorLog log{home.Dir(), clock};
    LoginContext login;
    RecordingPrompter prompter;
    HttpClient client{ClientRole::Shared};
    std::string path = home.File("ukey.key");
    VirtualTaxKey device{path, clock, &log};
    TaxKey key{device, login, prompter, log};
    SubUserLink link{{login, config, prompter, clock, log, client, nullptr, "分用户设置窗体"}};
    // Three kinds with KKJE as yuan text. The payload follows this row order, and 0003011 is a
    // kind the sample key is not approved for.
    DataSet limits = Table({"FPZL_DM", "FP_MC", "KKJE"}, {{"0003011", "保险", "800.00"},
                                                           {"0002011", "建安", "4000.5"},
                                                           {"0000011", "通用", "1234.56"}});
    DataSet approval;
    KeyLoading loading{{key, limits, approval}, link, log, "分用户设置窗体"};
};

TEST_F(KeyLoadingTest, ApprovalGoesToTheKeyForTheKindsOfTheLimitsThatTheKeyIsApprovedFor)
{
    // 0003011 is skipped as unapproved. 0002011 "4000.5" becomes 400050 fen and 0000011 "1234.56"
    // becomes 123456 fen. Fields are joined by "~~" and kinds by "@@", followed by "P0".
    ASSERT_TRUE(loading.WriteApproval()) << prompter.Last();
    ASSERT_EQ(sent.size(), 1u);
    // The limits' order; counts and amounts of the key's approval, the total from the limits, in fen;
    // then the records the key holds not uploaded: none.
    EXPECT_TRUE(sent[0].starts_with("getencryinfo ")) << sent[0];
    EXPECT_TRUE(sent[0].ends_with("0002011~~50~~40000~~150000~~400050@@0000011~~3~~100000~~200000~~123456@@P0"))
        << sent[0];
    const KeyFileContents stored = Stored();
    ASSERT_EQ(stored.approval.size(), 2u);
    // The stored approval keeps the key's own order, 0000011 first, even though the request
    // followed the limits' order.
    EXPECT_EQ(stored.approval[0].totalLimit, 123456);
    EXPECT_EQ(stored.approval[1].totalLimit, 400050);
    EXPECT_EQ(stored.approval[1].singleMax, 40000);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.Last();

    // A limit that is no amount leaves nothing to write: the key refuses to format it.
    limits.SetText(2, "KKJE", "12,00");
    sent.clear();
    // Formatting fails before any request, so sent stays empty and the approval is not changed.
    EXPECT_FALSE(loading.WriteApproval());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(prompter.messages, Messages{"warning:格式化数据失败！"});
}

TEST_F(KeyLoadingTest, StockOfApprovedKindsGoesToTheKeyAndTheFirstFailureStopsTheWalk)
{
    // As getsinglejc lists them: a kind the key is not approved for is never sent.
    const DataSet stock = Table({"FPZL_DM", "FP_DM", "QSHM", "ZZHM"}, {{"0000011", "242012600011", "101", "200"},
                                                                      {"0003011", "242012630011", "1", "10"},
                                                                      {"0002011", "242012620011", "1", "50"}});
    // Only the two approved kinds are expected on the key; the 0003011 row is never sent.
    const std::vector<std::string> both{"0000011 242012600011 101-200", "0002011 242012620011 1-50"};
    struct Case {
        const char* what;
        std::map<std::size_t, std::string> answers;
        bool staleRandom;
        bool written;
        std::size_t requests;
        Messages messages;
        std::vector<std::string> stored;
    } cases[] = {
        {"every range sealed", {}, false, true, 2, {}, both},
        {"nothing answered for the first range", {{1, ""}}, false, false, 1, {"info:加密信息失败！"}, {}},
        {"the second range refused", {{2, Utf8ToGbk(Refusal)}}, false, false, 2, {"info:" + Refusal}, {both[0]}},
        {"sealed for another random", {}, true, false, 1, {"warning:往ukey中写结存失败！"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The key file is reset for each case, so ranges written by an earlier case do not carry
        // over.
        SaveKeyFile(path, SampleKey());
        answers = c.answers;
        staleRandom = c.staleRandom;
        sent.clear();
        prompter.messages.clear();
        // Clearing first removes the sample's range 1-100, so the stored list shows only what
        // WriteStock wrote.
        ASSERT_TRUE(loading.ClearStock());
        EXPECT_EQ(loading.WriteStock(stock), c.written);
        EXPECT_EQ(prompter.messages, c.messages);
        // When the second range is refused, the first one stays on the key; the walk stops but
        // does not roll back.
        EXPECT_EQ(StoredStock(), c.stored);
        // A seal made for another random fails at the key after the first request, so no second
        // request is made.
        EXPECT_EQ(sent.size(), c.requests);
        // Item "6" stays "0" whatever the stock result; only SetActivated changes it.
        EXPECT_EQ(Stored().items.at("6"), "0");
    }
    ASSERT_TRUE(loading.SetActivated(true));
    EXPECT_EQ(Stored().items.at("6"), "1");
}

TEST_F(KeyLoadingTest, AnUnreachableBureauIsReportedAndLogged)
{
    // With the server stopped, the request cannot connect. The prompt carries the "line:" prefix
    // and the clock time, the log gets an entry under "UFYHsetuser " + Now + SystemFault, and the
    // stored approval keeps its 500000.
    peer.Stop();
    EXPECT_FALSE(loading.WriteApproval());
    EXPECT_EQ(prompter.Last(), "line:■找不到网络发票的服务器主机，请确认网络畅通及访问方式正确！ --" + std::string(Now));
    EXPECT_TRUE(
        IniRead(log.FilePath(), ErrorLog::Section, std::string("UFYHsetuser ") + Now + ErrorLog::SystemFault).has_value());
    EXPECT_EQ(Stored().approval[0].totalLimit, 500000);
}

} // namespace
} // namespace kvnt::test
