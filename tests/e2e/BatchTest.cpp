// kvnt batch against the reference bureau: every invoice of a file issued once, locally and on
// the bureau, refusals named in the report, runs resumed after a crash at any point.
#include "BureauState.h"
#include "BureauProcess.h"
#include "KvntHome.h"
#include "TestSupport.h"

#include "foundation/LocalStore.h"
#include "foundation/TextCodec.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

namespace kvnt::test {
namespace {

// The taxpayer number every batch run issues for: SetUp registers the test certificate for it on
// the bureau, and Batch passes it as --user.
constexpr const char* Single = "420100000000001";

// The rows of a report as a spreadsheet program reads them: row number -> column letter -> text.
std::map<int, std::map<std::string, std::string>> ReadSheet(const std::string& file)
{
    // A helper script run through the shell dumps the cells to the report's path plus ".cells". A
    // non-zero exit is recorded as a test failure, and parsing goes on with whatever the dump
    // holds.
    const std::string out = file + ".cells";
    EXPECT_EQ(RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py '" + file + "' >'" + out +
                         "'"),
              0);
    std::map<int, std::map<std::string, std::string>> rows;
    std::ifstream in(out);
    // Each dump line is tab-separated: cell reference, kind of cell, then value. Any further
    // fields are ignored.
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string reference, kind, value;
        std::getline(fields, reference, '\t');
        std::getline(fields, kind, '\t');
        std::getline(fields, value, '\t');
        // A reference such as "C51" splits at its first digit into column "C" and row 51. The
        // "width" lines and references without a digit name no cell, so they are skipped.
        const auto digits = reference.find_first_of("0123456789");
        if (reference == "width" || digits == std::string::npos)
            continue;
        rows[std::stoi(reference.substr(digits))][reference.substr(0, digits)] = value;
    }
    return rows;
}

class BatchTest : public ::testing::Test {
protected:
    // The certificates are made once for the whole suite and shared by every test. Only the bureau
    // and the client home are rebuilt for each test.
    static void SetUpTestSuite()
    {
        home_ = std::make_unique<TempHome>();
        certs_ = MakeTestCertificates(home_->File("certs"), "35010012345678X", "00000001");
    }
    static void TearDownTestSuite() { home_.reset(); }

    // A bureau of its own for each test, with 2 000 more general numbers for the single user.
    void SetUp() override
    {
        // A fresh state directory for each test, so invoices issued by one test are never seen by
        // the next.
        state_ = std::make_unique<TempHome>();
        // The suite's valid certificate is registered for Single as sub-user 00000001, which lets
        // the client built next sign in with the shared certificates.
        bureau_ = std::make_unique<BureauProcess>(
            state_->File("bureau"), std::vector<std::string>{"--seed", "bench", "--date", "2026-12-12",
                                                             "--register-cert-file",
                                                             std::string(Single) + ":00000001:" + certs_ + "/valid.pem"});
        client_ = std::make_unique<KvntHome>(bureau_->Port(), certs_);
    }
    void TearDown() override
    {
        // Torn down in reverse order of creation: client, then the bureau process, then the state
        // directory. The directory outlives the process that writes to it.
        client_.reset();
        bureau_.reset();
        state_.reset();
    }

    int Batch(const std::string& file, const std::string& args = "", const std::string& env = "")
    {
        // --yes answers the tool's confirmations, so a run never waits on input. args and env are
        // appended unchanged, and the tool's exit status is returned.
        return client_->Run("batch --user " + std::string(Single) + " --yes --in " + file + " " + args, env);
    }

