// Online issuing against the reference bureau: every kind, for a single user and a sub-user,
// with real certificates; the local rows, the bureau's rows, the stock and the limits agree.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "TestSupport.h"

#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "invoicing/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace kvnt::test {
namespace {

constexpr const char* Single = "420100000000001";
constexpr const char* Group = "420100000000002";

// A user's program folder logged in at the bureau, issuing without printing.
struct Client : BureauClient {
    using BureauClient::BureauClient;

    IssueOutcome Issue(const InvoiceDraft& draft, KindLimitState& limits) { return Transaction().Issue(draft, limits); }

    // getfpinfo by machine-printed ("1") or printed ("0") code and number.
    DataSet Fetch(const std::string& kind, const std::string& code, const std::string& number, const std::string& flag)
    {
        DataSet main;
        EXPECT_TRUE(BureauClient::Fetch(kind, code, number, flag, main));
        return main;
    }
};

std::vector<std::string> StockRows(const DataSet& stock)
{
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < stock.RowCount(); ++r)
        rows.push_back(stock.Text(r, "FPZL_DM") + stock.Text(r, "FP_DM") + " " + stock.Text(r, "QSHM") + "-" +
                       stock.Text(r, "ZZHM") + " " + stock.Text(r, "SL"));
    return rows;
}

class IssuingTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<TempHome>();
        singleCerts_ = MakeTestCertificates(home_->File("single"), "35010012345678X", "00000001");
        subCerts_ = MakeTestCertificates(home_->File("sub"), "420102757000002", "00000002");
        bureau_ = std::make_unique<BureauProcess>(
            home_->File("bureau"),
            std::vector<std::string>{"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                     std::string(Single) + ":00000001:" + singleCerts_ + "/valid.pem",
                                     "--register-cert-file", std::string(Group) + ":00000002:" + subCerts_ + "/valid.pem"});
    }
    static void TearDownTestSuite()
    {
        bureau_.reset();
        home_.reset();
    }

    static std::unique_ptr<TempHome> home_;
    static std::unique_ptr<BureauProcess> bureau_;
    static std::string singleCerts_, subCerts_;
};
std::unique_ptr<TempHome> IssuingTest::home_;
std::unique_ptr<BureauProcess> IssuingTest::bureau_;
std::string IssuingTest::singleCerts_, IssuingTest::subCerts_;

TEST_F(IssuingTest, EveryKindIssuesAndClientAndBureauAgree)
{
    struct User {
        std::string certificates, id, sub;
    } users[] = {{singleCerts_, Single, ""}, {subCerts_, Group, "00000002"}};
    for (const User& u : users) {
        Client c(bureau_->Port(), u.certificates, u.id, u.sub);
        for (const InvoiceKind& kind : InvoiceKinds()) {
            if (!kind.Issuable())
                continue;
            const std::string code(kind.code);
            SCOPED_TRACE(u.id + " " + code);
            KindLimitState limits;
            c.session.LoadKindLimits(limits, code);
            const Fen before = limits.remaining;
            const InvoiceDraft draft = c.Draft(code, "100.10");
            const IssueOutcome out = c.Issue(draft, limits);
            ASSERT_EQ(out.result, IssueResult::Issued) << c.prompter.Last();
            EXPECT_EQ(limits.remaining, before - out.issued.JEXX);

            const auto local = c.store.Query("SELECT * FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A",
                                             {{":A", out.issued.KPJL_LSH}});
            ASSERT_EQ(local.size(), 1u);
            EXPECT_EQ(local[0].Text("机打发票号码"), out.issued.JD_FP_HM);
            EXPECT_EQ(local[0].Text("发票名称"), KindName(code));
            for (const auto& [flag, codePart, numberPart] :
                 {std::tuple{"1", out.issued.JD_FP_DM, out.issued.JD_FP_HM}, {"0", draft.YS_FP_DM, draft.YS_FP_HM}}) {
                const DataSet remote = c.Fetch(code, codePart, numberPart, flag);
                ASSERT_EQ(remote.RowCount(), 1u) << flag;
                const InvoiceRecord r = RecordFromRow(remote, 0);
                EXPECT_EQ(r.KPJL_LSH + r.FWM + r.CXM + r.KP_RQ, local[0].Text("开票记录流水号") +
                                                                   local[0].Text("防伪码") + local[0].Text("查询码") +
                                                                   local[0].Text("开票日期"));
                EXPECT_EQ(r.JEXX, out.issued.JEXX);
            }
        }
        // A fresh download shows what the client's copies show after its updates.
        InvoiceSession fresh;
        c.Download(fresh);
        EXPECT_EQ(StockRows(fresh.ClientDSNSRJC), StockRows(c.session.ClientDSNSRJC));
        for (const InvoiceKind& kind : InvoiceKinds()) {
            KindLimitState mine, theirs;
            c.session.LoadKindLimits(mine, std::string(kind.code));
            fresh.LoadKindLimits(theirs, std::string(kind.code));
            EXPECT_EQ(mine.remaining, theirs.remaining) << kind.code;
        }
        EXPECT_EQ(c.Fetch(kind::General, "120260001101", "99999999", "1").RowCount(), 0u);
    }
}

