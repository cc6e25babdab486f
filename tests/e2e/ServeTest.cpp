// kvnt serve against the reference bureau, through plain HTTP: every invoice once per
// Idempotency-Key, also when the server is killed between sending and storing; void, red-letter,
// PDF, list and stock; turns and bounds. Every answer is checked against /openapi.json.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "BureauState.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/DataSet.h"
#include "foundation/Helpers.h"
#include "foundation/LocalStore.h"
#include "server/DataPacket.h"
#include "taxkey/KeyPath.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace kvnt::test {
namespace {

using Json = nlohmann::json;

// The user registered with the bureau in StartBureau under sub-user 00000001; Serve() always
// passes it as --user.
constexpr const char* Single = "420100000000001";
// Registered only in AnotherUserOfTheFolderHasKeysOfItsOwn (sub 00000001) and used in
// OfflineTheKeyIssuesOncePerIdempotencyKey with a key issued for sub 00000003.
constexpr const char* Group = "420100000000002";
// The exit status Stop() is expected to return for a server started with a KVNT_FAULT, which dies
// in the middle of an issue.
constexpr int Killed = 75;

// A general invoice of one line for the payer, as the README's first example.
std::string MealJson(const std::string& payer, const std::string& amount = "12.50")
{
    // Built through nlohmann so that payer and amount are escaped; "lines" is an array of one
    // object, hence the triple braces. MealJson("") leaves FKF_MC empty, which the refusal test
    // expects to answer 422.
    return Json{{"FPZL_DM", "0000011"}, {"FKF_MC", payer}, {"FKF_ZJHM", "420100199001011234"}, {"KPR", "王五"},
                {"HY_DM", "7"},         {"HYMX_DM", "48"}, {"lines", {{{"XM", "餐费"}, {"JEXX", amount}}}}}
        .dump();
}

// An answer as a client got it, for the check against the description.
struct Answer {
    // The method and the path, without its query, go to answers.jsonl so that TearDown can match
    // them against the paths of the description.
    std::string method, path;
    int status = 0;  // 0: none came
    std::string type, body;
    httplib::Headers headers;
    // Stays null unless Content-Type contains "json"; a body that fails to parse becomes a
    // discarded value, because parse is called with exceptions turned off.
    Json json;

    // The first header of that name, or "" when there is none; tests compare against "" to show
    // that Idempotent-Replayed was not sent.
    std::string Header(const char* name) const { return httplib::detail::get_header_value(headers, name, 0, ""); }
};

// Every answer the servers of a test gave, and the description they serve.
struct Record {
    std::mutex lock;  // callers answer at the same time
    std::vector<Answer> answers;
    // The /openapi.json body, fetched once by the first Served of a test; later servers sharing
    // the Record reuse it.
    std::string document;
};

// kvnt serve on a program folder, and a client of it that keeps every answer.
class Served {
public:
    // KVNT_FAULT is added only for a non-empty fault. token_ is declared after process_, so
    // api-token is read only after the process has been constructed.
    Served(KvntHome& desk, std::vector<std::string> args, const std::string& fault, Record& record)
        : process_(Argv(desk, std::move(args)),
                   fault.empty() ? std::vector<std::string>{"KVNT_PASSWORD=123456"}
                                 : std::vector<std::string>{"KVNT_PASSWORD=123456", "KVNT_FAULT=" + fault}),
          token_(Trim(ReadFileBytes(desk.home.File("api-token")))), record_(record)
    {
        // The description is fetched without a token, as the first request of the first server
        // only.
        if (record_.document.empty())
            record_.document = Send("GET", "/openapi.json", {}, {}, false).body;
    }

