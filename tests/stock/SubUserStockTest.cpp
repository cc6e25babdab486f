/*
 * Tests the range functions of SubUserStock on a stock DataSet laid out in the bureau packet's
 * column order. CutRange removes numbers from one holder's range, MoveStock cuts numbers from a
 * source row and joins them to the target's adjacent ranges of the same code, CheckStockMove
 * validates a dialog draft, and RemoveDuplicateRanges and DeletionList prepare a submission. Rows
 * reads the stock back and checks on every row that SL equals last minus first plus one, so each
 * edit must keep SL in step with QSHM and ZZHM. RangeReport carries refusals to the prompter and
 * the error log.
 */
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "stock/SubUserStock.h"

#include <gtest/gtest.h>

#include <tuple>

namespace kvnt::test {
namespace {

// Code and OtherCode differ only in their last two digits, so adjacent numbers under different
// codes can be told apart.
constexpr const char* General = "0000011";
constexpr const char* Code = "242012600011";
constexpr const char* OtherCode = "242012600012";

// One stock row as the tests write it: holder, code, first and last number.
struct Row {
    std::string holder;
    std::string code;
    std::int64_t first, last;
    // Defaulted equality lets EXPECT_EQ compare whole vectors of rows.
    bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r)
{
    // substr(10) prints the last two characters of a 12-character code, "11" or "12". A code
    // shorter than 11 characters would throw out_of_range.
    return out << r.holder << ":" << r.code.substr(10) << ":" << r.first << "-" << r.last;
}

// The sub-user stock in the column order of the bureau's packet; SL is checked on every read.
DataSet Stock(const std::vector<Row>& rows)
{
    DataSet stock;
    stock.Define({{"NSRJC_LSH", ColumnType::Text, 15}, {"NSRLSH", ColumnType::Text, 15},
                  {"FP_MC", ColumnType::Text, 100},   {"SWJG_DM", ColumnType::Text, 11},
                  {"FPZL_DM", ColumnType::Text, 7},   {"FP_DM", ColumnType::Text, 12},
                  {"QSHM", ColumnType::Float},        {"ZZHM", ColumnType::Float},
                  {"SL", ColumnType::Float},          {"FYH_DM", ColumnType::Text, 8},
                  {"SQFP_BJ", ColumnType::Text, 1}});
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::size_t row = stock.AppendRow();
        // NSRJC_LSH is numbered from 1 in row order, which is what DeletionList quotes.
        stock.SetText(row, "NSRJC_LSH", std::to_string(i + 1));
        stock.SetText(row, "NSRLSH", "420100000000002");
        stock.SetText(row, "FP_MC", "通用发票");
        stock.SetText(row, "SWJG_DM", "24201020000");
        stock.SetText(row, "FPZL_DM", General);
        stock.SetText(row, "FP_DM", rows[i].code);
        stock.SetText(row, "QSHM", std::to_string(rows[i].first));
        // ZZHM is written with ".0" so that reads must accept the decimal form of a number.
        stock.SetText(row, "ZZHM", std::to_string(rows[i].last) + ".0");
        stock.SetText(row, "SL", std::to_string(rows[i].last - rows[i].first + 1));
        stock.SetText(row, "FYH_DM", rows[i].holder);
        stock.SetText(row, "SQFP_BJ", "0");
    }
    return stock;
}

std::vector<Row> Rows(const DataSet& stock)
{
    std::vector<Row> out;
    for (std::size_t row = 0; row < stock.RowCount(); ++row) {
        // RangeNumber returns an optional, dereferenced here on the assumption that every cell
        // parses.
        const Row r{stock.Text(row, "FYH_DM"), stock.Text(row, "FP_DM"), *RangeNumber(stock.Text(row, "QSHM")),
                    *RangeNumber(stock.Text(row, "ZZHM"))};
        EXPECT_EQ(*RangeNumber(stock.Text(row, "SL")), r.last - r.first + 1) << r;
        out.push_back(r);
    }
    return out;
}

class SubUserStockTest : public ::testing::Test {
protected:
    StockMoveDraft Draft(std::size_t row, const std::string& target, std::int64_t start, std::int64_t end)
    {
        // Fields: source row, target, targetInvoicing "0", kind name, and the start and end
        // numbers as text.
        return {row, target, "0", "通用发票", std::to_string(start), std::to_string(end)};
    }