TEST_F(IssuingTest, BureauRefusalLeavesTheNumberAndTheLimit)
{
    Client c(bureau_->Port(), singleCerts_, Single, "");
    KindLimitState limits;
    c.session.LoadKindLimits(limits, kind::General);
    limits.singleMax = limits.remaining;  // the client lets through what the bureau refuses
    const InvoiceDraft draft = c.Draft(kind::General, "20000.00");
    const Fen before = limits.remaining;
    const IssueOutcome out = c.Issue(draft, limits);
    EXPECT_EQ(out.result, IssueResult::Refused);
    EXPECT_EQ(out.reply, "■开票金额大于单张最大金额不能开具");
    EXPECT_TRUE(out.sent);
    EXPECT_TRUE(c.session.NumberInStock(kind::General, draft.YS_FP_DM, draft.YS_FP_HM));
    EXPECT_EQ(limits.remaining, before);
    EXPECT_EQ(c.store.Query("SELECT 1 FROM 网络发票开票记录主表").size(), 0u);
}

TEST_F(IssuingTest, KvntStoresAnInvoiceOnceAfterItDiedRightAfterTheReply)
{
    TempHome home;
    CreateDatabase(home.Dir(), AppConfig(home.Dir()), FixedClock(), RegisterKeyDevice);
    {
        LocalStore store;
        store.Open(home.File(LocalStore::FileName));
        PointAtBureau(store, bureau_->Port());
    }
    InstallCertificate(home, singleCerts_);
    std::ofstream(home.File("draft.json"))
        << R"({"FPZL_DM":"0002011","FKF_MC":"付款单位","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
           R"("XM_MC":"安澜花园","XM_BH":"XM001","FKF_BJ":"1","lines":[{"JSXM":"进度款","WSZ_HM":"W1","JEXX":12.5}]})";
    const std::string kvnt = std::string(KVNT_BINARY_DIR) + "/src/kvnt issue --user 420100000000001 --yes --home " +
                             home.Dir() + " --draft " + home.File("draft.json");
    const std::string env = "KVNT_PASSWORD=123456 ";
    EXPECT_NE(RunCommand(env + "KVNT_FAULT=after-reply " + kvnt + " >/dev/null 2>&1"), 0);
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    EXPECT_EQ(store.Query("SELECT 1 FROM 网络发票开票记录主表").size(), 0u);
    // The next start stores it before anything else, and the next invoice takes the next number.
    EXPECT_EQ(RunCommand(env + kvnt + " >" + home.File("out.json") + " 2>/dev/null"), 0);
    const auto rows = store.Query("SELECT 印刷发票号码, 付款方标记, 金额小写 FROM 网络发票开票记录主表 ORDER BY 开票记录流水号");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[0].Text("印刷发票号码"), rows[1].Text("印刷发票号码"));
    EXPECT_EQ(rows[0].Text("付款方标记"), "1");
    EXPECT_EQ(rows[0].Number("金额小写"), 12.5);
    EXPECT_EQ(store.Query("SELECT 1 FROM 开票回执日志 WHERE 状态=1").size(), 2u);
}

} // namespace
} // namespace kvnt::test
