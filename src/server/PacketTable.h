#pragma once
#include "foundation/DataSet.h"
#include "server/PacketText.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvnt {

// The encoding a packet declares: GBK (also as GB2312 or CP936), or UTF-8 when declared so or not
// at all. False for any other encoding, which cannot be read.
bool EncodingFromDeclaration(std::string_view declared, PacketEncoding& encoding);

// Rebuilds one table from the texts of a packet's table element as they stand in the markup
// (references unresolved, bytes in the packet's encoding). Both packet readers build through it,
// so that they cannot differ in what they take. Every step is false at the first error; the table
// is then left as far as it got.
class PacketTableBuilder {
public:
    PacketTableBuilder(PacketEncoding encoding, DataSet& table);

    // The element's tbname and flag (nullopt when absent). False, with the table untouched, when
    // the element is flagged "false" or has no readable tbname.
    bool Start(std::optional<std::string_view> tableName, std::optional<std::string_view> flag);
    // One `f` element: name and type are required, size optional.
    bool AddColumn(std::optional<std::string_view> name, std::optional<std::string_view> type,
                   std::optional<std::string_view> size);
    // False without columns; throws std::invalid_argument for a column name given twice.
    bool CreateTable();

    // One row element: Cell for each of its attributes in any order, then EndRow.
    bool Cell(std::string_view name, std::string_view raw);
    bool EndRow();

    // The quicker way for a row whose cells its reader decodes itself, in column order: room in
    // the table for the row's decoded texts end to end (RowText), CellEnd after each, then
    // AddDecodedRow.
    std::size_t ColumnCount() const { return ends_.size(); }
    char* RowText(std::size_t room);
    void CellEnd(std::size_t column, const char* end) { ends_[column].end = static_cast<std::size_t>(end - row_); }
    bool AddDecodedRow();

private:
    bool Decode(std::optional<std::string_view> raw, std::string& text) const;

    PacketEncoding encoding_;
    DataSet& table_;
    std::vector<DataColumn> columns_;
    std::vector<std::string_view> raw_;     // this row's value per column; data() null until given
    char* row_ = nullptr;                   // where the row's decoded texts go, in the table
    std::vector<DataSet::CellEnd> ends_;    // where each decoded text ends there
};

} // namespace kvnt
