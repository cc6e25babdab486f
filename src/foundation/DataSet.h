#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    // Drops all rows. Throws std::invalid_argument for an empty or repeated column name.
    void Define(std::vector<DataColumn> columns);
    void Close();                                   // no columns, no rows
    bool IsOpen() const { return !columns_.empty(); }

    const std::vector<DataColumn>& Columns() const { return columns_; }
    int ColumnIndex(const std::string& name) const;  // -1 when absent
    std::size_t RowCount() const { return rows_.size(); }

    std::size_t AppendRow();                         // a row of nulls; returns its index
    // A whole row at once, one cell per column (nullopt for null): what bulk loaders use.
    std::size_t AppendRow(std::span<const std::optional<std::string_view>> cells);
    void DeleteRow(std::size_t row);
    void SetText(std::size_t row, std::size_t column, const std::string& value);
    void SetText(std::size_t row, const std::string& column, const std::string& value);
    void SetNull(std::size_t row, std::size_t column);
    bool IsNull(std::size_t row, std::size_t column) const;
    std::string Text(std::size_t row, std::size_t column) const;            // "" for null
    std::string_view View(std::size_t row, std::size_t column) const;       // valid until the table changes
    std::string Text(std::size_t row, const std::string& column) const;     // "" for an absent column
    double Number(std::size_t row, const std::string& column) const;        // 0 for null or no number

    // Bulk loading in place, for readers that decode straight into the table: RowRoom gives room
    // for a row's texts of at most `size` bytes, to be written there end to end; AppendRoomRow then
    // stores them as the next row, one CellEnd per column. Nothing else may change the table in
    // between. A null cell takes no bytes.
    struct CellEnd {
        std::size_t end;  // where the cell's text ends, counted from the room's start
        bool null;
    };
    char* RowRoom(std::size_t size);
    std::size_t AppendRoomRow(std::span<const CellEnd> cells);

    // The server table name a packet carried (kept as the old filter text was).
    std::string tableName;

private:
    // Where a packed row lies (see DataSet.cpp): which block, where in it, how long.
    struct RowRef {
        std::uint32_t block;
        std::uint32_t offset;
        std::uint32_t size;
    };

    std::size_t CheckedColumn(std::size_t column) const;
    std::size_t CheckedRow(std::size_t row) const;
    // Packed rows back to back, written in place up to `size`; a copy of the table copies them.
    struct Block {
        explicit Block(std::size_t room);
        Block(const Block& other);
        Block& operator=(const Block& other);
        Block(Block&&) noexcept = default;
        Block& operator=(Block&&) noexcept = default;

        std::unique_ptr<char[]> bytes;
        std::size_t size = 0;
        std::size_t capacity = 0;
    };

    std::string_view Packed(std::size_t row) const;
    Block& BlockWithRoom(std::size_t size);
    RowRef Claim(std::size_t size, char*& at);
    RowRef Store(std::span<const std::optional<std::string_view>> cells);
    RowRef Store(std::string_view packed);
    void Discard(const RowRef& ref);
    void ReplaceCell(std::size_t row, std::size_t column, std::optional<std::string_view> value);

    std::vector<DataColumn> columns_;
    // Rows are packed back to back into large blocks, so that a table of many rows costs few
    // allocations and stays close to the size of its texts. A changed row is stored anew and its
    // old bytes counted as garbage until the blocks are rewritten.
    std::vector<Block> blocks_;
    std::vector<RowRef> rows_;
    std::size_t roomSize_ = 0;  // of the last RowRoom, while no other change came after it
    std::size_t storedBytes_ = 0;
    std::size_t garbageBytes_ = 0;
};

} // namespace kvnt
