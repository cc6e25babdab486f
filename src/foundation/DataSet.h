#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

// Column kinds of the in-memory tables, as packets and grids need to tell them apart.
enum class ColumnType { Integer, Boolean, Float, Currency, Decimal, Date, DateTime, Text, WideText };

struct DataColumn {
    std::string name;
    ColumnType type = ColumnType::Text;
    int size = 0;       // text width; for Decimal the number of decimals
    int precision = 0;  // Float, Currency, Decimal
};

// An ordered in-memory table: typed columns, rows in the order received then appended,
// cells read and written by column name or position. A null cell differs from "".
class DataSet {
public:
    void Define(std::vector<DataColumn> columns);  // drops all rows
    void Close();                                   // no columns, no rows
    bool IsOpen() const { return !columns_.empty(); }

    const std::vector<DataColumn>& Columns() const { return columns_; }
    int ColumnIndex(const std::string& name) const;  // -1 when absent
    std::size_t RowCount() const { return rows_.size(); }

    std::size_t AppendRow();                         // a row of nulls; returns its index
    void DeleteRow(std::size_t row);
    void SetText(std::size_t row, std::size_t column, const std::string& value);
    void SetText(std::size_t row, const std::string& column, const std::string& value);
    void SetNull(std::size_t row, std::size_t column);
    bool IsNull(std::size_t row, std::size_t column) const;
    std::string Text(std::size_t row, std::size_t column) const;            // "" for null
    std::string Text(std::size_t row, const std::string& column) const;     // "" for an absent column
    double Number(std::size_t row, const std::string& column) const;        // 0 for null or no number

    // The server table name a packet carried (kept as the old filter text was).
    std::string tableName;

private:
    std::size_t CheckedColumn(std::size_t column) const;
    std::vector<DataColumn> columns_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
};

} // namespace kvnt
