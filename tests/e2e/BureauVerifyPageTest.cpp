// The bureau's verification page for buyers, in a real browser and as a plain form: invoices
// issued, voided and red-lettered through kvnt answer with their state, the taxpayer, date and
// total; anything that does not match all four answers "查无此发票"; inputs are checked and
// escaped, and an address that asks too often is refused.
#include "BureauProcess.h"
#include "HeadlessBrowser.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace kvnt::test {
namespace {

constexpr const char* Single = "420100000000001";
constexpr const char* Taxpayer = "澜州市示范餐饮有限公司";
constexpr const char* Payer = "澜州市付款单位";
constexpr const char* PayerId = "420100199001011234";

struct Paper {
    std::string code, number, date, amount;
};

Paper PaperOf(const nlohmann::json& invoice)
{
    return {invoice.at("JD_FP_DM"), invoice.at("JD_FP_HM"), invoice.at("KP_RQ"), invoice.at("JEXX")};
}

std::string FormBody(const Paper& p)
{
    return "code=" + p.code + "&number=" + p.number + "&date=" + p.date + "&amount=" + p.amount;
}

class BureauVerifyPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<TempHome>();
        certs_ = MakeTestCertificates(root_->File("certs"), "35010012345678X", "00000001");
    }
    static void TearDownTestSuite() { root_.reset(); }

    void Start(const std::string& date)
    {
        bureau_.reset();
        bureau_ = std::make_unique<BureauProcess>(
            state_.File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", date, "--register-cert-file",
                                                            std::string(Single) + ":00000001:" + certs_ + "/valid.pem"});
        if (client_)
            client_->PointAt(bureau_->Port());
        else
            client_ = std::make_unique<KvntHome>(bureau_->Port(), certs_);
    }

    // kvnt COMMAND as the single user; what it printed as JSON.
    nlohmann::json Kvnt(const std::string& command)
    {
        EXPECT_EQ(client_->Run(command + " --user " + Single + " --yes"), 0) << command << ": " << client_->Messages();
        return nlohmann::json::parse(ReadFileBytes(client_->home.File("out.txt")));
    }
    nlohmann::json Issue(const std::string& amount)
    {
        std::ofstream(client_->home.File("draft.json"))
            << R"({"FPZL_DM":"0000011","FKF_MC":")" << Payer << R"(","FKF_ZJHM":")" << PayerId
            << R"(","KPR":"王五","HY_DM":"7","HYMX_DM":"48","lines":[{"XM":"餐费","JEXX":")" << amount << R"("}]})";
        return Kvnt("issue --draft " + client_->home.File("draft.json"));
    }

    std::string VerifyUrl() const { return "http://127.0.0.1:" + std::to_string(bureau_->Port()) + "/verify"; }

    // Keeps what the browser shows when KVNT_SCREENSHOT_DIR names a folder to look at it later.
    void KeepScreenshot(HeadlessBrowser& browser, const std::string& name)
    {
        if (const char* dir = std::getenv("KVNT_SCREENSHOT_DIR"))
            std::ofstream(std::string(dir) + "/" + name + ".png", std::ios::binary) << browser.Screenshot();
    }

    TempHome state_;
    std::unique_ptr<BureauProcess> bureau_;
    std::unique_ptr<KvntHome> client_;
    static std::unique_ptr<TempHome> root_;
    static std::string certs_;
};
std::unique_ptr<TempHome> BureauVerifyPageTest::root_;
std::string BureauVerifyPageTest::certs_;

