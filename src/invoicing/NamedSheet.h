#pragma once
#include "invoicing/SheetRows.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kvnt {

// The files a sheet of rows comes in.
enum class SheetFormat { Xlsx, Csv, JsonLines };

// The format a file name ends in (.xlsx, .csv, .jsonl or .ndjson, any case); none otherwise.
std::optional<SheetFormat> SheetFormatOf(const std::string& path);

// The whole file. Throws SheetError "<what>无法读取：<path>" when it cannot be read.
std::string ReadSheetBytes(const std::string& path, const std::string& what);

// The rows of an .xlsx or CSV file's bytes (ReadXlsxSheet, ReadCsvRows); JSON lines are no sheet.
std::vector<SheetRow> ReadSheetRows(const std::string& bytes, SheetFormat format);

// "第N行", as messages name a row of a file.
std::string RowText(int number);

// A row with its filled cells under their column names.
struct NamedRow {
    int number = 0;
    std::vector<std::pair<std::string, std::string>> cells;
};

// The rows of a sheet whose first row names its columns.
struct NamedSheet {
    int headerRow = 0;               // 0: the sheet has no rows
    std::set<std::string> columns;   // the names the first row gives
    std::vector<NamedRow> rows;      // the rows after it, in order
};

// Throws SheetError naming the row for a column name `known` refuses, a name given twice, or a
// filled cell in a column the first row leaves unnamed.
NamedSheet NameColumns(const std::vector<SheetRow>& rows, const std::function<bool(const std::string&)>& known);

} // namespace kvnt
