/*
 * Tests three pure functions of SubUserAmounts on amount DataSets built here from yuan texts.
 * CheckAmountDivision judges a draft that takes amounts from a source row, and returns the refusal
 * text and the field to focus. MoveAmounts moves fen amounts between the rows of one kind and
 * rewrites them as text. CheckAllocation sums one kind's rows and compares them with a taxpayer's
 * limits.
 */
#include "foundation/DataSet.h"
#include "stock/SubUserAmounts.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace kvnt {
namespace {

// Kind codes for FPZL_DM; only General rows appear in TaxpayerLimits.
constexpr const char* General = "0000011";
constexpr const char* Construction = "0002011";

// One amount row: sub-user, kind, monthly limit, increase, issued, offline limit (yuan texts).
struct Amount {
    // Fields are yuan texts; an empty text is stored as an empty cell.
    std::string fyhh, kind, monthly, increase, issued, offline;
};

DataSet Amounts(const std::vector<Amount>& rows)
{
    DataSet amounts;
    // FP_MC and DZXK_JE are defined but never set. FYHMX_LSH is fyhh + kind, so it differs between
    // rows of different holders or kinds.
    amounts.Define({{"FYHH", ColumnType::Text, 8},        {"FP_MC", ColumnType::Text, 100},
                    {"FPZL_DM", ColumnType::Text, 7},     {"DZXK_JE", ColumnType::Float},
                    {"XZKP_JE", ColumnType::Float},       {"ZJKP_JE", ColumnType::Float},
                    {"YKP_JE", ColumnType::Float},        {"FYHMX_LSH", ColumnType::Text, 15},
                    {"LXXK_JE", ColumnType::Float},       {"SQFP_BJ", ColumnType::Text, 1}});
    for (const Amount& a : rows) {
        const std::size_t row = amounts.AppendRow();
        for (const auto& [column, value] : {std::pair<const char*, std::string>{"FYHH", a.fyhh},
                                            {"FPZL_DM", a.kind},
                                            {"XZKP_JE", a.monthly},
                                            {"ZJKP_JE", a.increase},
                                            {"YKP_JE", a.issued},
                                            {"LXXK_JE", a.offline},
                                            {"FYHMX_LSH", a.fyhh + a.kind},
                                            {"SQFP_BJ", "0"}})
            amounts.SetText(row, column, value);
    }
    return amounts;
}

// A single General row, so any other kind in the amounts has no limit to count against.
DataSet TaxpayerLimits(const std::string& total, const std::string& increase)
{
    DataSet limits;
    limits.Define({{"FPZL_DM", ColumnType::Text, 7}, {"KKJE", ColumnType::Float}, {"DYZJXK_JE", ColumnType::Float}});
    const std::size_t row = limits.AppendRow();
    limits.SetText(row, "FPZL_DM", General);
    limits.SetText(row, "KKJE", total);
    limits.SetText(row, "DYZJXK_JE", increase);
    return limits;
}

TEST(SubUserAmountsTest, AmountDialogChecksComeInTheirOrder)
{
    // Source 00000001: monthly 1000.00, increase 100.00, issued 900.00, offline 200.00.
    const DataSet amounts = Amounts({{"00000001", General, "1000.00", "100.00", "900.00", "200.00"}});
    // Starts from a draft that passes: index 0, target "00000002", targetInvoicing "0", a kind
    // name, monthly "100" and no increase. Each case changes only what it needs.
    auto draft = [](auto change) {
        AmountDivisionDraft d{0, "00000002", "0", "通用发票", "100", ""};
        change(d);
        return d;
    };
    struct Case {
        AmountDivisionDraft draft;
        std::string refusal;
        DivisionField focus = DivisionField::None;
    } cases[] = {
        {draft([](auto& d) { d.targetInvoicing = "1"; d.target.clear(); }),
         "分配结存的用户状态为【激活状态】，不能分配发票！"},
        {draft([](auto& d) { d.target.clear(); }), "请选择要分配给予的分用户！"},
        {draft([](auto& d) { d.target = "00000001"; }), "不能给自己分配结存！"},
        {draft([](auto& d) { d.kindName.clear(); }), "发票种类不能为空！"},
        {draft([](auto& d) { d.monthly = " "; }), "分配金额不能同时为空，请至少输入一个分配金额！"},
        {draft([](auto& d) { d.monthly = "1000.01"; }), "分配的限制开票金额不能大于原限开金额！", DivisionField::Monthly},
        {draft([](auto& d) { d.monthly.clear(); d.increase = "100.01"; }), "分配的增加限开金额不能大于原增加限开金额！"},
        {draft([](auto& d) { d.monthly = "150"; d.increase = "50.01"; }), "用户剩余的可开票总金额不能小于已经开票金额！"},
        // Only the increase is divided: the monthly limit stays, so the offline limit still fits.
        {draft([](auto& d) { d.monthly.clear(); d.increase = "100"; }), ""},
        {draft([](auto& d) { d.monthly = "-5"; }), "您输入的分出金额错误，请重新输入！", DivisionField::Monthly},
        {draft([](auto& d) { d.monthly = "200"; }), ""},
    };
    for (const Case& c : cases) {
        const DivisionRefusal refusal = CheckAmountDivision(c.draft, amounts);
        EXPECT_EQ(refusal.text, c.refusal);
        EXPECT_EQ(refusal.focus, c.focus) << c.refusal;
    }
    // The offline limit must stay within what remains online.
    const DataSet offline = Amounts({{"00000001", General, "1000.00", "0", "0", "900.00"}});
    EXPECT_EQ(CheckAmountDivision(draft([](auto& d) { d.monthly = "100.01"; }), offline).text,
              "离线限开金额不能大于在线限开金额！");
}

TEST(SubUserAmountsTest, MovedAmountsLeaveTheSourceAndReachTheTargetOfTheKind)
{
    DataSet amounts = Amounts({{"00000001", General, "1000.00", "100.00", "0", "0"},
                               {"00000001", Construction, "1000.00", "100.00", "0", "0"},
                               {"00000002", General, "0.10", "0", "0", "0"},
                               {"00000003", General, "5.00", "0", "0", "0"}});
    // 20020 fen is 200.20 of monthly limit and 2500 fen is 25.00 of increase. The source General
    // row drops to 799.80 and 75.00, and the target General row rises from 0.10 to 200.30 and
    // 25.00. The Construction row and 00000003 do not change.
    ASSERT_TRUE(MoveAmounts(amounts, General, "00000001", "00000002", 20020, 2500));
    // Monthly limit and increase of each row in yuan, read back as plain numbers.
    const std::pair<double, double> expected[] = {{799.80, 75.00}, {1000.00, 100.00}, {200.30, 25.00}, {5.00, 0}};
    ASSERT_EQ(amounts.RowCount(), std::size(expected));
    for (std::size_t row = 0; row < amounts.RowCount(); ++row) {
        EXPECT_DOUBLE_EQ(std::stod(amounts.Text(row, "XZKP_JE")), expected[row].first) << row;
        EXPECT_DOUBLE_EQ(std::stod(amounts.Text(row, "ZJKP_JE")), expected[row].second) << row;
    }
    DataSet empty = Amounts({});
    // With no rows to move between, the call reports failure.
    EXPECT_FALSE(MoveAmounts(empty, General, "00000001", "00000002", 1, 0));
}

TEST(SubUserAmountsTest, SubmissionChecksTheDistributionAgainstTheTaxpayer)
{
    struct Case {
        const char* what;
        std::string total, increase;
        std::vector<Amount> rows;
        std::string refusal;
    } cases[] = {
        {"a whole distribution", "3000.00", "100.00",
         {{"A", General, "1000.00", "100.00", "1100.00", ""}, {"B", General, "2000.00", "", "", ""}}, ""},
        // Sums are compared in whole yuan, halves rounded to the even neighbour.
        {"half a yuan above an even total", "3000.00", "0",
         {{"A", General, "1000.25", "", "", ""}, {"B", General, "2000.25", "", "", ""}}, ""},
        {"half a yuan above an odd total", "3001.00", "0",
         {{"A", General, "1000.25", "", "", ""}, {"B", General, "2001.25", "", "", ""}},
         "对不起您分配的金额大于了纳税人的总金额！"},
        {"more increase than granted", "3000.00", "100.00",
         {{"A", General, "1000.00", "60.00", "", ""}, {"B", General, "2000.00", "40.01", "", ""}},
         "对不起您分配的当月增加金额大于了纳税人的总金额！"},
        {"less than issued", "3000.00", "0",
         {{"A", General, "1000.00", "", "1000.01", ""}, {"B", General, "2000.00", "", "", ""}},
         "对不起，您分配的金额小于了该分用已经开具的发票金额了"},
        {"online below offline", "3000.00", "0",
         {{"A", General, "1000.00", "", "", "1000.01"}, {"B", General, "0", "", "", "5.00"}},
         "对不起，您分配的在线金额小于离线限开金额了"},
        {"other kinds do not count", "3000.00", "0",
         {{"A", General, "3000.00", "", "", ""}, {"A", Construction, "9999.00", "", "", ""}}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckAllocation(TaxpayerLimits(c.total, c.increase), Amounts(c.rows)), c.refusal) << c.what;
}

} // namespace
} // namespace kvnt
