// Reading batch files: spreadsheets written by another library, CSV in both encodings, JSON lines,
// rows grouped into invoices, and the files that must issue nothing.
#include "TestSupport.h"

#include "foundation/TextCodec.h"
#include "invoicing/BatchFile.h"
#include "invoicing/CsvRows.h"
#include "invoicing/XlsxSheet.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <sstream>

namespace kvnt {
namespace {

using Cells = std::vector<std::vector<std::string>>;

// A workbook written by libxlsxwriter; numbers given as "#0.1" are written as number cells,
// "?1" as a boolean, everything else as text. In constant-memory mode it writes inline strings,
// otherwise shared strings.
std::string Workbook(const Cells& rows, bool inlineStrings)
{
    // The workbook is built in a temporary folder and only its bytes are returned, so the folder
    // can go when home is destroyed.
    test::TempHome home;
    const std::string path = home.File("book.xlsx");
    lxw_workbook_options options{};
    // Constant-memory mode makes libxlsxwriter write inline strings, while the default writes a
    // shared string table. Using both modes covers both of the reader's paths.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "第一页");
    // An empty second sheet. The expected rows all come from the first sheet.
    workbook_add_worksheet(book, "第二页");
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const std::string& cell = rows[r][c];
            const auto row = static_cast<lxw_row_t>(r);
            const auto col = static_cast<lxw_col_t>(c);
            // Empty cells are not written at all, which leaves a gap in the row.
            if (cell.empty())
                continue;
            // A '#' prefix makes a number cell, so "#0.1" writes 0.1. A '?' prefix makes a boolean
            // that is true only for "?1".
            if (cell[0] == '#')
                worksheet_write_number(sheet, row, col, std::stod(cell.substr(1)), nullptr);
            else if (cell[0] == '?')
                worksheet_write_boolean(sheet, row, col, cell == "?1", nullptr);
            else
                worksheet_write_string(sheet, row, col, cell.c_str(), nullptr);
        }
    // EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns a
    // value.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A row's cells from the first column on, "" for a column it has no cell in.
std::vector<std::string> Texts(const std::vector<SheetRow>& rows, std::size_t row)
{
    // Pads with "" up to each cell's column before appending the cell, so columns count from 0.
    // Cells at columns 0 and 2 give {"ID", "", "JEXX"}.
    std::vector<std::string> texts;
    for (const SheetCell& cell : rows.at(row).cells) {
        texts.resize(cell.column);
        texts.push_back(*cell.text);
    }
    return texts;
}

TEST(BatchFileTest, SpreadsheetCellsReadAsTheyWereWritten)
{
    const Cells rows{{"ID", "", "JEXX", "BZ"},
                     {"1", "", "#0.1", "备注，含逗号"},
                     {},
                     {"#2", "?1", "#180.25", "#12345678"}};
    for (bool inlineStrings : {false, true}) {
        SCOPED_TRACE(inlineStrings ? "inline strings" : "shared strings");
        const std::vector<SheetRow> read = ReadXlsxSheet(Workbook(rows, inlineStrings));
        // The empty third row is dropped, but row numbers stay those of the sheet, so the last row
        // read is number 4.
        ASSERT_EQ(read.size(), 3u);  // the empty row is left out
        EXPECT_EQ(read[0].number, 1);
        EXPECT_EQ(read[2].number, 4);
        EXPECT_EQ(Texts(read, 0), (std::vector<std::string>{"ID", "", "JEXX", "BZ"}));
        EXPECT_EQ(Texts(read, 1), (std::vector<std::string>{"1", "", "0.1", "备注，含逗号"}));
        // Number cells read back as shown on screen: #2 as "2", true as "1", and 12345678 without
        // an exponent.
        EXPECT_EQ(Texts(read, 2), (std::vector<std::string>{"2", "1", "180.25", "12345678"}));
    }
}

TEST(BatchFileTest, NumbersShowAsASpreadsheetProgramShowsThem)
{
    // Up to 15 significant digits a number stays as written, leading zeros included. Longer ones
    // are rounded to 15 significant digits and shown without an exponent. For example,
    // 180.19999999999999 has 17 digits and becomes 180.2, and 4.2010019900101101E+17 becomes
    // 420100199001011000. Text that is not a whole number, such as "12a" or "1E", passes through
    // unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"10.49", "10.49"},
        {"0.1", "0.1"},
        {"007", "007"},                           // within 15 digits: as written
        {"180.19999999999999", "180.2"},          // 17 significant digits of a binary fraction
        {"1.1000000000000001", "1.1"},
        {"0.30000000000000004", "0.3"},
        {"-2.4999999999999996", "-2.5"},
        {"99999999999999999", "100000000000000000"},
        {"4.2010019900101101E+17", "420100199001011000"},  // an 18-digit id typed into a number cell
        {"1E-3", "0.001"},
        {"-2.5E1", "-25"},
        {"1.5e2", "150"},
        {"abc", "abc"},
        {"12a", "12a"},
        {"", ""},
        {"1E", "1E"},
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(ShownNumber(text), shown) << text;
}

TEST(BatchFileTest, RowsWithOneIdMakeOneInvoiceWithThePageOfItsFirstRow)
{
    // The header is row 1, so A's lines sit in rows 2 and 4. B has no item but a JSXM, C names a
    // kind that cannot be issued, and D has no line at all.
    const std::string csv = "ID,FPZL_DM,FKF_MC,KPR,XM,JEXX,JSXM\r\n"
                            "A,0000011,付款甲,王五,餐费,100.00,\r\n"
                            "B,0002011,付款乙,王五,,,进度款\r\n"
                            "A,0002011,付款丙,,酒水,20.5,\r\n"
                            "C,0000099,付款丁,王五,餐费,1,\r\n"
                            "D,0000011,付款戊,王五,,,\r\n";
    const BatchFile file = ParseBatchFile(csv, BatchFormat::Csv);
    ASSERT_EQ(file.invoices.size(), 4u);
    const BatchInvoice& a = file.invoices[0];
    EXPECT_EQ(a.id, "A");
    // rows lists the file rows of an invoice's lines, in file order.
    EXPECT_EQ(a.rows, (std::vector<int>{2, 4}));
    // Invoice fields come from the first row, so row 4's 0002011 and 付款丙 are ignored for A without
    // being reported.
    EXPECT_EQ(a.draft.FPZL_DM, "0000011");
    EXPECT_EQ(a.draft.FKF_MC, "付款甲");
    EXPECT_EQ(a.draft.KPR, "王五");
    // The draft has all four line slots. The two filled ones are checked, the others are not.
    ASSERT_EQ(a.draft.lines.size(), 4u);  // the general page's four lines
    EXPECT_TRUE(a.draft.lines[0].checked && a.draft.lines[1].checked && !a.draft.lines[2].checked);
    EXPECT_EQ(a.draft.lines[0].XM + a.draft.lines[0].amount, "餐费100.00");
    EXPECT_EQ(a.draft.lines[1].XM + a.draft.lines[1].amount, "酒水20.5");
    EXPECT_EQ(a.draft.FKF_BJ, "0");  // a page field the file leaves out keeps the page's value
    EXPECT_TRUE(a.problem.empty());
    EXPECT_EQ(file.invoices[1].draft.lines[0].JSXM, "进度款");
    EXPECT_EQ(file.invoices[2].problem, "FPZL_DM不是可以开具的发票种类：0000099");
    // Its first line slot stays unchecked, which is what the page's check then refuses.
    EXPECT_TRUE(file.invoices[3].problem.empty());  // no line: the page's own check refuses it
    EXPECT_FALSE(file.invoices[3].draft.lines[0].checked);

    // Five rows with one id overflow the four slots. This gives the invoice a problem rather than
    // throwing.
    std::string tooMany = "ID,FPZL_DM,XM,JEXX\r\n";
    for (int i = 0; i < 5; ++i)
        tooMany += "X,0000011,餐费,1\r\n";
    EXPECT_EQ(ParseBatchFile(tooMany, BatchFormat::Csv).invoices.at(0).problem, "明细行超过4行");
}

TEST(BatchFileTest, CsvInEitherEncodingWithQuotedFields)
{
    // Quoted fields may hold a comma, doubled quotes and a CR LF. The blank line between records
    // is skipped but still counted, so the last data row is row 4.
    const std::string text = "ID,BZ,XM\r\n1,\"甲,乙\",\"说\"\"明\"\"\"\n\n2,\"两\r\n行\",餐费\r\n";
    // UTF-8 with a BOM, UTF-8 without one, and GBK must all read the same.
    const std::string encodings[] = {"\xEF\xBB\xBF" + text, text, Utf8ToGbk(text)};
    for (const std::string& bytes : encodings) {
        const std::vector<SheetRow> rows = ReadCsvRows(bytes);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(Texts(rows, 0), (std::vector<std::string>{"ID", "BZ", "XM"}));
        EXPECT_EQ(Texts(rows, 1), (std::vector<std::string>{"1", "甲,乙", "说\"明\""}));
        EXPECT_EQ(rows[2].number, 4);
        EXPECT_EQ(Texts(rows, 2), (std::vector<std::string>{"2", "两\r\n行", "餐费"}));
    }
    // A quote still open at the end of the input throws SheetError.
    EXPECT_THROW(ReadCsvRows("ID,BZ\r\n1,\"open\r\n"), SheetError);
    EXPECT_THROW(ReadCsvRows("ID\r\n\x81\r\n"), SheetError);  // neither UTF-8 nor GBK
}

TEST(BatchFileTest, JsonLinesHoldRowsOrWholeDrafts)
{
    const std::string lines =
        R"({"ID":7,"FPZL_DM":"0002011","FKF_MC":"付款甲","lines":[{"JSXM":"进度款","JEXX":12.5},{"JSXM":"尾款","JEXX":"1"}]})"
        "\n\n"
        R"({"ID":"8","FPZL_DM":"0000011","XM":"餐费","JEXX":3})"
        "\n";
    // A line with a lines array becomes one draft with several lines, all credited to the same
    // file row, so rows repeats 1. IDs and amounts may be numbers or text and end up as text, such
    // as "7" and "12.5". The blank line is counted, so the second object is row 3.
    const BatchFile file = ParseBatchFile(lines, BatchFormat::JsonLines);
    ASSERT_EQ(file.invoices.size(), 2u);
    EXPECT_EQ(file.invoices[0].id, "7");
    EXPECT_EQ(file.invoices[0].rows, (std::vector<int>{1, 1}));
    EXPECT_EQ(file.invoices[0].draft.lines[0].JSXM + file.invoices[0].draft.lines[0].amount, "进度款12.5");
    EXPECT_EQ(file.invoices[0].draft.lines[1].JSXM + file.invoices[0].draft.lines[1].amount, "尾款1");
    EXPECT_EQ(file.invoices[1].rows, (std::vector<int>{3}));
    EXPECT_EQ(file.invoices[1].draft.lines[0].amount, "3");
}

TEST(BatchFileTest, FilesThatWouldIssueSomethingElseAreRefusedWhole)
{
    // Any one of these errors refuses the whole file, not just a row. Each message only has to
    // start the error text.
    const struct {
        BatchFormat format;
        std::string bytes;
        const char* message;
    } cases[] = {
        {BatchFormat::Csv, "ID,FPZL_DM,PAYER\r\n1,0000011,x\r\n", "第1行的列名未知：PAYER"},
        {BatchFormat::Csv, "ID,XM,XM\r\n1,a,b\r\n", "第1行的列名重复：XM"},
        {BatchFormat::Csv, "FPZL_DM,XM\r\n0000011,a\r\n", "第1行没有ID列"},
        {BatchFormat::Csv, "ID,XM\r\n1,a\r\n,b\r\n", "第3行没有ID"},
        {BatchFormat::Csv, "ID,,XM\r\n1,a,b\r\n", "第2行第2列有内容，但这一列没有列名"},
        {BatchFormat::JsonLines, "{\"ID\":1}\n{\"ID\":2,\"lines\":[{\"FKF_MC\":\"x\"}]}\n", "第2行的明细行中有未知字段：FKF_MC"},
        {BatchFormat::JsonLines, "{\"ID\":1}\n{\"ID\":2,\n", "第2行不是有效的JSON"},
        {BatchFormat::JsonLines, "{\"ID\":1,\"XM\":[1]}\n", "第1行的XM必须是文本或数字"},
        {BatchFormat::Xlsx, "ID,XM\r\n", "不是有效的.xlsx电子表格文件"},
    };
    for (const auto& c : cases) {
        try {
            ParseBatchFile(c.bytes, c.format);
            // Reaching this line means nothing was thrown, which fails the case.
            ADD_FAILURE() << c.message;
        } catch (const SheetError& e) {
            // rfind starting at position 0 returns 0 only when the message is a prefix of what().
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
    // The format follows the file extension, ignoring case. An unknown extension throws.
    EXPECT_THROW(BatchFormatOf("rows.txt"), SheetError);
    EXPECT_EQ(BatchFormatOf("ROWS.XLSX"), BatchFormat::Xlsx);
}

TEST(BatchFileTest, AnEditedFileIsAnotherBatch)
{
    const std::string one = "ID,XM\r\n1,a\r\n";
    // Equal bytes give equal digests, and one added row changes the digest.
    EXPECT_EQ(ParseBatchFile(one, BatchFormat::Csv).digest, ParseBatchFile(one, BatchFormat::Csv).digest);
    EXPECT_NE(ParseBatchFile(one, BatchFormat::Csv).digest, ParseBatchFile(one + "2,b\r\n", BatchFormat::Csv).digest);
}

// A workbook of hand-written parts, stored by libzip: the sheet's rows (the inside of
// sheetData) and, when given, the shared strings (the inside of sst).
std::string RawWorkbook(const std::string& sheetData, const std::string& sharedStrings = "")
{
    // Every part uses the SpreadsheetML main namespace.
    const std::string main = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const std::pair<std::string, std::string> parts[] = {
        {"xl/workbook.xml",
         "<workbook " + main + " xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                               "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
        {"xl/worksheets/sheet1.xml", "<worksheet " + main + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
        {"xl/sharedStrings.xml", "<sst " + main + ">" + sharedStrings + "</sst>"},
    };
    test::TempHome home;
    const std::string path = home.File("raw.xlsx");
    int error = 0;
    // ZIP_TRUNCATE replaces any earlier file at that path.
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(zip, nullptr);
    for (const auto& [name, text] : parts) {
        // With no shared strings given, that part is left out of the archive.
        if (name == "xl/sharedStrings.xml" && sharedStrings.empty())
            continue;
        // With freep 0, libzip does not take over the buffer and reads it when zip_close runs, so
        // parts, a local of this function, must still be alive at that point.
        zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(index, 0);
        // Deflated, so a large part of repeated bytes packs into a small file.
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    EXPECT_EQ(zip_close(zip), 0);
    return test::ReadFileBytes(path);
}

std::string InlineCell(const std::string& reference, const std::string& text)
{
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

long PeakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's peak resident size, counted in kilobytes on Linux.
    return usage.ru_maxrss;
}

struct BoundedRead {
    std::string outcome;  // the invoices read, or why the file was refused
    long grownKb = 0;     // how far the read raised the peak resident memory
};

// Reads the bytes in a process of its own: its peak memory counts from where the read starts,
// and a read that takes all memory ends only that process.
BoundedRead ReadInChild(const std::string& bytes)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {"no pipe", 0};
    const pid_t child = fork();
    // The child records its peak memory before and after parsing and sends "growth\noutcome"
    // through the pipe.
    if (child == 0) {
        close(pipeEnds[0]);
        const long before = PeakResidentKb();
        std::string outcome;
        try {
            outcome = std::to_string(ParseBatchFile(bytes, BatchFormat::Xlsx).invoices.size()) + "张发票";
        } catch (const std::exception& e) {
            outcome = e.what();
        }
        const std::string report = std::to_string(PeakResidentKb() - before) + "\n" + outcome;
        const bool written = write(pipeEnds[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
        // _exit runs no exit handlers or static destructors in this forked copy of the test
        // program.
        _exit(written ? 0 : 1);
    }
    // The parent closes its write end so that read sees end-of-file once the child is done.
    close(pipeEnds[1]);
    std::string report;
    char piece[4096];
    for (ssize_t n; (n = read(pipeEnds[0], piece, sizeof piece)) > 0;)
        report.append(piece, static_cast<std::size_t>(n));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const std::size_t line = report.find('\n');
    // A child killed by a signal, or one that sent no newline, gives a message instead of a
    // measurement.
    if (!WIFEXITED(status) || line == std::string::npos)
        return {"the reading process died: " + report, 0};
    return {report.substr(line + 1), std::stol(report.substr(0, line))};
}

// A small file may declare a far-away cell, a part of any size, or one long text for many
// cells: the read is refused or stays within a bound far below what the file declares.
TEST(BatchFileTest, WhatAFileDeclaresCannotMakeTheReadTakeUnboundedMemory)
{
    // Rows 2 to 1000 each have a cell in column A and one in XFD, the last column, and one more
    // row sits at 1048576, the last row. A dense grid would need 16384 × 1048576 cells, while the
    // expected 1000 invoices are the 999 middle rows plus the last one.
    std::string farCells = "<row r=\"1\">" + InlineCell("A1", "ID") + InlineCell("XFD1", "BZ") + "</row>";
    for (int row = 2; row <= 1000; ++row) {
        const std::string r = std::to_string(row);
        farCells += "<row r=\"" + r + "\">" + InlineCell("A" + r, r) + InlineCell("XFD" + r, "远") + "</row>";
    }
    farCells += "<row r=\"1048576\">" + InlineCell("A1048576", "末") + InlineCell("XFD1048576", "远") + "</row>";

    std::string manyReferences = "<row r=\"1\">" + InlineCell("A1", "ID") + InlineCell("B1", "BZ") + "</row>";
    for (int row = 2; row <= 101; ++row) {
        const std::string r = std::to_string(row);
        // Rows 2 to 101 all point cell B at shared string 0. With a 1 MB string, copying each use
        // would come to 100 MB, over the 32 MB limit on text.
        const std::string sharedText = "<c r=\"B" + r + "\" t=\"s\"><v>0</v></c>";
        manyReferences += "<row r=\"" + r + "\">" + InlineCell("A" + r, r) + sharedText + "</row>";
    }

    const struct {
        const char* what;
        std::string bytes;
        const char* outcome;
    } cases[] = {
        {"a cell in the last column of every row, down to the last row", RawWorkbook(farCells), "1000张发票"},
        {"a sheet that unpacks to 64 MB", RawWorkbook(std::string(64u << 20, ' ')),
         "电子表格文件的xl/worksheets/sheet1.xml超过16MB，不能读取"},
        {"a shared text of 1 MB in 100 cells",
         RawWorkbook(manyReferences, "<si><t>" + std::string(1u << 20, 'x') + "</t></si>"),
         "电子表格中的文字超过32MB，不能读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Every file is under 600 KB, so a large rise in memory can only come from what the file
        // declares.
        EXPECT_LT(c.bytes.size(), 600u * 1024);
        const BoundedRead read = ReadInChild(c.bytes);
        EXPECT_EQ(read.outcome, c.outcome);
        // Whether the read succeeds or refuses the file, it raises the peak by less than 48 MB.
        EXPECT_LT(read.grownKb, 48 * 1024);
    }
}

} // namespace
} // namespace kvnt
