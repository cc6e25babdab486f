#pragma once
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace kvnt {

// A file of rows that cannot be read: the text says where and why.
class SheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One filled cell: its column (from 0) and its text. A text the file holds once for many cells
// (a spreadsheet's shared string) is shared by them, not copied into each.
struct SheetCell {
    std::size_t column = 0;
    std::shared_ptr<const std::string> text;
};

// One row of a spreadsheet or CSV file: its number as the file counts rows (from 1) and its
// filled cells, left to right. A cell of blanks only is no cell, and a row without cells is no
// row: a far-away cell costs nothing for the columns before it.
struct SheetRow {
    int number = 0;
    std::vector<SheetCell> cells;
};

inline bool IsBlankCell(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

} // namespace kvnt
