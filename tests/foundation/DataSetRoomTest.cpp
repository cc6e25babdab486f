/*
 * Checks DataSet's in-place row path: RowRoom hands out a raw buffer of the given size, the caller
 * copies cell bytes into it, and AppendRoomRow turns it into a row from each cell's end offset and
 * null flag. Rows made this way must read, change and copy like rows from AppendRow, and a bad
 * layout or a room ended by another change must be refused.
 */
#include "foundation/DataSet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace kvnt {
namespace {

TEST(DataSetRoom, RowsWrittenInPlaceReadLikeAnyOther)
{
    DataSet table;
    table.Define({{"A", ColumnType::Text, 10, 0}, {"N", ColumnType::Integer, 0, 0}, {"C", ColumnType::Text, 10, 0}});
    table.AppendRow();
    for (int i = 0; i < 3000; ++i) {  // past one block
        char* room = table.RowRoom(40);
        std::memcpy(room, "hello", 5);
        // Ends are cumulative offsets: A spans bytes 0 to 5 ("hello"), B also ends at 5 and is
        // null, C ends at 5 so it is empty text, not null.
        const DataSet::CellEnd cells[] = {{5, false}, {5, true}, {5, false}};
        // The result is the new row's index; row 0 came from AppendRow, so the i-th room row lands
        // at i + 1.
        ASSERT_EQ(table.AppendRoomRow(cells), std::size_t(i) + 1);
    }
    table.SetText(7, 2, "changed");
    const DataSet copy = table;
    for (const DataSet* t : {static_cast<const DataSet*>(&table), &copy}) {
        ASSERT_EQ(t->RowCount(), 3001u);
        EXPECT_TRUE(t->IsNull(0, 0));
        EXPECT_EQ(t->Text(3000, 0), "hello");
        EXPECT_TRUE(t->IsNull(3000, 1));
        EXPECT_FALSE(t->IsNull(3000, 2));
        EXPECT_EQ(t->Text(3000, 2), "");
        EXPECT_EQ(t->Text(7, 2), "changed");
        EXPECT_EQ(t->Text(7, 0), "hello");
    }
}

TEST(DataSetRoom, CellsOutsideTheRoomAreRefused)
{
    DataSet table;
    table.Define({{"A", ColumnType::Text, 10, 0}, {"B", ColumnType::Text, 10, 0}});
    struct Case {
        const char* name;
        DataSet::CellEnd cells[2];
    } cases[] = {
        {"beyond the room", {{2, false}, {9, false}}},
        {"ends going back", {{3, false}, {2, false}}},
        {"null with text", {{0, false}, {2, true}}},
    };
    for (const Case& c : cases) {
        table.RowRoom(8);
        // Each bad layout throws logic_error and adds no row, as the row count of 1 at the end
        // shows.
        EXPECT_THROW(table.AppendRoomRow(c.cells), std::logic_error) << c.name;
    }
    table.RowRoom(8);
    table.AppendRow();  // any other change ends the room
    const DataSet::CellEnd cells[] = {{1, false}, {1, false}};
    EXPECT_THROW(table.AppendRoomRow(cells), std::logic_error);
    const DataSet::CellEnd one[] = {{0, false}};
    table.RowRoom(8);
    // One cell for two columns is a wrong count, refused with invalid_argument rather than
    // logic_error.
    EXPECT_THROW(table.AppendRoomRow(one), std::invalid_argument);
    EXPECT_EQ(table.RowCount(), 1u);
}

} // namespace
} // namespace kvnt