    Answer Send(const std::string& method, const std::string& path, const std::string& body = {},
                httplib::Headers headers = {}, bool authorized = true)
    {
        // With authorized false, the caller supplies its own Authorization header or none at all,
        // as the 401 cases do.
        if (authorized)
            headers.emplace("Authorization", "Bearer " + token_);
        // A client of its own: one client sends one request at a time.
        httplib::Client client("127.0.0.1", process_.Port());
        // A 60-second read limit, so a request that waits on the folder or the bureau is not cut
        // off by the client first.
        client.set_read_timeout(60, 0);
        // Any method other than GET is sent as a POST with a JSON content type.
        const httplib::Result result =
            method == "GET" ? client.Get(path.c_str(), headers) : client.Post(path.c_str(), headers, body, "application/json");
        Answer answer;
        answer.method = method;
        answer.path = path.substr(0, path.find('?'));
        // With no reply the status stays 0 and nothing is recorded, so the description check never
        // sees it; the kill tests assert on this 0.
        if (!result)
            return answer;
        answer.status = result->status;
        answer.type = result->get_header_value("Content-Type");
        answer.body = result->body;
        answer.headers = result->headers;
        // Parses both application/json and application/problem+json replies.
        if (answer.type.find("json") != std::string::npos)
            answer.json = Json::parse(answer.body, nullptr, false);
        // The lock is needed because the turns test issues from six threads at once through one
        // Served.
        const std::lock_guard<std::mutex> hold(record_.lock);
        record_.answers.push_back(answer);
        return answer;
    }
    Answer Issue(const std::string& body, const std::string& key)
    {
        // Every issue carries an Idempotency-Key; the keyless refusal case goes through Send
        // instead.
        return Send("POST", "/v1/invoices", body, {{"Idempotency-Key", key}});
    }
    // Returns the process's exit status; the refusal test checks that api-token is gone
    // afterwards.
    int Stop() { return process_.Stop(); }

private:
    static std::vector<std::string> Argv(KvntHome& desk, std::vector<std::string> args)
    {
        // Listening on port 0 lets the system choose a free port, read back through
        // process_.Port(); the caller's arguments follow the fixed ones.
        std::vector<std::string> argv{KVNT_BINARY_DIR "/src/kvnt", "serve", "--home", desk.home.Dir(), "--listen",
                                      "127.0.0.1:0"};
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }

    ListeningProcess process_;
    std::string token_;
    Record& record_;
};

class ServeTest : public ::testing::Test {
protected:
    // Certificates are made once for the suite; every test gets a fresh bureau, program folder and
    // Record.
    static void SetUpTestSuite()
    {
        certs_ = std::make_unique<TempHome>();
        single_ = MakeTestCertificates(certs_->File("single"), "35010012345678X", "00000001");
    }
    static void TearDownTestSuite() { certs_.reset(); }

    void SetUp() override
    {
        // The bureau starts first because KvntHome needs its port; StartBureau skips PointAt here,
        // since desk_ is still null.
        StartBureau("2026-12-12");
        desk_ = std::make_unique<KvntHome>(bureau_->Port(), single_);
    }

    // Every answer of the test against the description the server gives.
    void TearDown() override
    {
        // Writes the description and every recorded answer as one JSON object per line, then runs
        // openapi_check.py over both. A non-zero exit fails the test and shows its output. The
        // replace handler lets non-UTF-8 bodies such as the PDF be written.
        const std::string document = desk_->home.File("openapi.json");
        std::ofstream(document) << record_.document;
        const std::string lines = desk_->home.File("answers.jsonl");
        std::ofstream out(lines);
        for (const Answer& a : record_.answers)
            out << Json{{"method", a.method}, {"path", a.path}, {"status", a.status}, {"type", a.type}, {"body", a.body}}
                       .dump(-1, ' ', false, Json::error_handler_t::replace)
                << '\n';
        out.close();
        EXPECT_EQ(RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/openapi_check.py " + document + " " +
                             lines + " >" + lines + ".check 2>&1"),
                  0)
            << ReadFileBytes(lines + ".check");
    }

