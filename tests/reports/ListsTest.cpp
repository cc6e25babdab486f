// The daily and monthly lists over a fixture of known invoices: rows, order, footers, exact sums,
// reading in parts, sorting, and the CSV and .xlsx files they are exported into.
#include "ListDatabase.h"
#include "reports/DayList.h"
#include "reports/InvoiceList.h"
#include "reports/ListExport.h"
#include "reports/MonthList.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace kvnt {
namespace {

using Invoice = test::ListDatabase::Invoice;

// The day whose lists most tests here query.
constexpr const char* Day = "2026-12-12";

// Collects the display text of one named column, top row first.
std::vector<std::string> Column(const InvoiceList& list, const std::string& field)
{
    std::vector<std::string> cells;
    const auto column = static_cast<std::size_t>(list.ColumnIndex(field));
    for (std::size_t row = 0; row < list.RowCount(); ++row)
        cells.push_back(list.CellText(row, column));
    return cells;
}

// The three footer rows as "title|count|amount".
std::vector<std::string> DayFooters(const InvoiceList& list)
{
    // Picks, from each footer row, the cells under 发票名称, NO码 and 开票金额; the CSV tests show that
    // these columns hold a footer's title, count and amount.
    std::vector<std::string> lines;
    for (const FooterRow& footer : list.footers) {
        lines.push_back(footer[static_cast<std::size_t>(list.ColumnIndex("发票名称"))] + "|" +
                        footer[static_cast<std::size_t>(list.ColumnIndex("NO码"))] + "|" +
                        footer[static_cast<std::size_t>(list.ColumnIndex("开票金额"))]);
    }
    return lines;
}

class ListsTest : public testing::Test {
protected:
    // Runs a list to its end with its footers.
    InvoiceList& Run(ListReport& report, const ListQuery& query)
    {
        // Each run makes a new list, so a reference returned by an earlier Run is left dangling
        // after the next one; the tests stop using it before running again.
        list = std::make_unique<InvoiceList>(report.Columns());
        report.Start(*list, query);
        list->FetchAll();
        // Footers are computed from the fetched rows, so they come after FetchAll.
        list->footers = report.Footers(*list, query);
        return *list;
    }

