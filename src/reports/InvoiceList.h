#pragma once
#include "foundation/DataSet.h"
#include "foundation/LocalStore.h"
#include "values/Money.h"
#include "reports/ListColumn.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvnt {

// A list as a window shows it: its columns, the rows read so far in the order shown, and the
// footer rows. Rows are read a part at a time, so that the first ones can be shown while the
// rest is still being read; a query that gave no row closes the list.
class InvoiceList {
public:
    explicit InvoiceList(std::vector<ListColumn> columns);
    ~InvoiceList();
    InvoiceList(const InvoiceList&) = delete;
    InvoiceList& operator=(const InvoiceList&) = delete;

    const std::vector<ListColumn>& Columns() const { return columns_; }
    int ColumnIndex(const std::string& field) const;  // -1 when absent

    // Starts a query: the rows of the last one go, none is read yet.
    void Start(LocalStore& store, const std::string& sql, const StoreParams& params);
    // Reads up to maxRows more rows; returns how many came. At the end of an empty result the
    // list closes.
    std::size_t Fetch(std::size_t maxRows);
    void FetchAll();
    bool Complete() const;
    // A query with at least one row is open.
    bool IsOpen() const { return open_; }
    void Close();

    std::size_t RowCount() const { return order_.size(); }
    // The cell of the row shown at `row` (counted from 0) as the grid shows it.
    std::string CellText(std::size_t row, std::size_t column) const;
    // The same into `out`, whose room is reused: for writers of many cells.
    void CellText(std::size_t row, std::size_t column, std::string& out) const;
    // The stored value of an amount or count cell (0 for anything else).
    std::int64_t Whole(std::size_t row, std::size_t column) const;
    std::string_view Stored(std::size_t row, std::size_t column) const;

    // Orders the rows by one column: amounts and counts by value, texts by their bytes; rows
    // that compare equal keep their order.
    void SortBy(std::size_t column, bool descending);

    std::vector<FooterRow> footers;

private:
    std::size_t DataRow(std::size_t row) const { return order_.at(row); }

    std::vector<ListColumn> columns_;
    std::vector<std::size_t> fields_;  // where each column's field is in the rows read
    DataSet rows_;
    std::vector<std::uint32_t> order_;
    std::unique_ptr<StoreCursor> cursor_;
    bool open_ = false;
};

// A sum in fen as a plain number text: no trailing zeros, no decimal point for whole yuan
// ("70", "-30", "0.3").
std::string PlainNumber(Fen amount);

} // namespace kvnt