    void StartBureau(const std::string& date, const std::vector<std::string>& more = {})
    {
        // The old bureau is stopped before the new one opens the same state_ directory, so its
        // invoices survive a change of date. The folder is then pointed at the new port.
        bureau_.reset();
        std::vector<std::string> args{"--seed", "demo", "--date", date, "--register-cert-file",
                                      std::string(Single) + ":00000001:" + single_ + "/valid.pem"};
        args.insert(args.end(), more.begin(), more.end());
        bureau_ = std::make_unique<BureauProcess>(state_.File("bureau"), args);
        if (desk_)
            desk_->PointAt(bureau_->Port());
    }
    std::unique_ptr<Served> Serve(std::vector<std::string> args = {}, const std::string& fault = {})
    {
        // --user Single goes first, so the caller's arguments such as --wait or a fault follow it.
        args.insert(args.begin(), {"--user", Single});
        return std::make_unique<Served>(*desk_, args, fault, record_);
    }
    // Every invoice is issued once: the bureau holds the local ones and no other, and the payer has one.
    void IssuedOnceFor(const std::string& payer)
    {
        // Multisets, so a number held twice on one side still counts as a difference: bureau {A,
        // A} against local {A} fails.
        std::multiset<std::string> bureau, local;
        for (const StoreRow& row : BureauStateQuery(state_.File("bureau"), "SELECT kpjl_lsh FROM invoices"))
            bureau.insert(row.Text("kpjl_lsh"));
        for (const StoreRow& row : desk_->Query("SELECT 开票记录流水号 FROM 网络发票开票记录主表"))
            local.insert(row.Text("开票记录流水号"));
        EXPECT_EQ(bureau, local);
        EXPECT_EQ(Local(payer).size(), 1u) << payer;
    }
    std::vector<StoreRow> Local(const std::string& payer)
    {
        return desk_->Query("SELECT * FROM 网络发票开票记录主表 WHERE 付款方名称=:A", {{":A", payer}});
    }
    // The status the bureau keeps for the invoice (FPZT of its record).
    std::string BureauStatus(const std::string& kpjlLsh)
    {
        const auto rows =
            BureauStateQuery(state_.File("bureau"), "SELECT packet FROM invoices WHERE kpjl_lsh='" + kpjlLsh + "'");
        DataSet main, detail;
        // Returns "" when there is no record, the packet cannot be read or its main table does not
        // have exactly one row, so a mismatch fails the comparison instead of throwing.
        if (rows.empty() || !ReadTwoTablePacket(rows.front().Text("packet"), main, detail) || main.RowCount() != 1)
            return {};
        return main.Text(0, "FPZT");
    }

    static std::unique_ptr<TempHome> certs_;
    static std::string single_;
    // Per test: the bureau's state directory, kept across the restarts done by StartBureau.
    TempHome state_;
    std::unique_ptr<BureauProcess> bureau_;
    std::unique_ptr<KvntHome> desk_;
    // Outlives every Served of the test body, which holds a reference to it, and is read in
    // TearDown.
    Record record_;
};
std::unique_ptr<TempHome> ServeTest::certs_;
std::string ServeTest::single_;

TEST_F(ServeTest, IssuesOncePerIdempotencyKeyAndServesTheInvoiceBack)
{
    auto api = Serve();
    // The stock before issuing, kept for the limit comparison at the end.
    const Answer before = api->Send("GET", "/v1/stock");
    ASSERT_EQ(before.status, 200) << before.body;

    const std::string draft = MealJson("付款单位1", "200.50");
    const Answer issued = api->Issue(draft, "order-1001");
    ASSERT_EQ(issued.status, 201) << issued.body;
    const auto local = Local("付款单位1");
    ASSERT_EQ(local.size(), 1u);
    const StoreRow& row = local.front();
    EXPECT_EQ(issued.json["KPJL_LSH"], row.Text("开票记录流水号"));
    EXPECT_EQ(issued.json["JD_FP_DM"], row.Text("机打发票代码"));
    EXPECT_EQ(issued.json["JD_FP_HM"], row.Text("机打发票号码"));
    // The printed code and number are compared joined together, as they are stored in two columns.
    EXPECT_EQ(issued.json["YS_FP_DM"].get<std::string>() + issued.json["YS_FP_HM"].get<std::string>(),
              row.Text("印刷发票代码") + row.Text("印刷发票号码"));
    EXPECT_EQ(issued.json["CXM"], row.Text("查询码"));
    EXPECT_EQ(issued.json["JEXX"], "200.50");
    EXPECT_EQ(issued.json["KP_RQ"], "2026-12-12");
    // Location is /v1/invoices/<kind>/<machine code>/<machine number>, the same path later used
    // for GET and PDF.
    const std::string path = "/v1/invoices/0000011/" + row.Text("机打发票代码") + "/" + row.Text("机打发票号码");
    EXPECT_EQ(issued.Header("Location"), path);

    // The same key again answers the same invoice and issues nothing; with another body it is refused.
    const Answer again = api->Issue(draft, "order-1001");
    EXPECT_EQ(again.status, 201);
    EXPECT_EQ(again.json, issued.json);
    EXPECT_EQ(again.Header("Idempotent-Replayed"), "true");
    // The same key with a different body is refused with 409, and the second payer gets no row, as
    // checked just below.
    EXPECT_EQ(api->Issue(MealJson("付款单位2"), "order-1001").status, 409);
    IssuedOnceFor("付款单位1");
    EXPECT_TRUE(Local("付款单位2").empty());

    EXPECT_EQ(api->Send("GET", path).json, issued.json);
    const Answer list = api->Send("GET", "/v1/invoices?from=2026-12-01&to=2026-12-31&kind=0000011");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json["invoices"], Json::array({issued.json}));
    // A range with nothing issued answers an empty array, not a missing field.
    EXPECT_EQ(api->Send("GET", "/v1/invoices?from=2026-11-01&to=2026-11-30").json["invoices"], Json::array());
    const Answer pdf = api->Send("GET", path + "/pdf");
    ASSERT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.type, "application/pdf");
    std::ofstream(desk_->home.File("copy.pdf"), std::ios::binary) << pdf.body;
    // Needs pdftotext on the machine; the machine number must appear in the PDF's text.
    ASSERT_EQ(RunCommand("pdftotext " + desk_->home.File("copy.pdf") + " " + desk_->home.File("copy.txt")), 0);
    EXPECT_NE(ReadFileBytes(desk_->home.File("copy.txt")).find(row.Text("机打发票号码")), std::string::npos);

    // The NO. has left the stock and the remaining limit is lower by the amount.
    const Answer after = api->Send("GET", "/v1/stock");
    // For the range of the invoice's printed code, the issued number must no longer lie within
    // QSHM..ZZHM.
    for (const Json& range : after.json["stock"])
        if (range["FP_DM"] == row.Text("印刷发票代码")) {
            EXPECT_FALSE(std::stoll(range["QSHM"].get<std::string>()) <= std::stoll(row.Text("印刷发票号码")) &&
                         std::stoll(row.Text("印刷发票号码")) <= std::stoll(range["ZZHM"].get<std::string>()));
        }
    // Rounds the limit to cents: issuing 200.50 must lower it by exactly 20050. It gives -1 when
    // there is no general-invoice limit, so a missing entry shows up as a mismatch.
    const auto generalLimit = [](const Answer& a) {
        for (const Json& limit : a.json["limits"])
            if (limit["FPZL_DM"] == "0000011")
                return std::llround(std::stod(limit["KKJE"].get<std::string>()) * 100);
        return -1LL;
    };
    EXPECT_EQ(generalLimit(after), generalLimit(before) - 20050);
}