    TempHome home;
    FixedClock clock;
    RecordingPrompter prompter;
    ErrorLog log{home.Dir(), clock};
    // report holds prompter and log, which are declared before it.
    RangeReport report{prompter, clock, log};
};

TEST_F(SubUserStockTest, CutTakesNumbersFromTheStartTheEndTheMiddleOrTheWhole)
{
    struct Case {
        std::int64_t start, end;
        std::vector<Row> left;
    } cases[] = {
        {1001, 1010, {{"A", Code, 1011, 1050}}},
        {1041, 1050, {{"A", Code, 1001, 1040}}},
        {1011, 1020, {{"A", Code, 1001, 1010}, {"A", Code, 1021, 1050}}},
        {1001, 1050, {}},
    };
    for (const Case& c : cases) {
        DataSet stock = Stock({{"B", Code, 1001, 1050}, {"A", OtherCode, 1001, 1050}, {"A", Code, 1001, 1050}});
        ASSERT_TRUE(CutRange(stock, {General, Code, "A"}, c.start, c.end, report)) << c.start;
        std::vector<Row> expected{{"B", Code, 1001, 1050}, {"A", OtherCode, 1001, 1050}};
        expected.insert(expected.end(), c.left.begin(), c.left.end());
        EXPECT_EQ(Rows(stock), expected) << c.start << "-" << c.end;
    }
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(SubUserStockTest, CutOfNumbersTheHolderDoesNotHoldWhollyIsRefused)
{
    const std::vector<Row> rows{{"A", Code, 1001, 1050}, {"A", Code, 1101, 1150}, {"B", Code, 1051, 1100}};
    // Each cut must lie wholly inside one range of holder A with this code. The refusal leaves the
    // stock unchanged and shows one info message.
    const std::pair<std::int64_t, std::int64_t> outside[] = {
        {1040, 1060},  // runs past the end of a range
        {1000, 1010},  // starts before it
        {1051, 1060},  // another holder's numbers
        {1045, 1105},  // spans two ranges of the holder
    };
    for (const auto& [start, end] : outside) {
        DataSet stock = Stock(rows);
        prompter.messages.clear();
        EXPECT_FALSE(CutRange(stock, {General, Code, "A"}, start, end, report));
        EXPECT_EQ(Rows(stock), rows);
        EXPECT_EQ(prompter.messages, std::vector<std::string>{"info:查询不到符合条件的号码段！"});
    }
    DataSet empty = Stock({});
    prompter.messages.clear();
    // With no rows at all, the cut fails without any message.
    EXPECT_FALSE(CutRange(empty, {General, Code, "A"}, 1, 2, report));
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(SubUserStockTest, MovedNumbersJoinAdjacentRangesOfTheTargetOrBecomeARow)
{
    struct Case {
        const char* what;
        std::vector<Row> before;
        std::int64_t start, end;
        std::vector<Row> after;
    } cases[] = {
        {"whole range to a target without neighbours",
         {{"A", Code, 101, 200}, {"B", Code, 501, 600}},
         101, 200,
         {{"B", Code, 501, 600}, {"B", Code, 101, 200}}},
        {"middle of a range",
         {{"A", Code, 1, 300}},
         101, 200,
         {{"A", Code, 1, 100}, {"A", Code, 201, 300}, {"B", Code, 101, 200}}},
        {"into the gap between two ranges of the target",
         {{"B", Code, 1, 100}, {"A", Code, 101, 200}, {"B", Code, 201, 300}},
         101, 200,
         {{"B", Code, 1, 300}}},
        {"the gap, the following range listed first",
         {{"B", Code, 201, 300}, {"A", Code, 101, 200}, {"B", Code, 1, 100}},
         101, 200,
         {{"B", Code, 1, 300}}},
        {"after a range of the target",
         {{"B", Code, 1, 100}, {"A", Code, 101, 300}},
         101, 150,
         {{"B", Code, 1, 150}, {"A", Code, 151, 300}}},
        {"before a range of the target, not one of another code",
         {{"B", OtherCode, 101, 150}, {"B", Code, 151, 200}, {"A", Code, 101, 150}},
         101, 150,
         {{"B", OtherCode, 101, 150}, {"B", Code, 101, 200}}},
    };
    for (const Case& c : cases) {
        DataSet stock = Stock(c.before);
        // Finds the first row held by A as the source, whatever its position.
        std::size_t source = 0;
        while (stock.Text(source, "FYH_DM") != "A")
            ++source;
        ASSERT_TRUE(MoveStock(stock, Draft(source, "B", c.start, c.end), "420100000000002", report)) << c.what;
        EXPECT_EQ(Rows(stock), c.after) << c.what;
    }
}

TEST_F(SubUserStockTest, NewRowOfTheTargetCarriesTheSourceRowsKindAndTaxpayer)
{
    DataSet stock = Stock({{"A", Code, 1001, 1010}});
    // Moving the whole only range leaves one row, now B's, with the source's kind, name, code,
    // taxpayer and SWJG_DM, and with NSRJC_LSH empty.
    ASSERT_TRUE(MoveStock(stock, Draft(0, "B", 1001, 1010), "420100000000002", report));
    ASSERT_EQ(stock.RowCount(), 1u);
    for (const auto& [column, value] :
         {std::pair<const char*, const char*>{"FYH_DM", "B"}, {"FPZL_DM", General}, {"FP_MC", "通用发票"},
          {"FP_DM", Code}, {"NSRLSH", "420100000000002"}, {"SWJG_DM", "24201020000"}, {"NSRJC_LSH", ""}})
        EXPECT_EQ(stock.Text(0, column), value) << column;
}

TEST_F(SubUserStockTest, StockDialogChecksComeInTheirOrder)
{
    const DataSet stock = Stock({{"A", Code, 1001, 1050}});
    auto draft = [&](auto change) {
        StockMoveDraft d = Draft(0, "B", 1001, 1010);
        change(d);
        return d;
    };
    struct Case {
        StockMoveDraft draft;
        std::string refusal;
    } cases[] = {
        {draft([](auto& d) { d.targetInvoicing = "1"; d.target.clear(); }),
         "分配结存的用户状态为【激活状态】，不能分配发票！"},
        {draft([](auto& d) { d.target.clear(); d.start.clear(); }), "请选择要分配给予的分用户！"},
        {draft([](auto& d) { d.target = "A"; }), "不能给自己分配结存！"},
        {draft([](auto& d) { d.kindName.clear(); d.start.clear(); }), "发票种类不能为空！"},
        {draft([](auto& d) { d.start.clear(); d.end.clear(); }), "请输入待分发票起始号码！"},
        {draft([](auto& d) { d.end.clear(); }), "请输入待份发票终止号码！"},
        {draft([](auto& d) { d.start = "1011"; }), "您输入的号码段错误，请重新输入。"},
        {draft([](auto&) {}), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckStockMove(c.draft, stock), c.refusal);
}

TEST_F(SubUserStockTest, RepeatedAndEmptyRangesAreDroppedBeforeSubmission)
{
    DataSet stock = Stock({{"A", Code, 1, 10}, {"B", Code, 1, 10}, {"A", OtherCode, 1, 10}, {"C", Code, 20, 30},
                           {"A", Code, 40, 50}, {"C", Code, 1, 5}});
    // Row 4, A's 40-50, gets SL "0" and is dropped as empty before Rows would check its count.
    stock.SetText(4, "SL", "0");
    // B's 1-10 repeats A's range under the same code, and C's 1-5 overlaps it. Both are dropped
    // and the earlier row is kept. The same numbers under OtherCode stay.
    RemoveDuplicateRanges(stock, report);
    EXPECT_EQ(Rows(stock), (std::vector<Row>{{"A", Code, 1, 10}, {"A", OtherCode, 1, 10}, {"C", Code, 20, 30}}));
}

TEST_F(SubUserStockTest, DeletionListQuotesEveryRowKey)
{
    // Each row's NSRJC_LSH is quoted and joined with commas; an empty stock gives an empty string.
    EXPECT_EQ(DeletionList(Stock({{"A", Code, 1, 10}, {"B", Code, 11, 20}, {"C", Code, 21, 30}})), "'1','2','3'");
    EXPECT_EQ(DeletionList(Stock({})), "");
}

} // namespace
} // namespace kvnt::test
