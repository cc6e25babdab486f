// kvnt reconcile against the reference bureau: two program folders of one user, the second a copy
// of the first that missed what the first did since; what differs is named, --fix takes the
// bureau's side and never changes the bureau.
#include "BureauClient.h"
#include "BureauProcess.h"
#include "BureauState.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include "foundation/LocalStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace kvnt::test {
namespace {

constexpr const char* Single = "420100000000001";
constexpr int Differ = 7;

struct Desk : KvntHome {
    using KvntHome::KvntHome;

    // A general invoice of one line for the payer; its stored row.
    StoreRow Issue(const std::string& payer, const std::string& amount)
    {
        std::ofstream(home.File("draft.json"))
            << R"({"FPZL_DM":"0000011","FKF_MC":")" << payer << R"(","FKF_ZJHM":"420100199001011234","KPR":"王五",)"
            << R"("HY_DM":"7","HYMX_DM":"48","lines":[{"XM":"餐费","JEXX":")" << amount << R"("}]})";
        EXPECT_EQ(Run("issue --user " + std::string(Single) + " --yes --draft " + home.File("draft.json")), 0)
            << Messages();
        return Query("SELECT * FROM 网络发票开票记录主表 WHERE 付款方名称=:A", {{":A", payer}}).at(0);
    }
    int Reconcile(const std::string& args = "")
    {
        return Run("reconcile --user " + std::string(Single) + " --month 2026-12 " + args);
    }
    // The report's lines of differences: the difference, then the printed number, then the rest.
    std::map<std::string, std::string> Differences() const
    {
        std::map<std::string, std::string> found;
        std::istringstream out(ReadFileBytes(home.File("out.txt")));
        for (std::string line; std::getline(out, line);) {
            // Split by hand: getline drops an empty last cell.
            std::vector<std::string> cells{""};
            for (const char c : line) {
                if (c == '\t')
                    cells.emplace_back();
                else
                    cells.back().push_back(c);
            }
            if (cells.size() == 12 && cells[0] != "差异")
                found[cells[3] + " " + cells[0]] = cells[7] + "|" + cells[8] + "|" + cells[9] + "|" + cells[10] + "|" + cells[11];
        }
        return found;
    }
};

TEST(ReconcileTest, NamesWhatDiffersFromTheBureauAndFixTakesTheBureausSide)
{
    TempHome state;
    const std::string certs = MakeTestCertificates(state.File("certs"), "35010012345678X", "00000001");
    BureauProcess bureau(state.File("bureau"), {"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                                std::string(Single) + ":00000001:" + certs + "/valid.pem"});
    Desk first(bureau.Port(), certs), second(bureau.Port(), certs);
    const StoreRow one = first.Issue("付款单位1", "12.50");
    const StoreRow two = first.Issue("付款单位2", "13.50");
    first.Issue("付款单位3", "14.50");
    EXPECT_EQ(first.Reconcile(), 0) << first.Messages();
    EXPECT_NE(ReadFileBytes(first.home.File("out.txt")).find("本地与税务局一致"), std::string::npos);

    // The second folder is a backup of the first; the first goes on without it.
    ASSERT_EQ(first.Run("backup --to " + first.home.File("copy.Bak")), 0);
    ASSERT_EQ(second.Run("restore --from " + first.home.File("copy.Bak")), 0) << second.Messages();
    const StoreRow four = first.Issue("付款单位4", "15.50");
    ASSERT_EQ(first.Run("void --user " + std::string(Single) + " --yes --lsh " + two.Text("开票记录流水号") +
                        " --reason 开错了"),
              0)
        << first.Messages();
    // And the copy holds an invoice the bureau never issued, and a total that is not the bureau's.
    {
        LocalStore store;
        store.Open(second.home.File(LocalStore::FileName));
        store.ExecScript("CREATE TEMP TABLE stray AS SELECT * FROM 网络发票开票记录主表 WHERE 付款方名称='付款单位3';"
                         "UPDATE stray SET 开票记录流水号='202612129999999', 印刷发票号码='00000040', 机打发票号码='99999940';"
                         "INSERT INTO 网络发票开票记录主表 SELECT * FROM stray;"
                         "UPDATE 网络发票开票记录主表 SET 金额小写=99.99 WHERE 付款方名称='付款单位1';");
    }
    const std::size_t onBureau = BureauStateQuery(state.File("bureau"), "SELECT 1 FROM invoices").size();

    const std::map<std::string, std::string> differences{
        {"00000040 仅本地有", "正常||14.50||"},
        {four.Text("印刷发票号码") + " 仅税务局有", "|正常||15.50|"},
        {two.Text("印刷发票号码") + " 状态不同", "正常|作废|13.50|13.50|"},
        {one.Text("印刷发票号码") + " 金额不同", "正常|正常|99.99|12.50|"},
    };
    EXPECT_EQ(second.Reconcile(), Differ) << second.Messages();
    EXPECT_EQ(second.Differences(), differences);

    EXPECT_EQ(second.Reconcile("--fix --xlsx " + second.home.File("fix.xlsx")), Differ) << second.Messages();
    std::map<std::string, std::string> fixed = differences;
    fixed[four.Text("印刷发票号码") + " 仅税务局有"] += "已按税务局改正本地";
    fixed[two.Text("印刷发票号码") + " 状态不同"] += "已按税务局改正本地";
    EXPECT_EQ(second.Differences(), fixed);
    ASSERT_EQ(RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py " + second.home.File("fix.xlsx") +
                         " >" + second.home.File("fix.cells")),
              0);
    // The bureau's total of the invoice it alone held, as a number cell.
    std::istringstream cells(ReadFileBytes(second.home.File("fix.cells")));
    int bureauTotals = 0;
    for (std::string line; std::getline(cells, line);)
        bureauTotals += line.rfind("K", 0) == 0 && line.find("\tnumber\t15.50\t") != std::string::npos;
    EXPECT_EQ(bureauTotals, 1);
    EXPECT_EQ(second.Query("SELECT 发票状态 FROM 网络发票开票记录主表 WHERE 付款方名称='付款单位2'").at(0).Text("发票状态"), "0");
    EXPECT_EQ(second.Query("SELECT 开票记录流水号 FROM 网络发票开票记录主表 WHERE 付款方名称='付款单位4'").at(0).Text("开票记录流水号"),
              four.Text("开票记录流水号"));
    EXPECT_EQ(BureauStateQuery(state.File("bureau"), "SELECT 1 FROM invoices").size(), onBureau);

    // What only the bureau can tell is fixed; what it cannot take from us stays named.
    EXPECT_EQ(second.Reconcile(), Differ);
    EXPECT_EQ(second.Differences().size(), 2u);
    second.Query("DELETE FROM 网络发票开票记录主表 WHERE 开票记录流水号='202612129999999'");
    second.Query("UPDATE 网络发票开票记录主表 SET 金额小写=12.5 WHERE 付款方名称='付款单位1'");
    EXPECT_EQ(second.Reconcile(), 0) << second.Messages();
    EXPECT_EQ(second.Run("reconcile --user " + std::string(Single) + " --month 2026-13"), 2);
}

} // namespace
} // namespace kvnt::test
