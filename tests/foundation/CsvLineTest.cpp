// CSV fields as a spreadsheet program opens them: quoted where they must be, and never a
// formula that runs when the text came from outside.
#include "foundation/CsvLine.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kvnt {
namespace {

TEST(CsvLineTest, TextThatWouldRunAsAFormulaStaysTextAndNumbersStayNumbers)
{
    const struct {
        const char* text;
        CsvCell cell;
        const char* field;
    } cases[] = {
        {"=HYPERLINK(\"http://x.example/\",\"y\")", CsvCell::Text, "\"'=HYPERLINK(\"\"http://x.example/\"\",\"\"y\"\")\""},
        {"+86 10 1234", CsvCell::Text, "'+86 10 1234"},
        {"-1+2", CsvCell::Text, "'-1+2"},
        {"@SUM(A1:A9)", CsvCell::Text, "'@SUM(A1:A9)"},
        {"\t=1+2", CsvCell::Text, "'\t=1+2"},
        {"\r=1+2", CsvCell::Text, "\"'\r=1+2\""},
        {"-100.00", CsvCell::Text, "'-100.00"},  // a name that looks like an amount is still a name
        {"a=b", CsvCell::Text, "a=b"},
        {"甲,\"乙\"公司", CsvCell::Text, "\"甲,\"\"乙\"\"公司\""},
        {"", CsvCell::Text, ""},
        // A red-letter amount and a negative total must stay numbers the sheet can sum.
        {"-100.00", CsvCell::Number, "-100.00"},
        {"-30", CsvCell::Number, "-30"},
        {"100.00", CsvCell::Number, "100.00"},
        {"-1+2", CsvCell::Number, "'-1+2"},
        {"-", CsvCell::Number, "'-"},
        {"-.5", CsvCell::Number, "'-.5"},
        {"=1", CsvCell::Number, "'=1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvField(c.text, c.cell), c.field) << c.text;

    std::ostringstream line;
    WriteCsvLine(line, {"@x", "-5.00", "y"}, {CsvCell::Text, CsvCell::Number, CsvCell::Text});
    EXPECT_EQ(line.str(), "'@x,-5.00,y\r\n");
}

} // namespace
} // namespace kvnt
