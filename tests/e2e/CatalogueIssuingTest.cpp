// A customer code in place of the payer, in kvnt issue and kvnt batch, against the reference
// bureau: the invoice the bureau issues carries the catalogue's payer; an unknown code is refused
// by name and issues nothing.
#include "BureauProcess.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace kvnt::test {
namespace {

// The only user the tests issue as; SetUp registers the test certificate valid.pem for it with the
// bureau under "00000001".
constexpr const char* Single = "420100000000001";

// Each test gets a fresh bureau seeded "demo" and fixed on 2026-12-12, and a kvnt home whose
// customer catalogue already holds C01.
class CatalogueIssuingTest : public ::testing::Test {
protected:
    // The certificates are made once for the whole suite and shared by every test's bureau and
    // client.
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<TempHome>();
        certs_ = MakeTestCertificates(root_->File("certs"), "35010012345678X", "00000001");
    }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override
    {
        // The bureau must start first, because the client is built from its port.
        bureau_ = std::make_unique<BureauProcess>(
            state_.File("bureau"), std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12",
                                                            "--register-cert-file",
                                                            std::string(Single) + ":00000001:" + certs_ + "/valid.pem"});
        client_ = std::make_unique<KvntHome>(bureau_->Port(), certs_);
        // The header names the catalogue columns in Chinese, and rows end in CRLF; the only
        // customer is C01.
        Write("customers.csv", "客户代码,付款方名称,付款方证件号码\r\n"
                               "C01,澜州市安居物业有限公司,91420100MA4K000001\r\n");
        ASSERT_EQ(client_->Run("catalogue import --customers " + File("customers.csv")), 0) << client_->Messages();
    }

    void Write(const std::string& name, const std::string& bytes) { std::ofstream(File(name)) << bytes; }
    std::string File(const std::string& name) const { return client_->home.File(name); }
    // Payer name and id of every stored invoice, in the order they were stored.
    std::vector<std::string> Payers()
    {
        std::vector<std::string> payers;
        // Ordering by rowid gives the order of storing, so the batch test can compare payers row
        // by row; an empty result means nothing was stored.
        for (const StoreRow& row : client_->Query("SELECT 付款方名称, 付款方证件号码 FROM 网络发票开票记录主表 ORDER BY rowid"))
            payers.push_back(row.Text("付款方名称") + " " + row.Text("付款方证件号码"));
        return payers;
    }

    TempHome state_;
    std::unique_ptr<BureauProcess> bureau_;
    std::unique_ptr<KvntHome> client_;
    static std::unique_ptr<TempHome> root_;
    static std::string certs_;
};
std::unique_ptr<TempHome> CatalogueIssuingTest::root_;
std::string CatalogueIssuingTest::certs_;

TEST_F(CatalogueIssuingTest, IssueTakesThePayerOfTheCustomerCode)
{
    // The draft names only a customer code, with no payer name or id, so any payer on the stored
    // invoice must come from the catalogue.
    const std::string draft = R"({"FPZL_DM":"0000011","KH_DM":"%s","KPR":"王五","HY_DM":"7","HYMX_DM":"48",)"
                              R"("lines":[{"XM":"物业费","JEXX":"300.00"}]})";
    const auto draftFor = [&](const std::string& code) {
        std::string text = draft;
        // Only the first "%s" is replaced; the draft holds exactly one.
        return text.replace(text.find("%s"), 2, code);
    };
    Write("unknown.json", draftFor("C99"));
    // An unknown code ends with exit code 2, and the empty store afterwards shows that nothing was
    // issued.
    EXPECT_EQ(client_->Run("issue --user " + std::string(Single) + " --yes --draft " + File("unknown.json")), 2);
    EXPECT_NE(client_->Messages().find("客户信息表中没有这个客户代码：C99"), std::string::npos) << client_->Messages();
    EXPECT_TRUE(Payers().empty());

    Write("known.json", draftFor("C01"));
    ASSERT_EQ(client_->Run("issue --user " + std::string(Single) + " --yes --draft " + File("known.json")), 0)
        << client_->Messages();
    EXPECT_EQ(Payers(), std::vector<std::string>{"澜州市安居物业有限公司 91420100MA4K000001"});
    EXPECT_NE(ReadFileBytes(File("out.txt")).find("澜州市安居物业有限公司"), std::string::npos);
}

TEST_F(CatalogueIssuingTest, BatchTakesThePayerOfTheCustomerCodeAndRefusesAnUnknownOne)
{
    // Row 1 uses the known C01, row 2 the unknown C02, and row 3 gives its payer directly with no
    // code.
    Write("batch.csv", "ID,FPZL_DM,KH_DM,FKF_MC,FKF_ZJHM,KPR,HY_DM,HYMX_DM,XM,JEXX\r\n"
                       "1,0000011,C01,,,王五,7,48,物业费,300.00\r\n"
                       "2,0000011,C02,,,王五,7,48,物业费,200.00\r\n"
                       "3,0000011,,澜州市付款单位,420100199001011234,王五,7,48,餐费,100.00\r\n");
    // Exit code 1 here comes with rows 1 and 3 stored in file order while row 2 is refused by
    // name.
    EXPECT_EQ(client_->Run("batch --user " + std::string(Single) + " --yes --in " + File("batch.csv") + " --report " +
                           File("report.xlsx")),
              1)
        << client_->Messages();
    EXPECT_NE(client_->Messages().find("客户信息表中没有这个客户代码：C02"), std::string::npos) << client_->Messages();
    EXPECT_EQ(Payers(), (std::vector<std::string>{"澜州市安居物业有限公司 91420100MA4K000001",
                                                  "澜州市付款单位 420100199001011234"}));

    // Once the customer is in the catalogue, running the file again issues the one left.
    Write("more.csv", "客户代码,付款方名称,付款方证件号码\r\nC02,澜州市新客户,420100199001019999\r\n");
    ASSERT_EQ(client_->Run("catalogue import --customers " + File("more.csv")), 0) << client_->Messages();
    // The same file runs again: the count goes from 2 to 3, so rows 1 and 3 are not issued twice,
    // and the last stored payer is C02's.
    EXPECT_EQ(client_->Run("batch --user " + std::string(Single) + " --yes --in " + File("batch.csv")), 0)
        << client_->Messages();
    EXPECT_EQ(Payers().size(), 3u);
    EXPECT_EQ(Payers().back(), "澜州市新客户 420100199001019999");
}

} // namespace
} // namespace kvnt::test
