// The bureau's side of sub-user distribution and activation, spoken to as a client would.
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "foundation/TextCodec.h"
#include "server/DataPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

namespace kvnt::test {
namespace {

constexpr const char* Group = "420100000000002";
constexpr const char* Issuer = "CCNSTAVENLDELKAOTaveniDigitalCertificateAuthorityCenterCOLTDCNTVCA";
constexpr const char* General = "0000011";

// Every request speaks as the group taxpayer with user type "1", the same password and the same
// certificate fields; only the sub-user number and the command change.
QueryParams Request(const std::string& fyh, const std::string& command)
{
    return {{"usertype", "1"},   {"userid", Group},        {"strFYH", fyh},      {"password", "123456"},
            {"safeid", ""},      {"command", command},     {"sysDate", "2026-12-12"}, {"caissuer", Issuer},
            {"cataxid", "420102757000002"}, {"cacertsn", "1A2B3C01"}};
}

// params is taken by value, so the base request stays unchanged and each call gets its own copy
// with one extra parameter.
QueryParams With(QueryParams params, const std::string& name, const std::string& value)
{
    params.emplace_back(name, value);
    return params;
}

// One stock range as the tests compare them.
struct Held {
    std::string fyhh;
    long first, last;
    // The defaulted comparison orders by holder, then first, then last; GeneralStock's sort and
    // EXPECT_EQ both rely on it.
    auto operator<=>(const Held&) const = default;
};

// Lets gtest print a range as holder:first-last in failure messages.
void PrintTo(const Held& h, std::ostream* out)
{
    *out << h.fyhh << ":" << h.first << "-" << h.last;
}

class SubUserBureauTest : public ::testing::Test {
protected:
    // Each start runs a fresh bureau in this test's home with the demo seed; a non-null fault name
    // is passed on so the bureau fails at that named point. Every refusal here begins with ■, so a
    // reply that does not start with ■ counts as accepted.
    void Start(const char* fault = nullptr)
    {
        bureau = std::make_unique<BureauProcess>(
            home.File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12"}, fault ? fault : "");
        // 00000003 asks the main user for a distribution, which switches its invoicing off.
        ASSERT_EQ(Send(Request("00000003", "applyfp")).rfind("■", 0), std::string::npos);
    }
    void SetUp() override { Start(); }

    // The query is sent in GBK and the reply is decoded to UTF-8, so it can be compared with the
    // UTF-8 literals below. An empty body means GET; anything else is POSTed.
    std::string Send(const QueryParams& params, const std::string& body = {})
    {
        const std::string url = bureau->ConsoleUrl() + "?" + GbkQuery(params);
        return body.empty() ? GbkToUtf8(HttpGet(url).body) : GbkToUtf8(HttpPost(url, body).body);
    }
    // Always POSTs an empty body and parses the raw GBK reply as a one-table packet. A failed
    // parse is recorded with the decoded reply, but the table, possibly empty, is still returned.
    DataSet Table(const std::string& fyh, const std::string& command, const QueryParams& extra = {})
    {
        QueryParams params = Request(fyh, command);
        params.insert(params.end(), extra.begin(), extra.end());
        DataSet table;
        const std::string reply = HttpPost(bureau->ConsoleUrl() + "?" + GbkQuery(params), "").body;
        EXPECT_TRUE(ReadOneTablePacket(reply, table)) << GbkToUtf8(reply);
        return table;
    }
    // Packs the table under the given table name and action as an upload body; any messages from
    // the writer go to the prompter.
    std::string Packet(const DataSet& table, const char* name, const char* action)
    {
        return WriteOneTablePacket(table, name, action, prompter);
    }
    // The general ranges of the taxpayer with their holders, sorted.
    std::vector<Held> GeneralStock()
    {
        std::vector<Held> out;
        const DataSet stock = Table("00000001", "getallsubuserjc");
        for (std::size_t row = 0; row < stock.RowCount(); ++row) {
            if (stock.Text(row, "FPZL_DM") == General)
                out.push_back({stock.Text(row, "FYH_DM"), std::stol(stock.Text(row, "QSHM")),
                               std::stol(stock.Text(row, "ZZHM"))});
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Quotes each NSRJC_LSH and joins them with commas: rows 5 and 7 give '5','7', and an empty
    // dataset gives empty text.
    std::string DeletionList(const DataSet& stock)
    {
        std::string list;
        for (std::size_t row = 0; row < stock.RowCount(); ++row)
            list += (row ? ",'" : "'") + stock.Text(row, "NSRJC_LSH") + "'";
        return list;
    }
    // Returns the first general row of the holder. If there is none, it records a failure and
    // returns row 0 so the test can go on.
    std::size_t RowOf(const DataSet& stock, const std::string& fyhh)
    {
        for (std::size_t row = 0; row < stock.RowCount(); ++row) {
            if (stock.Text(row, "FYH_DM") == fyhh && stock.Text(row, "FPZL_DM") == General)
                return row;
        }
        ADD_FAILURE() << "no general row of " << fyhh;
        return 0;
    }
    // The main user's general range 1001..1050 split so that 1001..1010 goes to 00000003.
    DataSet MovedToThird()
    {
        DataSet stock = Table("00000001", "getallsubuserjc");
        const std::size_t row = RowOf(stock, "00000001");
        stock.SetText(row, "QSHM", "1011");
        const std::size_t added = stock.AppendRow();
        for (const char* column : {"NSRLSH", "FP_MC", "SWJG_DM", "FPZL_DM", "FP_DM"})
            stock.SetText(added, column, stock.Text(row, column));
        stock.SetText(added, "FYH_DM", "00000003");
        stock.SetText(added, "QSHM", "1001");
        stock.SetText(added, "ZZHM", "1010");
        return stock;
    }
    // DelID names the rows to be replaced, and the body carries the whole new stock as an insert.
    std::string SubmitStock(const DataSet& stock, const std::string& deletionList, const std::string& fyh = "00000001")
    {
        return Send(With(Request(fyh, "submitsubUserjc"), "DelID", deletionList),
                    Packet(stock, "T_FP_NSRJC", "insert"));
    }

    TempHome home;
    RecordingPrompter prompter;
    std::unique_ptr<BureauProcess> bureau;
    // The seeded general ranges, already in the order GeneralStock sorts them.
    const std::vector<Held> seeded{{"00000001", 1001, 1050}, {"00000002", 2001, 2050}, {"00000003", 3001, 3050}};
};

TEST_F(SubUserBureauTest, StockSubmissionMovesRangesOnlyWhenEveryNumberKeepsOneHolder)
{
    // The main user gives away its own numbers only after switching itself off.
    const DataSet whileOn = MovedToThird();
    // The main user is still switched on, so it is refused; applyfp then switches it off for the
    // rest of the test.
    EXPECT_EQ(SubmitStock(whileOn, DeletionList(Table("00000001", "getallsubuserjc"))),
              "■分用户00000001的开票功能已开通，不能分配结存！");
    ASSERT_FALSE(Send(Request("00000001", "applyfp")).empty());

    // The deletion list is built after switching off, so it names the rows held now.
    const DataSet downloaded = Table("00000001", "getallsubuserjc");
    const std::string list = DeletionList(downloaded);
    // This reply comes whenever the deletion list does not match the rows currently held.
    const std::string changed = "■结存信息已经变化，请重新打开分用户设置后再分配！";
    struct Case {
        const char* what;
        std::function<void(DataSet&)> change;
        std::string deletionList;
        std::string refusal;
        // The main user submits unless a case says otherwise; only the last case does.
        std::string fyh = "00000001";
    } cases[] = {
        {"a number lost", [&](DataSet& s) { s.SetText(RowOf(s, "00000001"), "ZZHM", "1049"); }, list,
         "■分配后的号码段与分配前的结存不符，不能增加或减少发票号码！"},
        {"a number made up", [&](DataSet& s) { s.SetText(RowOf(s, "00000001"), "ZZHM", "1051"); }, list,
         "■分配后的号码段与分配前的结存不符，不能增加或减少发票号码！"},
        {"a number held twice", [&](DataSet& s) { s.SetText(RowOf(s, "00000002"), "QSHM", "1050"); }, list,
         "■分配后的号码段有重叠，同一号码不能分给两个分用户！"},
        {"from a switched-on sub-user", [&](DataSet& s) { s.SetText(RowOf(s, "00000002"), "FYH_DM", "00000003"); },
         list, "■分用户00000002的开票功能已开通，不能分配结存！"},
        {"to a switched-on sub-user", [&](DataSet& s) { s.SetText(RowOf(s, "00000001"), "FYH_DM", "00000002"); },
         list, "■分用户00000002的开票功能已开通，不能分配结存！"},
        {"to no sub-user", [&](DataSet& s) { s.SetText(RowOf(s, "00000001"), "FYH_DM", "00000009"); }, list,
         "■分用户00000009不存在！"},
        {"ranges not listed for replacement", [](DataSet&) {}, "'999999'", changed},
        {"a row listed twice", [](DataSet&) {}, list + "," + list.substr(0, list.find(',')), changed},
        {"a list that is no list", [](DataSet&) {}, list + ") OR (1=1", "■参数DelID不正确！"},
        {"not the main user", [](DataSet&) {}, list, "■只有主用户才能使用分用户管理功能！", "00000002"},
    };
    // Each case starts from a fresh split. Afterwards the stock must still equal the seeded
    // ranges, which shows that a refusal moves nothing.
    for (const Case& c : cases) {
        DataSet stock = MovedToThird();
        c.change(stock);
        EXPECT_EQ(SubmitStock(stock, c.deletionList, c.fyh), c.refusal) << c.what;
        EXPECT_EQ(GeneralStock(), seeded) << c.what;
    }

    // The unchanged split with the current list is accepted, leaving four general ranges, two of
    // them held by 00000003.
    EXPECT_EQ(SubmitStock(MovedToThird(), list).rfind("■", 0), std::string::npos);
    EXPECT_EQ(GeneralStock(), (std::vector<Held>{{"00000001", 1011, 1050},
                                                 {"00000002", 2001, 2050},
                                                 {"00000003", 1001, 1010},
                                                 {"00000003", 3001, 3050}}));
    // The replaced rows are gone: the same list cannot be replaced twice.
    EXPECT_EQ(SubmitStock(MovedToThird(), list), changed);
}

TEST_F(SubUserBureauTest, StockSubmissionFailingHalfWayMovesNothing)
{
    // Stops the bureau that SetUp started before starting one that fails at the named
    // stock-submission point.
    bureau.reset();
    Start("bureau-stock-submit");
    // Switching the main user off makes the reply below come from the fault rather than from the
    // switched-on refusal.
    ASSERT_FALSE(Send(Request("00000001", "applyfp")).empty());
    EXPECT_EQ(SubmitStock(MovedToThird(), DeletionList(Table("00000001", "getallsubuserjc"))),
              "■服务器处理请求时出错，请稍后再试！");
    // After the failure the ranges are exactly the seeded ones.
    EXPECT_EQ(GeneralStock(), seeded);
}

TEST_F(SubUserBureauTest, AmountsMoveOnlyWithinTheGrantAndBetweenSwitchedOffSubUsers)
{
    ASSERT_FALSE(Send(Request("00000001", "applyfp")).empty());
    // Downloaded once; each save works on its own copy.
    const DataSet downloaded = Table("00000001", "getsubuserinfo");
    // Finds a sub-user's general-kind row. It throws if there is none, and gtest reports that as a
    // test failure.
    auto row = [&](const DataSet& amounts, const std::string& fyhh) {
        for (std::size_t r = 0; r < amounts.RowCount(); ++r) {
            if (amounts.Text(r, "FYHH") == fyhh && amounts.Text(r, "FPZL_DM") == General)
                return r;
        }
        throw std::runtime_error("no amount row of " + fyhh);
    };
    // Applies (sub-user, column, value) changes to a copy and submits it as an update; success is
    // an empty reply.
    auto save = [&](const std::vector<std::tuple<std::string, const char*, const char*>>& changes) {
        DataSet amounts = downloaded;
        for (const auto& [fyhh, column, value] : changes)
            amounts.SetText(row(amounts, fyhh), column, value);
        return Send(Request("00000001", "savesubusercash"), Packet(amounts, "T_KVNT_FYHMX", "update"));
    };
    // Seeded: 50000.00 each, an increase of 1000.00 for the main user, 2000.00 offline for 00000003.
    const std::string unequal = "■分配的金额合计与纳税人核定的金额不符！";
    struct Case {
        const char* what;
        std::vector<std::tuple<std::string, const char*, const char*>> changes;
        std::string refusal;
    } refused[] = {
        {"amount taken from nowhere", {{"00000003", "XZKP_JE", "51000.00"}}, unequal},
        {"increase lost", {{"00000001", "ZJKP_JE", "0"}}, unequal},
        {"to a switched-on sub-user", {{"00000001", "XZKP_JE", "49000.00"}, {"00000002", "XZKP_JE", "51000.00"}},
         "■分用户00000002的开票功能已开通，不能分配金额！"},
        {"online below the offline limit", {{"00000001", "XZKP_JE", "99000.00"}, {"00000003", "XZKP_JE", "1000.00"}},
         "■分用户00000003分配的在线金额小于离线限开金额！"},
        {"negative", {{"00000001", "XZKP_JE", "100001.00"}, {"00000003", "XZKP_JE", "-1.00"}},
         "■分用户00000003的分配金额不正确！"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(save(c.changes), c.refusal) << c.what;

    // Online amounts 48999.50 + 50000.00 + 51000.50 = 150000.00 and increases 900.00 + 100.00 =
    // 1000.00, so the sums still match the grant.
    EXPECT_EQ(save({{"00000001", "XZKP_JE", "48999.50"}, {"00000001", "ZJKP_JE", "900.00"},
                    {"00000003", "XZKP_JE", "51000.50"}, {"00000003", "ZJKP_JE", "100.00"}}),
              "");
    const DataSet after = Table("00000001", "getsubuserinfo");
    EXPECT_EQ(after.Text(row(after, "00000003"), "XZKP_JE"), "51000.50");
    EXPECT_EQ(after.Text(row(after, "00000003"), "ZJKP_JE"), "100.00");
    // What the sub-user may issue moved with it; the taxpayer's grant did not change.
    const DataSet third = Table("00000003", "getfpspkinfo");
    // 51000.50 online plus 100.00 increase gives 51100.50; SQFP_BJ stays 0 because Start switched
    // 00000003 off.
    EXPECT_EQ(third.Text(0, "KKJE"), "51100.50");
    EXPECT_EQ(third.Text(0, "SQFP_BJ"), "0");
    const DataSet grant = Table("00000001", "getfpspkinfo", {{"getinfo", "true"}});
    // The taxpayer's total is still 3 × 50000.00, and its increase is still 1000.00.
    EXPECT_EQ(grant.Text(0, "KKJE"), "150000.00");
    EXPECT_EQ(grant.Text(0, "DYZJXK_JE"), "1000.00");
}

TEST_F(SubUserBureauTest, OnlyTheMainUserSwitchesSubUsersOnByAListOfNumbers)
{
    // The list of sub-users travels in subuserID.
    auto open = [&](const std::string& fyh, const std::string& list) {
        return Send(With(Request(fyh, "opensubuser"), "subuserID", list));
    };
    // Reads a sub-user's SQFP_BJ from the main user's list, giving "?" when the sub-user is
    // missing so that the check fails visibly.
    auto state = [&](const std::string& fyhh) {
        const DataSet users = Table("00000001", "getsubuser");
        for (std::size_t row = 0; row < users.RowCount(); ++row) {
            if (users.Text(row, "FYHH") == fyhh)
                return users.Text(row, "SQFP_BJ");
        }
        return std::string("?");
    };
    // Start left 00000003 switched off, so it cannot fetch its own stock yet.
    EXPECT_EQ(Send(Request("00000003", "getsinglejc")), "■您的开票功能尚未开通，请等待主用户开通后再激活！");
    const std::string notAList = "■参数subuserID不正确！";
    // The list must be quoted numbers separated by commas. Unquoted, empty or injection-shaped
    // lists are refused, and one unknown number refuses the whole list: 00000003 stays off even
    // though it is listed first.
    const struct {
        std::string fyh, list, refusal;
    } refused[] = {
        {"00000001", "'00000003','00000009'", "■分用户00000009不存在！"},
        {"00000001", "'00000003') OR ('1'='1", notAList},
        {"00000001", "00000003", notAList},
        {"00000001", "", notAList},
        {"00000002", "'00000003'", "■只有主用户才能开通分用户的开票功能！"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(open(c.fyh, c.list), c.refusal) << c.list;
        EXPECT_EQ(state("00000003"), "0") << c.list;
    }

    DataSet opened;
    // Send returns UTF-8, so the reply is re-encoded to GBK before it is parsed as a packet.
    ASSERT_TRUE(ReadOneTablePacket(Utf8ToGbk(open("00000001", "'00000003'")), opened));
    EXPECT_EQ(opened.RowCount(), 5u);
    EXPECT_EQ(opened.Text(0, "FYH_DM"), "00000003");
    EXPECT_EQ(state("00000003"), "1");
    EXPECT_EQ(Table("00000003", "getfpspkinfo").Text(0, "SQFP_BJ"), "1");

    DataSet own;
    // Once switched on, 00000003 can fetch its own stock: five rows, the first starting at 3001.
    ASSERT_TRUE(ReadOneTablePacket(Utf8ToGbk(Send(Request("00000003", "getsinglejc"))), own));
    ASSERT_EQ(own.RowCount(), 5u);
    EXPECT_EQ(own.Text(0, "QSHM"), "3001");

    // Applying for maintenance switches the caller off again.
    EXPECT_EQ(Send(Request("00000003", "applyfp")).rfind("■", 0), std::string::npos);
    // The main user's list now shows 00000003 as off.
    EXPECT_EQ(state("00000003"), "0");
}

} // namespace
} // namespace kvnt::test
