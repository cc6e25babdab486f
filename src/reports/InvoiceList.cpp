/*
 * Keeps a list's query result for display. Start opens a cursor and maps each list column to its
 * field in the result. Fetch reads rows in batches into a DataSet and appends their indices to
 * order_. Every cell access goes through order_, so sorting reorders only the indices, never the
 * stored rows. SortBy first reads every remaining row.
 */
#include "reports/InvoiceList.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace kvnt {
namespace {

// from_chars stops at the first character that is not a digit and leaves 0 on empty or non-numeric
// text; for example, "12.5" gives 12.
std::int64_t WholeOf(std::string_view text)
{
    std::int64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool ByValue(CellKind kind)
{
    return kind == CellKind::Fen || kind == CellKind::Count;
}

} // namespace

InvoiceList::InvoiceList(std::vector<ListColumn> columns) : columns_(std::move(columns)) {}

InvoiceList::~InvoiceList() = default;

int InvoiceList::ColumnIndex(const std::string& field) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].field == field)
            return static_cast<int>(i);
    }
    return -1;
}

void InvoiceList::Start(LocalStore& store, const std::string& sql, const StoreParams& params)
{
    // The previous query's rows, order and footers are cleared first.
    Close();
    cursor_ = std::make_unique<StoreCursor>(store, sql, params);
    rows_.Define(cursor_->Columns());
    fields_.clear();
    for (const ListColumn& column : columns_) {
        const int field = rows_.ColumnIndex(column.field);
        // A missing column throws after the cursor is opened, and open_ stays false.
        if (field < 0)
            throw std::logic_error("the list query has no column " + column.field);
        fields_.push_back(static_cast<std::size_t>(field));
    }
    open_ = true;
}

std::size_t InvoiceList::Fetch(std::size_t maxRows)
{
    if (!cursor_)
        return 0;
    const std::size_t fetched = cursor_->FetchInto(rows_, maxRows);
    // New rows join the end of the order in the sequence they were read, behind any rows already
    // sorted.
    for (std::size_t i = order_.size(); i < rows_.RowCount(); ++i)
        order_.push_back(static_cast<std::uint32_t>(i));
    if (cursor_->Exhausted()) {
        cursor_.reset();
        // Once the cursor is exhausted it is dropped, which makes Complete true; the list stays
        // open only if at least one row came.
        open_ = !order_.empty();
    }
    return fetched;
}

void InvoiceList::FetchAll()
{
    // Reads in batches of 65536 until Fetch drops the cursor.
    while (cursor_)
        Fetch(65536);
}

bool InvoiceList::Complete() const
{
    return !cursor_;
}

void InvoiceList::Close()
{
    cursor_.reset();
    rows_.Close();
    order_.clear();
    footers.clear();
    open_ = false;
}

std::string_view InvoiceList::Stored(std::size_t row, std::size_t column) const
{
    return rows_.View(DataRow(row), fields_.at(column));
}

std::int64_t InvoiceList::Whole(std::size_t row, std::size_t column) const
{
    return ByValue(columns_.at(column).kind) ? WholeOf(Stored(row, column)) : 0;
}

std::string InvoiceList::CellText(std::size_t row, std::size_t column) const
{
    std::string text;
    CellText(row, column, text);
    return text;
}

void InvoiceList::CellText(std::size_t row, std::size_t column, std::string& out) const
{
    switch (columns_.at(column).kind) {
    case CellKind::RowNumber:
        // The number comes from the display position, so it follows any sort.
        out = std::to_string(row + 1);
        return;
    case CellKind::Fen:
        out = PlainFen(Whole(row, column));
        return;
    case CellKind::Count:
    case CellKind::Text:
        break;
    }
    // Count and text cells show the stored text unchanged.
    out.assign(Stored(row, column));
}

void InvoiceList::SortBy(std::size_t column, bool descending)
{
    // Sorting needs every row, so all the rest are read first.
    FetchAll();
    const std::size_t field = fields_.at(column);
    const auto cell = [&](std::uint32_t row) { return rows_.View(row, field); };
    if (ByValue(columns_[column].kind)) {
        // Keys are parsed once per stored row and indexed by stored row, not by display position.
        std::vector<std::int64_t> keys(rows_.RowCount());
        for (std::size_t i = 0; i < keys.size(); ++i)
            keys[i] = WholeOf(cell(static_cast<std::uint32_t>(i)));
        std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
            return descending ? keys[b] < keys[a] : keys[a] < keys[b];
        });
        return;
    }
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
        // string_view comparison orders texts by their bytes.
        return descending ? cell(b) < cell(a) : cell(a) < cell(b);
    });
}

std::string PlainNumber(Fen amount)
{
    std::string text = PlainFen(amount);
    // A text such as "70.00" loses its trailing zeros to become "70.", and then loses its point.
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.')
        text.pop_back();
    return text;
}

} // namespace kvnt