    // The record serials of the single user's invoices on the bureau and in the local store.
    std::multiset<std::string> BureauSerials()
    {
        // A multiset rather than a set, so a serial held twice on one side makes the two sides
        // differ.
        std::multiset<std::string> serials;
        for (const StoreRow& row : BureauQuery("SELECT kpjl_lsh FROM invoices WHERE nsrlsh='420100000000001'"))
            serials.insert(row.Text("kpjl_lsh"));
        return serials;
    }
    std::multiset<std::string> LocalSerials()
    {
        std::multiset<std::string> serials;
        for (const StoreRow& row : client_->Query("SELECT 开票记录流水号 FROM 网络发票开票记录主表"))
            serials.insert(row.Text("开票记录流水号"));
        return serials;
    }
    std::vector<StoreRow> BureauQuery(const std::string& sql)
    {
        return BureauStateQuery(state_->File("bureau"), sql);
    }
    // Payer name -> how many local invoices are for it; every local invoice is the bureau's and
    // the bureau holds no other.
    std::map<std::string, int> IssuedOnce()
    {
        // Both sides must hold the same serials the same number of times before payers are
        // counted. The returned map shows a row issued twice as a count of 2, and a row never
        // issued as a missing payer.
        EXPECT_EQ(BureauSerials(), LocalSerials());
        std::map<std::string, int> count;
        for (const StoreRow& row : client_->Query("SELECT 付款方名称 FROM 网络发票开票记录主表"))
            ++count[row.Text("付款方名称")];
        return count;
    }
    // Files the tests write and read live in the client's home, so they go with the client at
    // TearDown.
    std::string File(const std::string& name) const { return client_->home.File(name); }

    static std::unique_ptr<TempHome> home_;
    static std::string certs_;
    std::unique_ptr<TempHome> state_;
    std::unique_ptr<BureauProcess> bureau_;
    std::unique_ptr<KvntHome> client_;
};
std::unique_ptr<TempHome> BatchTest::home_;
std::string BatchTest::certs_;

// A general invoice per row, payer "付款单位N"; the amounts alternate between number cells and
// text cells. Returns the payer -> fen of every row.
std::map<std::string, std::int64_t> WriteGeneralSheet(const std::string& path, int rows,
                                                      const std::map<int, std::pair<std::string, std::string>>& changes)
{
    // Row 0 holds the header. Data row i is written at zero-based row i, which a spreadsheet
    // program shows as row i+1; that is the number ReadSheet keys it by.
    lxw_workbook* book = workbook_new(path.c_str());
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    const char* header[] = {"ID", "FPZL_DM", "FKF_MC", "FKF_ZJHM", "KPR", "HY_DM", "HYMX_DM", "XM", "JEXX"};
    for (lxw_col_t c = 0; c < std::size(header); ++c)
        worksheet_write_string(sheet, 0, c, header[c], nullptr);
    std::map<std::string, std::int64_t> expected;
    for (int i = 1; i <= rows; ++i) {
        const std::string payer = "付款单位" + std::to_string(i);
        // Each row gets a distinct amount: row 7 gives 1000 + 49 = 1049 fen.
        const std::int64_t fen = 1000 + i * 7;  // 10.07, 10.14, ...
        std::map<std::string, std::string> cells{{"ID", "B" + std::to_string(i)}, {"FPZL_DM", "0000011"},
                                                 {"FKF_MC", payer},  {"FKF_ZJHM", "420100199001011234"},
                                                 {"KPR", "王五"},     {"HY_DM", "7"}, {"HYMX_DM", "48"}, {"XM", "餐费"}};
        for (lxw_col_t c = 0; c < std::size(header); ++c)
            if (cells.count(header[c]))
                worksheet_write_string(sheet, static_cast<lxw_row_t>(i), c, cells[header[c]].c_str(), nullptr);
        // The fen are formatted as yuan with two decimals. 1049 becomes "10" + "." + "49", and
        // 1007 becomes "10" + "." + "0" + "7", that is "10.07".
        const std::string yuan = std::to_string(fen / 100) + "." + (fen % 100 < 10 ? "0" : "") + std::to_string(fen % 100);
        // Odd rows carry the amount as a number cell and even rows as text, so both are read. Row
        // 7 is a number cell of 10.49.
        if (i % 2)
            worksheet_write_number(sheet, static_cast<lxw_row_t>(i), 8, std::stod(yuan), nullptr);
        else
            worksheet_write_string(sheet, static_cast<lxw_row_t>(i), 8, yuan.c_str(), nullptr);
        // A changed row has one cell written over after its normal cells. It is left out of the
        // returned map, because the batch is expected to refuse it. The column is found by its
        // header name.
        if (const auto change = changes.find(i); change != changes.end()) {
            const auto column = std::find(std::begin(header), std::end(header), change->second.first) - std::begin(header);
            worksheet_write_string(sheet, static_cast<lxw_row_t>(i), static_cast<lxw_col_t>(column),
                                   change->second.second.c_str(), nullptr);
            continue;
        }
        expected[payer] = fen;
    }
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return expected;
}

