/*
 * Presents an InvoiceList to the grid as a Qt table model that shows only rows_ rows, a count the
 * window moves forward. Reload resets the count after a new query or a sort, and RowsRead
 * announces only the rows appended since the last call. Cell text, centring, banded backgrounds
 * and optional status colours are all read from the list when the view asks for them.
 */
#include "reports/ui/ListModel.h"

#include "reports/InvoiceList.h"

#include <QBrush>
#include <QColor>

namespace kvnt {
namespace {

const QColor MenuBar(240, 240, 240);
const QColor Silver(192, 192, 192);

} // namespace

ListModel::ListModel(const InvoiceList& list, bool statusColours, QObject* parent)
    : QAbstractTableModel(parent), list_(list), statusColumn_(statusColours ? list.ColumnIndex("发票状态") : -1)
{
}

void ListModel::Reload()
{
    beginResetModel();
    rows_ = static_cast<int>(list_.RowCount());
    endResetModel();
}

void ListModel::RowsRead()
{
    const int now = static_cast<int>(list_.RowCount());
    // When nothing new was read, or the list shrank, no signal is sent; a shrink needs Reload
    // instead.
    if (now <= rows_)
        return;
    // For example, with 100 rows shown and 150 read, rows 100 to 149 are inserted.
    beginInsertRows({}, rows_, now - 1);
    rows_ = now;
    endInsertRows();
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : rows_;
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(list_.Columns().size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    // Rows beyond rows_ have not been announced to the view yet.
    if (!index.isValid() || index.row() >= rows_)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(
            list_.CellText(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(index.column())));
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    case Qt::BackgroundRole:
        // Record numbers count from 1: the first row is an odd one.
        return QBrush(index.row() % 2 == 0 ? MenuBar : Silver);
    case Qt::ForegroundRole:
        return StatusColour(index.row());
    default:
        return {};
    }
}

QVariant ListModel::StatusColour(int row) const
{
    if (statusColumn_ < 0)
        return {};
    // The stored value must match "作废" or "红字" exactly; any other value keeps the default colour.
    const std::string_view status = list_.Stored(static_cast<std::size_t>(row), static_cast<std::size_t>(statusColumn_));
    if (status == "作废")
        return QBrush(Qt::blue);
    if (status == "红字")
        return QBrush(Qt::red);
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections out of range fall back to the base class.
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromStdString(list_.Columns()[static_cast<std::size_t>(section)].field);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
}

} // namespace kvnt