// Sub-users of a group often share one program folder; a key is each user's own.
// A customer code names the payer of the catalogue, as in kvnt issue; an unknown one issues nothing.
TEST_F(ServeTest, ADraftNamingACustomerCodeTakesThePayerOfTheCatalogue)
{
    // The catalogue CSV, with CRLF line ends, maps code C01 to a payer and the payer's ID number.
    std::ofstream(desk_->home.File("customers.csv")) << "客户代码,付款方名称,付款方证件号码\r\n"
                                                        "C01,澜州市安居物业有限公司,91420100MA4K000001\r\n";
    ASSERT_EQ(desk_->Run("catalogue import --customers " + desk_->home.File("customers.csv")), 0) << desk_->Messages();
    auto api = Serve();
    const auto draftFor = [](const std::string& code) {
        return R"({"FPZL_DM":"0000011","KH_DM":")" + code +
               R"(","KPR":"王五","HY_DM":"7","HYMX_DM":"48","lines":[{"XM":"物业费","JEXX":"300.00"}]})";
    };
    // An unknown code answers 400 and names the code in the body; no invoice is issued, which
    // IssuedOnceFor confirms later.
    const Answer unknown = api->Issue(draftFor("C99"), "order-c99");
    EXPECT_EQ(unknown.status, 400) << unknown.body;
    EXPECT_NE(unknown.body.find("C99"), std::string::npos) << unknown.body;

    const Answer issued = api->Issue(draftFor("C01"), "order-c01");
    ASSERT_EQ(issued.status, 201) << issued.body;
    const auto local = Local("澜州市安居物业有限公司");
    ASSERT_EQ(local.size(), 1u);
    // The ID number comes from the catalogue, since the draft carries only KH_DM.
    EXPECT_EQ(local.front().Text("付款方证件号码"), "91420100MA4K000001");
    IssuedOnceFor("澜州市安居物业有限公司");
}