TEST_F(BatchTest, SpreadsheetIssuesEachGoodRowOnceNamesTheRefusalsAndNoRunAfterIssuesARowTwice)
{
    const std::string sheet = File("batch.xlsx");
    // Row 51 has no payer; row 121 is above the single-invoice limit of 10 000.00.
    const auto expected = WriteGeneralSheet(sheet, 200, {{50, {"FKF_MC", " "}}, {120, {"JEXX", "10000.01"}}});
    // 200 rows less the two changed ones.
    ASSERT_EQ(expected.size(), 198u);

    // Exit 1 is expected while some rows are refused; the run over the corrected copy, with every
    // row issued, expects 0.
    EXPECT_EQ(Batch(sheet, "--report " + File("report.xlsx")), 1) << client_->Messages();
    std::map<std::string, int> once;
    // Every accepted payer must hold exactly one invoice, locally and on the bureau.
    for (const auto& [payer, fen] : expected)
        once[payer] = 1;
    EXPECT_EQ(IssuedOnce(), once);
    // The amounts as typed, to the fen.
    std::int64_t sum = 0;
    for (const auto& [payer, fen] : expected)
        sum += fen;
    // The bureau's stored amounts must add up, to the fen, to the accepted rows' amounts, whether
    // a row gave a number cell or text.
    EXPECT_EQ(BureauQuery("SELECT SUM(jexx_fen) AS s FROM invoices").front().Integer("s"), sum);

    auto report = ReadSheet(File("report.xlsx"));
    // One report row per sheet row: the header plus 200 data rows, each keyed by its spreadsheet
    // row number.
    ASSERT_EQ(report.size(), 201u);
    EXPECT_EQ(report[1]["C"], "结果");
    // Report row 51 is data row 50, whose payer was set to a blank. Column A echoes the row's ID,
    // and column K holds the refusal text.
    EXPECT_EQ(report[51]["A"], "B50");
    EXPECT_EQ(report[51]["C"], "未开具");
    EXPECT_EQ(report[51]["K"], "[付款方名称]不能为空，请输入信息！");
    EXPECT_EQ(report[121]["A"], "B120");
    EXPECT_EQ(report[121]["C"], "未开具");
    EXPECT_EQ(report[121]["K"], "开票金额大于单张最大金额不能开具，请点击【发票信息】查看单张最大金额");
    const auto local = client_->Query("SELECT 机打发票代码, 机打发票号码 FROM 网络发票开票记录主表 WHERE 付款方名称='付款单位7'");
    ASSERT_EQ(local.size(), 1u);
    // Report row 8 is data row 7. Its amount is 1000 + 7 × 7 = 1049 fen, shown as "10.49", and
    // columns G and H must give the code and number the local store recorded.
    EXPECT_EQ(report[8]["C"], "已开具");
    EXPECT_EQ(report[8]["G"] + report[8]["H"], local[0].Text("机打发票代码") + local[0].Text("机打发票号码"));
    EXPECT_EQ(report[8]["I"], "10.49");

    // The same file again: nothing new, the two refusals refused again.
    EXPECT_EQ(Batch(sheet, "--report " + File("again.xlsx")), 1) << client_->Messages();
    // A second run over the same file adds nothing. An issued row is reported as issued before,
    // with the same code and number as in the first run.
    EXPECT_EQ(IssuedOnce(), once);
    report = ReadSheet(File("again.xlsx"));
    EXPECT_EQ(report[8]["C"], "此前已开具");
    EXPECT_EQ(report[8]["G"] + report[8]["H"], local[0].Text("机打发票代码") + local[0].Text("机打发票号码"));
    EXPECT_EQ(report[51]["C"], "未开具");

    // The two rows corrected in a copy of the file: only they are issued.
    const std::string corrected = File("corrected.xlsx");
    // Written with no changes, so row 50 gets its payer back and row 120 its ordinary amount. Only
    // those two rows are new, which is why this run exits 0.
    const auto all = WriteGeneralSheet(corrected, 200, {});
    EXPECT_EQ(Batch(corrected, "--report " + File("corrected-report.xlsx")), 0) << client_->Messages();
    // The two corrected payers join the map, each with one invoice.
    for (const auto& [payer, fen] : all)
        once[payer] = 1;
    EXPECT_EQ(IssuedOnce(), once);
    report = ReadSheet(File("corrected-report.xlsx"));
    EXPECT_EQ(report[8]["C"], "此前已开具");
    EXPECT_EQ(report[51]["C"], "已开具");
    EXPECT_EQ(report[121]["C"], "已开具");
}

