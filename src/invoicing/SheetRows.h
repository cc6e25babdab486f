#pragma once
#include <stdexcept>
#include <string>
#include <vector>

namespace kvnt {

// A file of rows that cannot be read: the text says where and why.
class SheetError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One row of a spreadsheet or CSV file: its number as the file counts rows (from 1) and its
// cells from the first column on, as text.
struct SheetRow {
    int number = 0;
    std::vector<std::string> cells;
};

} // namespace kvnt
