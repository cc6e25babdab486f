/*
 * Checks DataSet's column definitions and cells: null versus empty text, rewriting one cell beside
 * others, row order through deletes and appends, and copies that stay independent. ThreeColumns
 * gives each test a Text, a Float and a Text column, and cells are reached by index or by column
 * name. Lookups of unknown columns or rows either read as empty or throw, depending on the call,
 * and the tests pin down which.
 */
#include "foundation/DataSet.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kvnt {
namespace {

DataSet ThreeColumns()
{
    DataSet table;
    table.Define({{"A", ColumnType::Text, 10, 0}, {"B", ColumnType::Float, 0, 15}, {"C", ColumnType::Text, 10, 0}});
    return table;
}

TEST(DataSet, NullDiffersFromEmptyText)
{
    DataSet table = ThreeColumns();
    // A new row starts with every cell null.
    const std::size_t row = table.AppendRow();
    EXPECT_TRUE(table.IsNull(row, 0));
    table.SetText(row, 0, "");
    EXPECT_FALSE(table.IsNull(row, 0));
    EXPECT_EQ(table.Text(row, 0), "");
    table.SetNull(row, 0);
    EXPECT_TRUE(table.IsNull(row, 0));
}

TEST(DataSet, ChangingOneCellKeepsTheOthers)
{
    DataSet table = ThreeColumns();
    const std::size_t row = table.AppendRow();
    table.SetText(row, "A", "第一");
    table.SetText(row, "C", "third");
    table.SetText(row, "B", "12.5");
    // A longer value in A must not spill into or shift B and C stored beside it.
    table.SetText(row, "A", "a much longer first value");
    // B becomes "12.5" plus "0"; Text returns the stored text "12.50" while Number parses it to
    // 12.5.
    table.SetText(row, 1, table.Text(row, 1) + "0");  // a value taken from the row itself
    EXPECT_EQ(table.Text(row, "A"), "a much longer first value");
    EXPECT_EQ(table.Text(row, "B"), "12.50");
    EXPECT_EQ(table.Text(row, "C"), "third");
    EXPECT_DOUBLE_EQ(table.Number(row, "B"), 12.5);
}

TEST(DataSet, RowsKeepTheirOrderThroughDeleteAndAppend)
{
    DataSet table = ThreeColumns();
    for (const char* text : {"r0", "r1", "r2"})
        table.SetText(table.AppendRow(), 0, text);
    // Deleting row 1 moves "r2" up to index 1, and the appended row goes last with its other cells
    // null.
    table.DeleteRow(1);
    table.SetText(table.AppendRow(), 0, "r3");
    ASSERT_EQ(table.RowCount(), 3u);
    EXPECT_EQ(table.Text(0, 0), "r0");
    EXPECT_EQ(table.Text(1, 0), "r2");
    EXPECT_EQ(table.Text(2, 0), "r3");
    EXPECT_TRUE(table.IsNull(2, 1));
}

TEST(DataSet, ManyChangesKeepEveryRowRight)
{
    // Enough rewriting that replaced rows are cleared away several times over.
    DataSet table = ThreeColumns();
    for (int i = 0; i < 300; ++i)
        table.SetText(table.AppendRow(), 2, "row " + std::to_string(i));
    const std::string filler(500, 'x');
    // Five rounds of 500-character rewrites on 300 rows, so replaced cell text piles up and has to
    // be cleared away repeatedly.
    for (int round = 0; round < 5; ++round)
        for (std::size_t r = 0; r < table.RowCount(); ++r)
            table.SetText(r, 0, filler + std::to_string(round));
    // Deleting from the end backwards keeps the indices still to be visited from shifting; 100
    // rows remain and row r holds the original row 3r.
    for (std::size_t r = table.RowCount(); r-- > 0;)
        if (r % 3 != 0)
            table.DeleteRow(r);
    ASSERT_EQ(table.RowCount(), 100u);
    for (std::size_t r = 0; r < table.RowCount(); ++r) {
        EXPECT_EQ(table.Text(r, 0), filler + "4");
        EXPECT_TRUE(table.IsNull(r, 1));
        EXPECT_EQ(table.Text(r, 2), "row " + std::to_string(r * 3));
    }
    // After the copy a change to the original must not show in the copy.
    const DataSet copy = table;
    table.SetText(0, 2, "changed");
    EXPECT_EQ(copy.Text(0, 2), "row 0");
}

TEST(DataSet, BulkRowAndMissingThings)
{
    DataSet table = ThreeColumns();
    // One optional per column: nullopt makes a null cell, "" an empty text cell.
    const std::optional<std::string_view> cells[] = {"x", std::nullopt, ""};
    const std::size_t row = table.AppendRow(cells);
    EXPECT_EQ(table.Text(row, 0), "x");
    EXPECT_TRUE(table.IsNull(row, 1));
    EXPECT_FALSE(table.IsNull(row, 2));

    // Reading an unknown column gives "" and Number gives 0 for text or null, while writing an
    // unknown column or reading past the rows or columns throws out_of_range.
    EXPECT_EQ(table.Text(row, "NOPE"), "");
    EXPECT_EQ(table.Number(row, "A"), 0);  // not a number
    EXPECT_EQ(table.Number(row, "B"), 0);  // null
    EXPECT_EQ(table.ColumnIndex("C"), 2);
    EXPECT_THROW(table.SetText(row, "NOPE", "v"), std::out_of_range);
    EXPECT_THROW(table.Text(row + 1, 0), std::out_of_range);
    EXPECT_THROW(table.Text(row, 3), std::out_of_range);
    // Two cells for three columns are refused with invalid_argument.
    EXPECT_THROW(table.AppendRow(std::span(cells).first(2)), std::invalid_argument);
}

TEST(DataSet, DefineRefusesUnnamedOrRepeatedColumnsAndDropsRows)
{
    DataSet table = ThreeColumns();
    table.AppendRow();
    // A repeated or empty name is refused before anything changes; an accepted Define drops all
    // rows.
    EXPECT_THROW(table.Define({{"A"}, {"A"}}), std::invalid_argument);
    EXPECT_THROW(table.Define({{""}}), std::invalid_argument);
    EXPECT_EQ(table.RowCount(), 1u) << "a refused definition changes nothing";
    table.Define({{"X"}});
    EXPECT_EQ(table.RowCount(), 0u);
    table.Close();
    EXPECT_FALSE(table.IsOpen());
}

} // namespace
} // namespace kvnt