// A CSV in GBK, as a spreadsheet program of the region saves it; invoice B3 has two lines.
std::string GbkCsv(int invoices)
{
    std::string text = "ID,FPZL_DM,FKF_MC,FKF_ZJHM,KPR,HY_DM,HYMX_DM,XM,JEXX\r\n";
    for (int i = 1; i <= invoices; ++i) {
        const std::string id = "B" + std::to_string(i);
        text += id + ",0000011,付款单位" + std::to_string(i) + ",420100199001011234,王五,7,48,餐费," +
                std::to_string(10 + i) + ".50\r\n";
        if (i == 3)
            text += id + ",,,,,,,\"酒水,饮料\",2.25\r\n";
    }
    return Utf8ToGbk(text);
}

TEST_F(BatchTest, KilledAtAnyPointTheFileEndsUpIssuedExactlyOnce)
{
    constexpr int Invoices = 10;
    const std::string csv = File("batch.csv");
    // Written in binary mode so the CRLF line ends and GBK bytes reach the tool unchanged.
    std::ofstream(csv, std::ios::binary) << GbkCsv(Invoices);
    // Crash points of the batch and of the transaction under it, each on a later hit.
    const char* points[] = {"batch-trying", "before-send", "reply-unjournalled", "reply-uncommitted", "batch-settled"};
    // A fixed seed draws the same five faults each time the test runs.
    std::mt19937 random(20261212);
    int crashes = 0;
    for (int run = 0; run < 5; ++run) {
        // A fault is a crash point and the hit it fires on, 1 to 3, joined by a colon. The tool
        // reads it from KVNT_FAULT.
        const std::string fault = std::string(points[random() % std::size(points)]) + ":" + std::to_string(1 + random() % 3);
        SCOPED_TRACE(fault);
        const int exit = Batch(csv, "", "KVNT_FAULT=" + fault);
        crashes += exit == 75;
        // Each faulted run must either stop with 75 or finish with 0. Any other exit fails the
        // test.
        EXPECT_TRUE(exit == 75 || exit == 0) << exit << client_->Messages();
    }
    // At least three of the five runs must actually crash, so the later clean run has something to
    // resume.
    EXPECT_GE(crashes, 3);
    // A run with no fault finishes whatever the crashed runs left and writes the report.
    EXPECT_EQ(Batch(csv, "--report " + File("report.xlsx")), 0) << client_->Messages();

    std::map<std::string, int> once;
    for (int i = 1; i <= Invoices; ++i)
        once["付款单位" + std::to_string(i)] = 1;
    // Each of the ten payers ends with exactly one invoice on both sides, however the crashes
    // fell.
    EXPECT_EQ(IssuedOnce(), once);
    // Once the file is done, no receipt journal row may be left in state 0, 2 or 3.
    EXPECT_TRUE(client_->Query("SELECT 1 FROM 开票回执日志 WHERE 状态 IN (0, 2, 3)").empty());
    const auto two = client_->Query("SELECT 金额小写 FROM 网络发票开票记录主表 WHERE 付款方名称='付款单位3'");
    ASSERT_EQ(two.size(), 1u);
    // B3's two lines make one invoice: 13.50 from its first line plus 2.25 from its second gives
    // 15.75.
    EXPECT_DOUBLE_EQ(two[0].Number("金额小写"), 15.75);
    const auto report = ReadSheet(File("report.xlsx"));
    // Report row 4 is the third invoice, after the header. Column B lists the source rows it came
    // from, CSV rows 4 and 5.
    EXPECT_EQ(report.at(4).at("B"), "4,5");  // B3's rows
}

