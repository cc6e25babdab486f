#pragma once
#include <string>
#include <vector>

namespace kvnt {

// How a list keeps and shows the cells of a column.
enum class CellKind {
    Text,       // as stored
    RowNumber,  // the running number of the row as shown; the query gives a constant
    Fen,        // an amount in fen, shown with two decimals
    Count,      // a whole number
};

// How an exported sheet keeps a column.
enum class SheetFormat {
    Text,   // "@"
    Money,  // a number, "0.00"
    Date,   // a date, shown as year, month and day in Chinese
};

struct ListColumn {
    std::string field;  // the query's column name, which is also its title
    int width;          // grid width in pixels
    CellKind kind;
    SheetFormat sheet;
};

// One text per column; a footer row of a list.
using FooterRow = std::vector<std::string>;

} // namespace kvnt