TEST_F(ServeTest, AnotherUserOfTheFolderHasKeysOfItsOwn)
{
    std::string first;
    {
        auto api = Serve();
        const Answer issued = api->Issue(MealJson("甲"), "order-1");
        ASSERT_EQ(issued.status, 201) << issued.body;
        first = issued.json["KPJL_LSH"];
    }
    // A second certificate set for Group. The bureau restarts on the same state with this
    // registration added, and the folder's old p12 is removed before the new one is installed.
    const std::string certs = MakeTestCertificates(state_.File("group"), "420102757000002", "00000001");
    StartBureau("2026-12-12", {"--register-cert-file", std::string(Group) + ":00000001:" + certs + "/valid.pem"});
    std::filesystem::remove(desk_->home.File("SC/valid.p12"));
    InstallCertificate(desk_->home, certs);
    Served api(*desk_, {"--user", Group, "--sub", "00000001"}, "", record_);
    // The key used for Single's invoice, order-1, now issues a new invoice and is not answered as
    // a replay.
    const Answer issued = api.Issue(MealJson("乙"), "order-1");
    ASSERT_EQ(issued.status, 201) << issued.body;
    EXPECT_NE(issued.json["KPJL_LSH"], first);
    EXPECT_EQ(issued.Header("Idempotent-Replayed"), "");
    EXPECT_EQ(Local("乙").size(), 1u);
}