// The second ID is text a spreadsheet program would run: the report keeps it a text cell.
TEST_F(BatchTest, PdfCopiesOfABatchAndOfAMonthAreNamedByTheMachinePrintedNumber)
{
    const std::string jsonl = File("batch.jsonl");
    // Two JSON records with a blank line between them. The first has a numeric ID and its items
    // under "lines"; the second has a formula string as its ID and a bare number as its amount.
    std::ofstream(jsonl) << R"({"ID":1,"FPZL_DM":"0002011","FKF_MC":"付款单位1","FKF_ZJHM":"420100199001011234",)"
                            R"("KPR":"王五","XM_MC":"安澜花园","XM_BH":"XM001","lines":[{"JSXM":"进度款","JEXX":"12.50"}]})"
                         << "\n\n"
                         << R"j({"ID":"=HYPERLINK(\"http://x.example/\",\"2\")","FPZL_DM":"0000011","FKF_MC":"付款单位2",)j"
                            R"("FKF_ZJHM":"420100199001011234","KPR":"王五","HY_DM":"7","HYMX_DM":"48","XM":"餐费","JEXX":8})"
                         << "\n";
    ASSERT_EQ(Batch(jsonl, "--pdf-dir " + File("pdf") + " --report " + File("report.xlsx")), 0) << client_->Messages();
    ASSERT_EQ(RunCommand("/usr/bin/python3 " KVNT_SOURCE_DIR "/tests/support/xlsx_cells.py '" + File("report.xlsx") +
                         "' >'" + File("report.cells") + "'"),
              0);
    // The dump must list A3 as a text cell holding the formula's source, with "@" as the next
    // field, so the report never turns the ID into a live formula.
    EXPECT_NE(ReadFileBytes(File("report.cells")).find("A3\ttext\t=HYPERLINK(\"http://x.example/\",\"2\")\t@\t"),
              std::string::npos)
        << ReadFileBytes(File("report.cells"));
    std::vector<std::string> names;
    // The expected file name is the machine-printed code and number joined by an underscore, plus
    // ".pdf". Ordering by payer keeps the names in a fixed order.
    for (const StoreRow& row : client_->Query("SELECT 机打发票代码 || '_' || 机打发票号码 || '.pdf' AS name,"
                                              " 机打发票号码 FROM 网络发票开票记录主表 ORDER BY 付款方名称")) {
        names.push_back(row.Text("name"));
        const std::string pdf = File("pdf/" + row.Text("name"));
        ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
        // pdftotext extracts each PDF's text so the printed number can be searched for in it.
        ASSERT_EQ(RunCommand("pdftotext '" + pdf + "' '" + pdf + ".txt'"), 0);
        std::ifstream text(pdf + ".txt");
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(text), {}).find(row.Text("机打发票号码")), std::string::npos);
    }
    ASSERT_EQ(names.size(), 2u);

    // Printing a month writes a copy of each invoice issued in it, under the same name the batch
    // used. The run for the month before must still succeed.
    EXPECT_EQ(client_->Run("print --month 2026-12 --pdf-dir " + File("month")), 0) << client_->Messages();
    EXPECT_EQ(client_->Run("print --month 2026-11 --pdf-dir " + File("november")), 0) << client_->Messages();
    for (const std::string& name : names)
        EXPECT_TRUE(std::filesystem::exists(File("month/" + name))) << name;
    // is_empty throws on a path that does not exist, so the print run must create the directory
    // even when it has nothing to write.
    EXPECT_TRUE(std::filesystem::is_empty(File("november")));
}

TEST_F(BatchTest, FilesThatCannotBeReadIssueNothing)
{
    const struct {
        const char* what;
        const char* name;
        std::string content;
        std::string args;
        int exit;
    } cases[] = {
        {"an unknown column", "a.csv", "ID,FPZL_DM,PAYER\r\n1,0000011,x\r\n", "", 2},
        {"a row without ID", "b.csv", "ID,FPZL_DM,FKF_MC\r\n1,0000011,x\r\n,0000011,y\r\n", "", 2},
        {"no spreadsheet", "c.xlsx", "ID,FPZL_DM\r\n", "", 2},
        {"an ending of no format", "d.txt", "ID\r\n1\r\n", "", 2},
    };
    // All cases share one client home, so the empty check after each case also confirms that no
    // earlier case issued anything.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // c.xlsx holds CSV text, so its ending names a format its bytes do not match.
        std::ofstream(File(c.name), std::ios::binary) << c.content;
        // Each file must be rejected with exit 2, and nothing may reach the local store.
        EXPECT_EQ(Batch(File(c.name), c.args), c.exit) << client_->Messages();
        EXPECT_TRUE(LocalSerials().empty());
    }
}

} // namespace
} // namespace kvnt::test