TEST_F(BureauVerifyPageTest, TheHolderOfAnInvoiceLearnsItsStateAndNothingMore)
{
    Start("2026-11-30");
    const nlohmann::json reversed = Issue("300.00");
    Start("2026-12-12");
    const nlohmann::json real = Issue("180.00");
    const nlohmann::json voided = Issue("66.60");
    Kvnt("void --lsh " + voided.at("KPJL_LSH").get<std::string>() + " --reason 开错");
    const nlohmann::json red = Kvnt("red --lsh " + reversed.at("KPJL_LSH").get<std::string>());
    ASSERT_EQ(red.at("JEXX"), "-300.00");

    // A buyer on a phone: the form, filled in and sent as a browser sends it, without script.
    HeadlessBrowser browser;
    browser.Open(VerifyUrl());
    EXPECT_EQ(browser.Evaluate("document.title"), "网络发票查验");
    EXPECT_EQ(browser.Evaluate("document.scripts.length"), 0);
    KeepScreenshot(browser, "verify-form");
    const auto send = [&](const Paper& p) {
        browser.EvaluateAndWaitForLoad("document.getElementById('code').value='" + p.code +
                                       "';document.getElementById('number').value='" + p.number +
                                       "';document.getElementById('date').value='" + p.date +
                                       "';document.getElementById('amount').value='" + p.amount +
                                       "';document.querySelector('button[type=submit]').click()");
    };
    const Paper paper = PaperOf(real);
    send(paper);
    KeepScreenshot(browser, "verify-real");
    EXPECT_EQ(browser.Evaluate("document.getElementById('result').innerText"), "发票真实有效");
    EXPECT_EQ(browser.Evaluate("document.getElementById('taxpayer').innerText"), Taxpayer);
    EXPECT_EQ(browser.Evaluate("document.getElementById('issued').innerText"), "2026-12-12");
    EXPECT_EQ(browser.Evaluate("document.getElementById('total').innerText"), "180.00");
    for (const char* secret : {Payer, PayerId})
        EXPECT_EQ(browser.Text().find(secret), std::string::npos) << secret;

    Paper wrong = paper;
    wrong.amount = "180.01";
    send(wrong);
    KeepScreenshot(browser, "verify-wrong");
    EXPECT_EQ(browser.Evaluate("document.getElementById('result').innerText"), "查无此发票");
    EXPECT_EQ(browser.Text().find(Taxpayer), std::string::npos);

    // Each state, and each field that does not match, as the plain form posts them.
    Paper otherNumber = paper, otherDate = paper;
    otherNumber.number = paper.number == "00000001" ? "00000002" : "00000001";
    otherDate.date = "2026-12-11";
    const struct {
        Paper paper;
        std::string answer;
    } cases[] = {
        {PaperOf(reversed), "发票已开具红字发票"},
        {PaperOf(red), "发票真实有效"},
        {PaperOf(voided), "发票已作废"},
        {otherNumber, "查无此发票"},
        {otherDate, "查无此发票"},
    };
    for (const auto& c : cases) {
        const HttpReply reply = HttpPost(VerifyUrl(), FormBody(c.paper));
        EXPECT_EQ(reply.status, 200);
        EXPECT_NE(reply.body.find("<h2 id=\"result\">" + c.answer + "</h2>"), std::string::npos) << FormBody(c.paper);
        EXPECT_EQ(reply.body.find(Taxpayer) != std::string::npos, c.answer != "查无此发票") << FormBody(c.paper);
    }

    // What was typed comes back escaped, with what is wrong with it.
    const HttpReply bad =
        HttpGet(VerifyUrl() + "?code=%3Cscript%3Ealert(1)%3C%2Fscript%3E&number=1&date=2026-12-12&amount=1.00");
    EXPECT_EQ(bad.status, 400);
    EXPECT_NE(bad.body.find("发票代码应为12位数字"), std::string::npos);
    EXPECT_EQ(bad.body.find("<script>"), std::string::npos);
    EXPECT_NE(bad.body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
}

TEST_F(BureauVerifyPageTest, AnAddressThatAsksTooOftenIsRefused)
{
    Start("2026-12-12");
    const Paper nothing{"120260001101", "00000001", "2026-12-12", "1.00"};
    // The form itself is no attempt.
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(HttpGet(VerifyUrl()).status, 200);
    int answered = 0;
    HttpReply reply;
    while ((reply = HttpPost(VerifyUrl(), FormBody(nothing))).status == 200 && answered < 20)
        ++answered;
    // Ten at once; one more may have come back meanwhile.
    EXPECT_GE(answered, 10);
    EXPECT_LE(answered, 11);
    EXPECT_EQ(reply.status, 429);
    EXPECT_NE(reply.body.find("查询过于频繁"), std::string::npos);
}

// Behind a trusted load balancer the attempts are counted per client it names, not for the balancer.
TEST_F(BureauVerifyPageTest, BehindATrustedBalancerEachClientHasItsOwnAttempts)
{
    bureau_ = std::make_unique<BureauProcess>(state_.File("bureau"),
                                              std::vector<std::string>{"--seed", "demo", "--trusted-proxy", "127.0.0.1"});
    const Paper nothing{"120260001101", "00000001", "2026-12-12", "1.00"};
    httplib::Client http("127.0.0.1", bureau_->Port());
    const auto ask = [&](const std::string& client) {
        const auto reply = http.Post("/verify", httplib::Headers{{"X-Forwarded-For", client}}, FormBody(nothing),
                                     "application/x-www-form-urlencoded");
        return reply ? reply->status : 0;
    };
    int answered = 0;
    while (ask("198.51.100.7") == 200 && answered < 20)
        ++answered;
    EXPECT_LE(answered, 11);
    EXPECT_EQ(ask("198.51.100.7"), 429);
    EXPECT_EQ(ask("198.51.100.8"), 200);
}

} // namespace
} // namespace kvnt::test
