/*
 * Exercises the invoice stock and limit helpers against DataSets laid out like the server's
 * tables. Number ranges are consumed, looked up and walked to find the next number, and per-kind
 * limits are loaded, checked and reduced in whole fen. Stock and Limits fill tables row by row,
 * and Rows and Row turn stock tables into strings that can be compared. Tests call either the free
 * functions or the InvoiceSession wrappers that work on the session's own tables. Warnings go to a
 * RecordingPrompter, so a test can tell a silent empty result from one that was reported.
 */
#include "TestSupport.h"

#include "foundation/DataSet.h"
#include "values/InvoiceKind.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/Stock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvnt {
namespace {

// Two 12-character codes that differ only in the last digit, so a code lookup has to match
// exactly.
constexpr const char* Code = "242012600011";
constexpr const char* Code2 = "242012600012";

// One stock row; first and last are both inclusive.
struct Range {
    std::string kind, code;
    long long first, last;
};

// The stock as the server sends it: integer columns, rows in the server's order.
DataSet Stock(const std::vector<Range>& ranges)
{
    DataSet stock;
    stock.Define({{"FPZL_DM", ColumnType::Text, 7},
                  {"FP_DM", ColumnType::Text, 12},
                  {"QSHM", ColumnType::Integer},
                  {"ZZHM", ColumnType::Integer},
                  {"SL", ColumnType::Integer},
                  {"FP_MC", ColumnType::Text, 100}});
    // Rows keep the order of the input vector, so tests can place a kind's rows out of code or
    // number order.
    for (const Range& r : ranges) {
        const std::size_t row = stock.AppendRow();
        stock.SetText(row, "FPZL_DM", r.kind);
        stock.SetText(row, "FP_DM", r.code);
        stock.SetText(row, "QSHM", std::to_string(r.first));
        stock.SetText(row, "ZZHM", std::to_string(r.last));
        // SL is derived rather than given, so a range written backwards, such as 5-4, gets SL 0.
        stock.SetText(row, "SL", std::to_string(r.last - r.first + 1));
        stock.SetText(row, "FP_MC", KindName(r.kind));
    }
    return stock;
}

// "kind code first-last SL name" per row, in order.
std::vector<std::string> Rows(const DataSet& stock)
{
    std::vector<std::string> rows;
    for (std::size_t r = 0; r < stock.RowCount(); ++r)
        rows.push_back(stock.Text(r, "FPZL_DM") + " " + stock.Text(r, "FP_DM") + " " + stock.Text(r, "QSHM") + "-" +
                       stock.Text(r, "ZZHM") + " " + stock.Text(r, "SL") + " " + stock.Text(r, "FP_MC"));
    return rows;
}

// Expected Rows output for one row; range is the "first-last" text, and the name comes from
// KindName just as Stock fills FP_MC.
std::string Row(const std::string& kind, const std::string& code, const std::string& range, const std::string& count)
{
    return kind + " " + code + " " + range + " " + count + " " + KindName(kind);
}

TEST(StockTest, ConsumeNumberShrinksSplitsOrRemovesTheRangeHoldingIt)
{
    const std::string g = kind::General;
    const std::string c = kind::Construction;
    const struct {
        const char* name;
        std::vector<Range> stock;
        const char* number;
        std::vector<std::string> after;
    } cases[] = {
        {"single number", {{g, Code, 100, 100}}, "00000100", {}},
        {"middle splits", {{g, Code, 100, 199}}, "00000150",
         {Row(g, Code, "100-149", "50"), Row(g, Code, "151-199", "49")}},
        {"first", {{g, Code, 100, 199}}, "00000100", {Row(g, Code, "101-199", "99")}},
        {"last", {{g, Code, 100, 199}}, "00000199", {Row(g, Code, "100-198", "99")}},
        {"outside", {{g, Code, 100, 199}}, "00000200", {Row(g, Code, "100-199", "100")}},
        {"other kind and code untouched",
         {{c, Code, 100, 199}, {g, Code2, 100, 199}, {g, Code, 100, 100}},
         "00000100",
         {Row(c, Code, "100-199", "100"), Row(g, Code2, "100-199", "100")}},
        {"not a number", {{g, Code, 100, 199}}, "0000x150", {Row(g, Code, "100-199", "100")}},
    };
    // In the "middle splits" case, consuming 150 from 100-199 leaves 100-149 with SL 50 and
    // 151-199 with SL 49. The counts are recomputed and the order is kept.
    for (const auto& tc : cases) {
        DataSet stock = Stock(tc.stock);
        // Every case consumes under kind g and Code, so only a row matching both is affected. In
        // the "other kind and code untouched" case its 100-100 row disappears, while the rows with
        // the same code under another kind, or the same kind under Code2, stay.
        ConsumeNumber(stock, g, Code, tc.number);
        EXPECT_EQ(Rows(stock), tc.after) << tc.name;
    }
}

TEST(StockTest, FirstNumberIsTheKindsFirstRowPaddedToEightDigits)
{
    test::RecordingPrompter prompter;
    // The General rows are not first in the table. FirstNumber takes General's first row, Code
    // 42-50, giving Code followed by "00000042": 12 plus 8 characters. RealEstate's only row has
    // SL 0.
    const DataSet stock = Stock({{kind::Construction, Code2, 7, 9}, {kind::General, Code, 42, 50},
                                 {kind::General, Code2, 1, 5}, {kind::RealEstate, Code, 5, 4}});
    const std::string first = FirstNumber(stock, kind::General, prompter);
    EXPECT_EQ(first, std::string(Code) + "00000042");
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(FirstNumber(stock, kind::RealEstate, prompter), "");  // an empty range
    EXPECT_TRUE(prompter.messages.empty());

    // A kind with no row at all, unlike one with an empty range, raises the NoStockText warning.
    EXPECT_EQ(FirstNumber(stock, kind::InsuranceTwoPart, prompter), "");
    EXPECT_EQ(prompter.messages, std::vector<std::string>{std::string("warning:") + NoStockText});
}

TEST(StockTest, NextNumberWalksRangesAndThenTheRemainingStock)
{
    test::RecordingPrompter prompter;
    InvoiceSession session;
    // Two General ranges of two numbers each, under different codes, to show the walk moving from
    // one code to the next.
    session.ClientDSNSRJC = Stock({{kind::General, Code, 100, 101}, {kind::General, Code2, 500, 501}});
    const std::string g = kind::General;

    // An empty previous number starts at the lowest free number of the given code.
    EXPECT_EQ(session.NextNumber(g, Code, "", prompter), std::string(Code) + "00000100");
    session.ConsumeNumber(g, Code, "00000100");
    EXPECT_EQ(session.NextNumber(g, Code, "00000100", prompter), std::string(Code) + "00000101");
    session.ConsumeNumber(g, Code, "00000101");
    // After the last number of a range: the lowest free number of the kind's first remaining range.
    EXPECT_EQ(session.NextNumber(g, Code, "00000101", prompter), std::string(Code2) + "00000500");
    session.ConsumeNumber(g, Code2, "00000500");
    // Consuming both numbers of the Code2 range leaves General with no stock, so the next call has
    // nothing to offer.
    session.ConsumeNumber(g, Code2, "00000501");
    EXPECT_TRUE(prompter.messages.empty());

    EXPECT_EQ(session.NextNumber(g, Code2, "00000501", prompter), "");
    EXPECT_EQ(prompter.Last(), std::string("warning:") + NoStockText);
    // "5O1" contains the letter O, so the previous number cannot be read, and the failure warning
    // replaces the no-stock one.
    EXPECT_EQ(session.NextNumber(g, Code2, "5O1", prompter), "");
    EXPECT_EQ(prompter.Last(), std::string("warning:") + NextNumberFailedText);
}

TEST(StockTest, NumberInStockNeedsFullCodeAndNumberAndAMatchingRange)
{
    // The second row's code has 11 characters; it exists only to show that a short code is
    // rejected even when a row carries it.
    const DataSet stock = Stock({{kind::General, Code, 100, 199}, {kind::General, "24201260001", 100, 199}});
    const struct {
        const char* kind;
        const char* code;
        const char* number;
        bool in;
    } cases[] = {
        {kind::General, Code, "00000150", true},
        {kind::General, Code, "00000199", true},
        {kind::General, " 242012600011 ", " 00000100 ", true},
        {kind::General, Code, "00000200", false},
        {kind::Construction, Code, "00000150", false},
        {kind::General, Code2, "00000150", false},
        {kind::General, "24201260001", "00000150", false},  // 11 characters, although a row has it
        {kind::General, Code, "0000150", false},            // 7 digits, although 150 is in stock
        {kind::General, Code, "0000015x", false},
    };
    // Leading and trailing spaces are tolerated, as the third case shows, but the trimmed code
    // must have 12 characters and the number 8 digits.
    for (const auto& c : cases)
        EXPECT_EQ(NumberInStock(stock, c.kind, c.code, c.number), c.in) << c.code << " " << c.number;
}

// Cells are filled by column position in the order Define lists them: kind, name, KKJE, DZZD_JE,
// GGY, SQFP_BJ. A shorter row leaves its later cells unset.
DataSet Limits(const std::vector<std::vector<std::string>>& rows)
{
    DataSet limits;
    limits.Define({{"FPZL_DM", ColumnType::Text, 7},
                   {"FP_MC", ColumnType::Text, 100},
                   {"KKJE", ColumnType::Float},
                   {"DZZD_JE", ColumnType::Float},
                   {"GGY", ColumnType::Text, 255},
                   {"SQFP_BJ", ColumnType::Text, 1}});
    for (const auto& cells : rows) {
        const std::size_t row = limits.AppendRow();
        for (std::size_t c = 0; c < cells.size(); ++c)
            limits.SetText(row, c, cells[c]);
    }
    return limits;
}

TEST(StockTest, LoadKindLimitsKeepsValuesOfAMissingKindButItsSingleMaximum)
{
    // KKJE "1000.5" reads as 100050 fen and DZZD_JE "500" as 50000 fen.
    const DataSet limits = Limits({{kind::General, "通用", "1000.5", "500", "广告<br>二", "1"},
                                   {kind::Construction, "建筑", "", "300.00", "", "0"}});
    KindLimitState state;
    LoadKindLimits(state, limits, kind::General);
    EXPECT_EQ(state.remaining, 100050);
    EXPECT_EQ(state.singleMax, 50000);
    EXPECT_EQ(state.advert, "广告<br>二");
    EXPECT_EQ(state.enabled, "1");

    // A kind without a row resets only singleMax, to 0. remaining and advert keep General's
    // values, so any positive amount then exceeds the single maximum.
    LoadKindLimits(state, limits, kind::InsuranceOnePart);
    EXPECT_EQ(state.singleMax, 0);
    EXPECT_EQ(state.remaining, 100050);
    EXPECT_EQ(state.advert, "广告<br>二");
    EXPECT_EQ(CheckAmount(state, 1), LimitCheck::AboveSingleMax);

    LoadKindLimits(state, DataSet(), kind::Construction);  // nothing downloaded: nothing changes
    EXPECT_EQ(state.remaining, 100050);

    LoadKindLimits(state, limits, kind::Construction);
    EXPECT_EQ(state.remaining, 0);  // an empty KKJE
    EXPECT_EQ(state.singleMax, 30000);
    EXPECT_EQ(state.enabled, "0");
}

TEST(StockTest, LimitChecksAreExactInFenWhateverTheLines)
{
    InvoiceSession session;
    // The remaining limit and the single maximum are both 0.30, that is 30 fen.
    session.ClientDSNSRXKJE = Limits({{kind::General, "通用", "0.30", "0.30", "", "1"}});
    KindLimitState state;
    session.LoadKindLimits(state, kind::General);

    // Parsed to fen, 0.1 and 0.2 add up to exactly 30, which binary doubles would not give for
    // 0.30.
    const Fen lines = *ParseFen("0.1") + *ParseFen("0.2");
    const struct {
        Fen total;
        LimitCheck check;
    } cases[] = {
        {lines, LimitCheck::Accepted},
        {lines + 1, LimitCheck::AboveRemaining},
        {0, LimitCheck::NotPositive},
        {-1, LimitCheck::NotPositive},
    };
    // A total equal to the remaining limit is accepted; one fen more is refused. Zero and negative
    // totals are refused before any limit is compared.
    for (const auto& c : cases)
        EXPECT_EQ(CheckAmount(state, c.total), c.check) << c.total;

    state.remaining = 100000;  // the single maximum is checked after the remaining limit
    // With remaining raised to 1000.00, the total of 30 fen equals singleMax and passes, while 31
    // exceeds it.
    EXPECT_EQ(CheckAmount(state, 30), LimitCheck::Accepted);
    EXPECT_EQ(CheckAmount(state, 31), LimitCheck::AboveSingleMax);

    // Each check result maps to a fixed message; Accepted maps to an empty one.
    EXPECT_STREQ(LimitMessage(LimitCheck::NotPositive), "金额不能为0或者小于0，请重新输入");
    EXPECT_STREQ(LimitMessage(LimitCheck::AboveRemaining), "开票金额不能大于【限制开具金额】");
    EXPECT_STREQ(LimitMessage(LimitCheck::AboveSingleMax),
                 "开票金额大于单张最大金额不能开具，请点击【发票信息】查看单张最大金额");
    EXPECT_STREQ(LimitMessage(LimitCheck::Accepted), "");
}

TEST(StockTest, ReduceRemainingLimitWritesTheExactRemainderBack)
{
    InvoiceSession session;
    session.ClientDSNSRXKJE = Limits({{kind::General, "通用", "1000.00", "500", "", "1"}});
    KindLimitState state;
    session.LoadKindLimits(state, kind::General);
    // 100000 - 10 - 20 - 33333 = 66637 fen, which is also written back to the KKJE cell as
    // "666.37".
    for (const char* amount : {"0.1", "0.2", "333.33"})
        session.ReduceRemainingLimit(state, kind::General, *ParseFen(amount));
    EXPECT_EQ(state.remaining, 66637);
    EXPECT_EQ(session.ClientDSNSRXKJE.Text(0, "KKJE"), "666.37");

    session.ReduceRemainingLimit(state, kind::Construction, 100);  // no row: nothing changes
    EXPECT_EQ(state.remaining, 66637);
}

TEST(StockTest, OfflineLimitsOfAKindOrTheirDefaults)
{
    InvoiceSession session;
    // The offline per-kind table holds every value, amounts included, as text.
    session.ClientlxNsrHdxx.Define({{"FPZL_DM", ColumnType::Text, 7},
                                    {"XKZS", ColumnType::Text, 18},
                                    {"DZZDJE", ColumnType::Text, 23},
                                    {"XKJE_LX", ColumnType::Text, 23},
                                    {"XKJE_ALL", ColumnType::Text, 23}});
    const std::size_t row = session.ClientlxNsrHdxx.AppendRow();
    // XKJE_LX is left unset so that the default for an empty cell shows.
    for (const auto& [column, value] : {std::pair<const char*, const char*>{"FPZL_DM", kind::General},
                                        {"XKZS", "50"}, {"DZZDJE", "1000.00"}, {"XKJE_ALL", "9000.00"}})
        session.ClientlxNsrHdxx.SetText(row, column, value);

    OfflineKindLimits state;
    session.LoadOfflineKindLimits(state, kind::General);
    EXPECT_EQ(state.XKJE_LX, "0");  // empty on the key
    EXPECT_EQ(state.DZZDJE, "1000.00");
    EXPECT_EQ(state.XKZS, "50");
    EXPECT_EQ(state.XKJE_ALL, "9000.00");

    // Construction has no row: DZZDJE falls back to "0.00" while XKZS keeps "50" from the previous
    // kind.
    session.LoadOfflineKindLimits(state, kind::Construction);
    EXPECT_EQ(state.DZZDJE, "0.00");
    EXPECT_EQ(state.XKZS, "50");
}

} // namespace
} // namespace kvnt