    test::ListDatabase db;
    // db is declared first and so is built before the two reports that take its store.
    DayList day{db.store, test::ListDatabase::User, test::ListDatabase::Sub};
    MonthList month{db.store, test::ListDatabase::User, test::ListDatabase::Sub};
    std::unique_ptr<InvoiceList> list;
};

// Status "0" is void, "1" normal, "2" red-lettered and "3" red-letter. In the first case the valid
// total is 100 + (-30) = 70 over one invoice; in the second it is 100 + 30.5 - 30.5 = 100,
// counting both the normal and the red-lettered invoice.
TEST_F(ListsTest, DailyFootersCountVoidRedLetterAndValidInvoices)
{
    struct Case {
        const char* name;
        std::vector<Invoice> invoices;
        std::vector<std::string> footers;
    };
    const std::vector<Case> cases{
        {"normal, void and a red-letter invoice of an earlier month",
         {{"1", 100.00, Day, "00000001"}, {"0", 50.00, Day, "00000002"}, {"3", -30.00, Day, "00000003"}},
         {"总计(作废)|1 张|50", "总计(红字)|1 张|-30", "总计(有效)|1 张|70"}},
        // The red-lettered original counts as valid; its red-letter invoice is in the amount only.
        {"with the red-lettered original of the same day",
         {{"1", 100.00, Day, "00000001"}, {"2", 30.50, Day, "00000004"}, {"3", -30.50, Day, "00000005"}},
         {"总计(作废)|0 张|0", "总计(红字)|1 张|-30.5", "总计(有效)|2 张|100"}},
        {"nothing that day", {{"1", 8.00, "2026-12-11", "00000001"}}, {"总计(作废)|0 张|0", "总计(红字)|0 张|0", "总计(有效)|0 张|0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied so each case sees only its own invoices.
        db.store.Exec("DELETE FROM 网络发票开票记录主表");
        for (const Invoice& invoice : c.invoices)
            db.Add(invoice);
        EXPECT_EQ(DayFooters(Run(day, ListQuery::Day(Day))), c.footers);
    }
}

TEST_F(ListsTest, DailyRowsAreTheTaxpayersInvoicesOfTheDayByStatusThenNumber)
{
    // Added out of order: the expected rows come by status code (0, 1, 1, 2, 3) and, within a
    // status, by number (00000002 before 00000009).
    db.Add({"1", 100.00, Day, "00000009", "通用发票", "甲"});
    db.Add({"3", -30.00, Day, "00000003", "通用发票", "乙"});
    db.Add({"0", 50.00, Day, "00000007", "通用发票", "丙"});
    db.Add({"1", 20.00, Day, "00000002", "通用发票", "丁"});
    db.Add({"2", 30.00, Day, "00000001", "通用发票", "戊"});
    // Another day, another taxpayer, another sub-user: not listed.
    db.Add({"1", 1.00, "2026-12-13", "00000010"});
    db.Add({"1", 1.00, Day, "00000011", "通用发票", "x", "420100000000002"});
    db.Add({"1", 1.00, Day, "00000012", "通用发票", "x", test::ListDatabase::User, "00000002"});

    const InvoiceList& rows = Run(day, ListQuery::Day(Day));
    // Row numbers follow the listed order, not the order of insertion.
    EXPECT_EQ(Column(rows, "序号"), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(Column(rows, "发票状态"), (std::vector<std::string>{"作废", "正常", "正常", "被红字", "红字"}));
    // Each NO码 ends with the invoice's number.
    EXPECT_EQ(Column(rows, "NO码"), (std::vector<std::string>{"24200009000100000007", "24200009000100000002",
                                                              "24200009000100000009", "24200009000100000001",
                                                              "24200009000100000003"}));
    EXPECT_EQ(Column(rows, "开票金额"), (std::vector<std::string>{"50.00", "20.00", "100.00", "30.00", "-30.00"}));
    EXPECT_EQ(Column(rows, "付款方名称"), (std::vector<std::string>{"丙", "丁", "甲", "戊", "乙"}));
    EXPECT_EQ(Column(rows, "收款方名称")[0], "澜州市示范餐饮有限公司");
    EXPECT_EQ(Column(rows, "发票代码")[0], "142001100001");
    EXPECT_EQ(Column(rows, "发票号码")[0], "00000007");
    // Valid total: 100 + 20 + 30 - 30 = 120, over the two normal invoices and the red-lettered
    // one.
    EXPECT_EQ(DayFooters(rows), (std::vector<std::string>{"总计(作废)|1 张|50", "总计(红字)|1 张|-30",
                                                          "总计(有效)|3 张|120"}));

    // A range includes both of its ends, ordered by date first.
    const InvoiceList& range = Run(day, ListQuery::Range(Day, "2026-12-13"));
    // The five rows of the day plus the one of 2026-12-13; the valid total grows to 120 + 1 = 121.
    EXPECT_EQ(range.RowCount(), 6u);
    EXPECT_EQ(Column(range, "开票日期").back(), "2026-12-13");
    EXPECT_EQ(DayFooters(range).back(), "总计(有效)|4 张|121");
}

TEST_F(ListsTest, ManyTenthsSumToTheExactAmount)
{
    // 0.10 has no exact binary form: summed as floating values, 1001 of them miss 100.10.
    for (int i = 0; i < 1001; ++i)
        db.Add({i % 2 ? "1" : "2", 0.10, i < 500 ? "2026-03-01" : "2026-03-02", std::to_string(10000000 + i)});
    double naive = 0;
    for (int i = 0; i < 1001; ++i)
        naive += 0.10;
    // Confirms on this platform that floating-point addition misses the total, so the exact
    // footers below prove the sum is computed another way.
    ASSERT_NE(naive, 100.10);

    EXPECT_EQ(DayFooters(Run(day, ListQuery::Range("2026-03-01", "2026-03-31"))).back(), "总计(有效)|1001 张|100.1");
    const InvoiceList& months = Run(month, ListQuery::Day("2026-03-15"));
    const auto total = static_cast<std::size_t>(months.ColumnIndex("正常开具金额"));
    // The monthly footer shows two decimals where the daily footer above trims to 100.1.
    EXPECT_EQ(months.footers.at(0).at(total), "100.10");
    // One row per date: 500 × 0.10 = 50.00 and 501 × 0.10 = 50.10.
    EXPECT_EQ(Column(months, "正常开具金额"), (std::vector<std::string>{"50.00", "50.10"}));
}

TEST_F(ListsTest, MonthlyRowsSumEachDateAndNameOfTheChosenMonthOnly)
{
    db.Add({"1", 100.00, "2026-03-05", "00000001", "通用发票"});
    db.Add({"2", 30.00, "2026-03-05", "00000002", "通用发票"});
    db.Add({"0", 50.00, "2026-03-05", "00000003", "通用发票"});
    db.Add({"3", -30.00, "2026-03-05", "00000004", "通用发票"});
    db.Add({"1", 200.00, "2026-03-05", "00000005", "建筑业发票"});
    db.Add({"1", 7.00, "2026-03-31", "00000006", "通用发票"});
    // March of the year before, and the months around: not in March 2026.
    db.Add({"1", 999.00, "2025-03-05", "00000007", "通用发票"});
    db.Add({"1", 999.00, "2026-02-28", "00000008", "通用发票"});
    db.Add({"1", 999.00, "2026-04-01", "00000009", "通用发票"});

    // Any day of March chooses the whole month.
    const InvoiceList& rows = Run(month, ListQuery::Day("2026-03-20"));
    const auto line = [&](std::size_t row) {
        std::string text;
        for (std::size_t c = 0; c < rows.Columns().size(); ++c)
            text += rows.CellText(row, c) + "|";
        return text;
    };
    ASSERT_EQ(rows.RowCount(), 3u);
    EXPECT_EQ(line(0), "1|建筑业发票|200.00|1|0.00|0|0.00|0|2026-03-05|");
    // Normal amount 100 + 30 = 130 over the status "1" and "2" invoices; the void and red-letter
    // invoices each get their own amount and count.
    EXPECT_EQ(line(1), "2|通用发票|130.00|2|50.00|1|-30.00|1|2026-03-05|");
    EXPECT_EQ(line(2), "3|通用发票|7.00|1|0.00|0|0.00|0|2026-03-31|");
    // 200 + 130 + 7 = 337 over 4 invoices.
    EXPECT_EQ(rows.footers, (std::vector<FooterRow>{{"", "总计", "337.00", "4", "50.00", "1", "-30.00", "1", ""}}));

    // A range may cross months and years.
    EXPECT_EQ(Run(month, ListQuery::Range("2025-01-01", "2026-02-28")).RowCount(), 2u);
}

TEST_F(ListsTest, ReadsInPartsAndClosesAnEmptyList)
{
    for (int i = 0; i < 5; ++i)
        db.Add({"1", 1.00, Day, std::to_string(10000000 + i)});
    InvoiceList rows(day.Columns());
    day.Start(rows, ListQuery::Day(Day));
    // Fetch reads at most the number asked for and returns how many it read; the list stays open
    // while rows remain.
    EXPECT_EQ(rows.Fetch(2), 2u);
    EXPECT_TRUE(rows.IsOpen());
    EXPECT_FALSE(rows.Complete());
    EXPECT_EQ(rows.RowCount(), 2u);
    rows.FetchAll();
    EXPECT_TRUE(rows.Complete());
    EXPECT_EQ(rows.RowCount(), 5u);

    // Starting again on the same list drops its earlier rows: the count then falls to 0.
    day.Start(rows, ListQuery::Day("2026-12-01"));
    rows.FetchAll();
    // A query with no rows leaves the list closed once it has been read.
    EXPECT_FALSE(rows.IsOpen());
    EXPECT_EQ(rows.RowCount(), 0u);
}

TEST_F(ListsTest, SortsAmountsByValueAndKeepsTheOrderOfEqualRows)
{
    db.Add({"1", 100.00, Day, "00000001", "n", "a"});
    db.Add({"1", 9.50, Day, "00000002", "n", "b"});
    db.Add({"1", -30.00, Day, "00000003", "n", "c"});
    db.Add({"1", 9.50, Day, "00000004", "n", "d"});
    InvoiceList& rows = Run(day, ListQuery::Day(Day));
    const auto amount = static_cast<std::size_t>(rows.ColumnIndex("开票金额"));

    // With true the larger value comes first: 100, 9.50, 9.50, -30. Compared as text, "9.50" would
    // rank above "100.00".
    rows.SortBy(amount, true);
    // b and d hold equal amounts and keep their order in both directions.
    EXPECT_EQ(Column(rows, "付款方名称"), (std::vector<std::string>{"a", "b", "d", "c"}));
    rows.SortBy(amount, false);
    EXPECT_EQ(Column(rows, "付款方名称"), (std::vector<std::string>{"c", "b", "d", "a"}));
    // Row numbers follow position after sorting.
    EXPECT_EQ(Column(rows, "序号"), (std::vector<std::string>{"1", "2", "3", "4"}));
    rows.SortBy(static_cast<std::size_t>(rows.ColumnIndex("付款方名称")), true);
    // By name with true the order is d, c, b, a; its amounts are listed here.
    EXPECT_EQ(Column(rows, "开票金额"), (std::vector<std::string>{"9.50", "-30.00", "9.50", "100.00"}));
}

TEST_F(ListsTest, CsvHoldsTitlesRowsAndFooters)
{
    db.Add({"1", 100.00, Day, "00000001", "通用发票", "甲,\"乙\"公司"});
    db.Add({"0", 5.00, Day, "00000002", "通用发票", "丙"});
    std::ostringstream out;
    WriteCsv(Run(day, ListQuery::Day(Day)), out);
    // The title row, then rows in status order (void first), then the footers with the title,
    // count and amount in the second, third and sixth columns. Lines end in CRLF, and a field with
    // a comma or quote is quoted with its inner quotes doubled.
    EXPECT_EQ(out.str(),
              "序号,发票名称,NO码,发票代码,发票号码,开票金额,收款方名称,付款方名称,发票状态,开票日期\r\n"
              "1,通用发票,24200009000100000002,142001100001,00000002,5.00,澜州市示范餐饮有限公司,丙,作废,2026-12-12\r\n"
              "2,通用发票,24200009000100000001,142001100001,00000001,100.00,澜州市示范餐饮有限公司,\"甲,\"\"乙\"\"公司\","
              "正常,2026-12-12\r\n"
              ",总计(作废),1 张,,,5,,,,\r\n"
              ",总计(红字),0 张,,,0,,,,\r\n"
              ",总计(有效),1 张,,,100,,,,\r\n");
}

// Files an export writes before it renames them into place.
int Unfinished(const std::string& folder)
{
    // Counts entries under folder whose names begin with a dot; rfind(".", 0) == 0 is a prefix
    // test.
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        count += entry.path().filename().string().rfind(".", 0) == 0;
    return count;
}

std::string ReadBack(const std::string& file)
{
    // The script's output is written next to the file; each line lists a cell as address, kind,
    // value and number format, plus a fifth field that only the title row fills.
    const std::string out = file + ".cells";
    const std::string command = "/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py '" + file + "' > '" +
                                out + "'";
    // Returns a message in place of the cells, so a failed comparison shows why.
    if (test::RunCommand(command) != 0)
        return "python3-openpyxl could not read " + file;
    std::ifstream in(out);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A payer name is outside text: in the CSV and the sheet it must stay text a spreadsheet program
// shows, never a formula it runs; a red-letter amount stays a number the sheet can sum.
TEST_F(ListsTest, ExportedPayerNamesNeverRunAndNegativeAmountsStayNumbers)
{
    db.Add({"3", -30.00, Day, "00000001", "通用发票", "=HYPERLINK(\"http://x.example/\",\"点此\")"});
    InvoiceList& rows = Run(day, ListQuery::Day(Day));
    std::ostringstream out;
    WriteCsv(rows, out);
    // In the CSV the name gains a leading apostrophe inside its quotes, so a spreadsheet program
    // shows it as text.
    EXPECT_EQ(out.str(),
              "序号,发票名称,NO码,发票代码,发票号码,开票金额,收款方名称,付款方名称,发票状态,开票日期\r\n"
              "1,通用发票,24200009000100000001,142001100001,00000001,-30.00,澜州市示范餐饮有限公司,"
              "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"点此\"\")\",红字,2026-12-12\r\n"
              ",总计(作废),0 张,,,0,,,,\r\n"
              ",总计(红字),1 张,,,-30,,,,\r\n"
              ",总计(有效),0 张,,,-30,,,,\r\n");

    const std::string file = db.home.File("KVNTRJ2026-12-12.xlsx");
    ASSERT_TRUE(ExportXlsx(rows, file));
    const std::string cells = ReadBack(file);
    // In the sheet the name stays unchanged but is stored as a text cell with the text format @.
    EXPECT_NE(cells.find("H2\ttext\t=HYPERLINK(\"http://x.example/\",\"点此\")\t@\t\n"), std::string::npos) << cells;
    // The red-letter amount is a number cell formatted 0.00.
    EXPECT_NE(cells.find("F2\tnumber\t-30.00\t0.00\t\n"), std::string::npos) << cells;
}

TEST_F(ListsTest, XlsxHoldsTheCellsAndFormatsOfTheListShown)
{
    db.Add({"1", 1234.50, "2026-03-05", "00000001", "通用发票"});
    db.Add({"0", 0.10, "2026-03-05", "00000002", "通用发票"});
    const std::string file = db.home.File("KVNTYJ2026-03.xlsx");
    ASSERT_TRUE(ExportXlsx(Run(month, ListQuery::Day("2026-03-05")), file));
    // Counts are text cells with format @, amounts are numbers with 0.00, and the date is a date
    // cell with a Chinese date format.
    EXPECT_EQ(ReadBack(file), "A1\ttext\t序号\t@\tFF0000FF\n"
                              "B1\ttext\t发票名称\t@\tFF0000FF\n"
                              "C1\ttext\t正常开具金额\t0.00\tFF0000FF\n"
                              "D1\ttext\t正常开具发票数量\t@\tFF0000FF\n"
                              "E1\ttext\t作废发票金额\t0.00\tFF0000FF\n"
                              "F1\ttext\t作废发票数量\t@\tFF0000FF\n"
                              "G1\ttext\t红字发票金额\t0.00\tFF0000FF\n"
                              "H1\ttext\t红字发票数量\t@\tFF0000FF\n"
                              "I1\ttext\t开票日期\t[$-804]e年m月d日\tFF0000FF\n"
                              "A2\ttext\t1\t@\t\n"
                              "B2\ttext\t通用发票\t@\t\n"
                              "C2\tnumber\t1234.50\t0.00\t\n"
                              "D2\ttext\t1\t@\t\n"
                              "E2\tnumber\t0.10\t0.00\t\n"
                              "F2\ttext\t1\t@\t\n"
                              "G2\tnumber\t0.00\t0.00\t\n"
                              "H2\ttext\t0\t@\t\n"
                              "I2\tdate\t2026-03-05\t[$-804]e年m月d日\t\n"
                              // Wide enough for the titles: two units per Chinese character.
                              "width\tA\t5\nwidth\tB\t9\nwidth\tC\t13\nwidth\tD\t17\nwidth\tE\t13\n"
                              "width\tF\t13\nwidth\tG\t13\nwidth\tH\t13\nwidth\tI\t13\n");
}

TEST_F(ListsTest, CancelledOrFailedExportLeavesNoFileBehind)
{
    // Enough rows for the export to report its progress many times before the end.
    for (int i = 0; i < 3000; ++i)
        db.Add({"1", 1.00, Day, std::to_string(10000000 + i)});
    InvoiceList& rows = Run(day, ListQuery::Day(Day));
    const std::string file = db.home.File("out.xlsx");
    std::ofstream(file) << "an older file";

    std::size_t seen = 0;
    // Returning false once 1000 rows are done cancels the export, and ExportXlsx then returns
    // false.
    EXPECT_FALSE(ExportXlsx(rows, file, [&](std::size_t done, std::size_t total) {
        EXPECT_EQ(total, 3000u);
        seen = done;
        return done < 1000;
    }));
    EXPECT_GE(seen, 1000u);
    // Progress stopped between 1000 and 3000, so the export ended early rather than finishing.
    EXPECT_LT(seen, 3000u);
    std::ifstream older(file);
    // The cancelled export left the file already at the target untouched.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(older), {}), "an older file");
    EXPECT_EQ(Unfinished(db.home.Dir()), 0);

    // A missing folder makes both exports throw ExportError rather than return false, and neither
    // leaves an unfinished dot file.
    EXPECT_THROW(ExportXlsx(rows, db.home.File("missing/out.xlsx")), ExportError);
    EXPECT_THROW(ExportCsv(rows, db.home.File("missing/out.csv")), ExportError);
    EXPECT_EQ(Unfinished(db.home.Dir()), 0);
}

} // namespace
} // namespace kvnt