TEST_F(ServeTest, RefusesWhatItMustNotIssueAndSaysWhy)
{
    auto api = Serve();
    const struct {
        const char* what;
        std::string body;
        httplib::Headers headers;
        int status;
        std::string detail;  // "": not checked
    } cases[] = {
        {"no key", MealJson("付款单位3"), {}, 400, ""},
        {"an unknown field", R"({"FPZL_DM":"0000011","PAYER":"x"})", {{"Idempotency-Key", "a"}}, 400, "草稿中有未知字段：PAYER"},
        {"no payer", MealJson(""), {{"Idempotency-Key", "b"}}, 422, "[付款方名称]不能为空，请输入信息！"},
        {"above the single-invoice maximum", MealJson("付款单位3", "10000.01"), {{"Idempotency-Key", "c"}}, 422,
         "开票金额大于单张最大金额不能开具，请点击【发票信息】查看单张最大金额"},
        {"a body beyond the limit", std::string(100 * 1024, ' '), {{"Idempotency-Key", "d"}}, 413, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer answer = api->Send("POST", "/v1/invoices", c.body, c.headers);
        EXPECT_EQ(answer.status, c.status) << answer.body;
        EXPECT_EQ(answer.type, "application/problem+json");
        if (!c.detail.empty()) {
            EXPECT_EQ(answer.json["detail"], c.detail);
        }
    }
    EXPECT_TRUE(Local("付款单位3").empty());
    // None of the refused drafts reached the bureau.
    EXPECT_TRUE(BureauStateQuery(state_.File("bureau"), "SELECT 1 FROM invoices").empty());
    // A refused draft's key carries the corrected one.
    EXPECT_EQ(api->Issue(MealJson("付款单位3"), "b").status, 201);

    // One hundred extra headers must be answered 431.
    httplib::Headers many;
    for (int i = 0; i < 100; ++i)
        many.emplace("X-Filler-" + std::to_string(i), "1");
    EXPECT_EQ(api->Send("GET", "/v1/stock", {}, many).status, 431);
    // A wrong token and a missing Authorization header both answer 401.
    const Answer stranger = api->Send("GET", "/v1/stock", {}, {{"Authorization", "Bearer 0000"}}, false);
    EXPECT_EQ(stranger.status, 401);
    EXPECT_EQ(api->Send("GET", "/v1/stock", {}, {}, false).status, 401);
    // The token file is readable by its owner alone, and Stop removes it.
    EXPECT_EQ(ModeOf(desk_->home.File("api-token")), 0600u);
    api->Stop();
    EXPECT_FALSE(std::filesystem::exists(desk_->home.File("api-token")));
}

TEST_F(ServeTest, VoidsThisMonthsInvoiceAndRedLettersLastMonths)
{
    // The November invoice is issued while the bureau's date is 2026-11-20; the restart on the
    // same state moves it to December.
    StartBureau("2026-11-20");
    std::string november, december;
    {
        auto api = Serve();
        const Answer issued = api->Issue(MealJson("十一月"), "nov");
        ASSERT_EQ(issued.status, 201) << issued.body;
        november = "/v1/invoices/0000011/" + issued.json["JD_FP_DM"].get<std::string>() + "/" +
                   issued.json["JD_FP_HM"].get<std::string>();
    }
    StartBureau("2026-12-12");
    auto api = Serve();
    const Answer issued = api->Issue(MealJson("十二月"), "dec");
    ASSERT_EQ(issued.status, 201) << issued.body;
    december = "/v1/invoices/0000011/" + issued.json["JD_FP_DM"].get<std::string>() + "/" +
               issued.json["JD_FP_HM"].get<std::string>();

    // An empty reason is refused with 400 before anything is voided.
    EXPECT_EQ(api->Send("POST", december + "/void", R"({"reason":""})").status, 400);
    const Answer voided = api->Send("POST", december + "/void", R"({"reason":"开错了"})");
    ASSERT_EQ(voided.status, 200) << voided.body;
    EXPECT_EQ(voided.json["FPZT"], "0");
    EXPECT_EQ(voided.json["ZF_YY"], "开错了");
    // The void reaches the bureau's record as well: FPZT 0 there too.
    EXPECT_EQ(BureauStatus(issued.json["KPJL_LSH"]), "0");
    EXPECT_EQ(api->Send("POST", december + "/void", R"({"reason":"开错了"})").json["detail"],
              "该发票已经作废，不能再做作废或红字处理！");

    const Answer lastMonth = api->Send("POST", november + "/void", R"({"reason":"开错了"})");
    EXPECT_EQ(lastMonth.status, 422);
    EXPECT_EQ(lastMonth.json["detail"], "★对不起您的操作有误，只有本月的发票才能作废。");
    // A red-letter invoice for last month's invoice has FPZT 3 and the negated amount, and refers
    // to the original's printed code and number. The original becomes FPZT 2, locally and at the
    // bureau.
    const Answer red = api->Send("POST", november + "/red");
    ASSERT_EQ(red.status, 201) << red.body;
    const Answer original = api->Send("GET", november);
    EXPECT_EQ(red.json["FPZT"], "3");
    EXPECT_EQ(red.json["JEXX"], "-12.50");
    EXPECT_EQ(red.json["YCW_FP_DM"], original.json["YS_FP_DM"]);
    EXPECT_EQ(red.json["YCW_FP_HM"], original.json["YS_FP_HM"]);
    EXPECT_EQ(original.json["FPZT"], "2");
    EXPECT_EQ(BureauStatus(original.json["KPJL_LSH"]), "2");
    // A second red letter is refused with 422, and an invoice that does not exist answers 404.
    EXPECT_EQ(api->Send("POST", november + "/red").status, 422);
    EXPECT_EQ(api->Send("POST", "/v1/invoices/0000011/120260001101/99999999/red").status, 404);
}

// Killed after the journal entry was opened, after the reply came and before it was journalled,
// or with it stored but not committed: the next start settles the exchange, and the same key
// answers the one invoice the bureau holds.
TEST_F(ServeTest, KilledBetweenSendingAndStoringTheSameKeyAnswersTheOneInvoice)
{
    // Each fault point uses its own name as the payer and the key, so the iterations share one
    // folder without colliding.
    for (const char* fault : {"before-send", "reply-unjournalled", "reply-uncommitted"}) {
        SCOPED_TRACE(fault);
        const std::string draft = MealJson(fault);
        {
            auto dying = Serve({}, fault);
            // The server dies mid-request: status 0, then exit status Killed.
            EXPECT_EQ(dying->Issue(draft, fault).status, 0);
            EXPECT_EQ(dying->Stop(), Killed);
        }
        // Nothing is stored locally before the restart; the next server settles the exchange.
        EXPECT_TRUE(Local(fault).empty());
        auto api = Serve();
        const Answer issued = api->Issue(draft, fault);
        ASSERT_EQ(issued.status, 201) << issued.body;
        EXPECT_EQ(api->Issue(draft, fault).json, issued.json);
        const auto local = Local(fault);
        ASSERT_EQ(local.size(), 1u);
        EXPECT_EQ(issued.json["KPJL_LSH"], local.front().Text("开票记录流水号"));
        IssuedOnceFor(fault);
    }
    // After the three restarts, no row of 开票回执日志 is left with 状态 0, 2 or 3.
    EXPECT_TRUE(desk_->Query("SELECT 1 FROM 开票回执日志 WHERE 状态 IN (0, 2, 3)").empty());
}

TEST_F(ServeTest, RequestsTakeTurnsAndABusyFolderIsAnsweredAfterABoundedWait)
{
    {
        auto api = Serve();
        // Six threads share one Served, each with its own payer and key; every invoice must get a
        // distinct printed number.
        std::vector<Answer> answers(6);
        std::vector<std::thread> callers;
        for (std::size_t i = 0; i < answers.size(); ++i)
            callers.emplace_back([&, i] {
                answers[i] = api->Issue(MealJson("并发" + std::to_string(i)), "parallel-" + std::to_string(i));
            });
        for (std::thread& caller : callers)
            caller.join();
        std::set<std::string> numbers;
        for (const Answer& answer : answers) {
            ASSERT_EQ(answer.status, 201) << answer.body;
            numbers.insert(answer.json["YS_FP_DM"].get<std::string>() + answer.json["YS_FP_HM"].get<std::string>());
        }
        EXPECT_EQ(numbers.size(), answers.size());
        for (std::size_t i = 0; i < answers.size(); ++i)
            IssuedOnceFor("并发" + std::to_string(i));
    }

    // A batch holds the folder's issuing lock for its run.
    auto api = Serve({"--wait", "1"});
    // The test takes the batch lock itself. With --wait 1, issuing answers 503 with Retry-After 5
    // while listing still answers 200; once the lock is released, the same key issues.
    const int batch = ::open(desk_->home.File(".kvnt-batch.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(::flock(batch, LOCK_EX), 0);
    const Answer busy = api->Issue(MealJson("等待"), "wait");
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.Header("Retry-After"), "5");
    EXPECT_EQ(api->Send("GET", "/v1/invoices?from=2026-12-01&to=2026-12-31").status, 200);
    ::close(batch);
    EXPECT_EQ(api->Issue(MealJson("等待"), "wait").status, 201);
    IssuedOnceFor("等待");
}

// Offline the tax key takes the invoice; a server killed right after it took one answers that
// invoice for the same key at its next start, from the key.
TEST_F(ServeTest, OfflineTheKeyIssuesOncePerIdempotencyKey)
{
    // A folder for Group's sub-user 00000003, whose tax key file is made and activated by the
    // kvnt-bureau tool at the folder's key path.
    const std::string certs = MakeTestCertificates(state_.File("group"), "420102757000002", "00000003");
    KvntHome keyDesk(bureau_->Port(), certs);
    ASSERT_EQ(RunCommand(std::string(KVNT_BINARY_DIR "/tools/kvnt-bureau ") + BureauStateCommandArgs(state_.File("bureau")) +
                         " issue-key --nsrlsh " + Group + " --fyhh 00000003 --password 123456 --out " +
                         KeyFilePath(keyDesk.home.Dir(), AppConfig(keyDesk.home.Dir())) + " --activate >/dev/null"),
              0);
    const std::vector<std::string> offline{"--user", Group, "--sub", "00000003", "--offline"};
    const std::string draft = R"({"FPZL_DM":"0009011","FKF_MC":"李四","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
                              R"("XM_MC":"安澜花园","XM_BH":"XM001","BDCLPH":"3栋2单元","MJ_BJ":"0",)"
                              R"("lines":[{"JZMJ":"10","DJ":"150.5","KXXZ":"3.售房款"}]})";
    {
        // The after-key fault kills the server right after the key has taken the invoice; the next
        // server answers it from the key.
        Served dying(keyDesk, offline, "after-key", record_);
        EXPECT_EQ(dying.Issue(draft, "offline-1").status, 0);
        EXPECT_EQ(dying.Stop(), Killed);
    }
    Served api(keyDesk, offline, "", record_);
    const Answer issued = api.Issue(draft, "offline-1");
    ASSERT_EQ(issued.status, 201) << issued.body;
    // One line of 10 × 150.5 gives 1505.00.
    EXPECT_EQ(issued.json["JEXX"], "1505.00");
    EXPECT_EQ(api.Issue(draft, "offline-1").json, issued.json);
    EXPECT_EQ(keyDesk.Query("SELECT 1 FROM 网络发票开票记录主表").size(), 1u);
    // A red letter for the invoice issued offline is refused with 409.
    EXPECT_EQ(api.Send("POST", "/v1/invoices/0009011/" + issued.json["JD_FP_DM"].get<std::string>() + "/" +
                                   issued.json["JD_FP_HM"].get<std::string>() + "/red")
                  .status,
              409);
}

} // namespace
} // namespace kvnt::test
