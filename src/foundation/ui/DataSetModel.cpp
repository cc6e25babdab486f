/*
 * Presents chosen columns of a dataset it does not own as a read-only Qt table. Each model column
 * names a dataset field; ResolveColumns maps the names to positions in positions_, which data()
 * uses for every cell, so the map must be rebuilt through Reload or Bind whenever the dataset's
 * columns may have moved. Reload wraps the remap in a model reset, so attached views drop what
 * they cached.
 */
#include "foundation/ui/DataSetModel.h"

#include "foundation/DataSet.h"

namespace kvnt {

DataSetModel::DataSetModel(const DataSet& data, std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), data_(&data), columns_(std::move(columns))
{
    ResolveColumns();
}

void DataSetModel::Bind(const DataSet& data)
{
    data_ = &data;
    Reload();
}

void DataSetModel::Reload()
{
    beginResetModel();
    ResolveColumns();
    endResetModel();
}

// Column positions are looked up once per reload: a dataset rebuilt from a packet may order
// its columns differently.
void DataSetModel::ResolveColumns()
{
    positions_.clear();
    for (const Column& column : columns_)
        positions_.push_back(data_->ColumnIndex(column.field));
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, and a closed dataset has none.
    if (parent.isValid() || !data_->IsOpen())
        return 0;
    return static_cast<int>(data_->RowCount());
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    // Bounds are checked against the current dataset, so a stale index kept by a view after the
    // data shrank yields an empty value instead of a read past the end.
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    const auto column = static_cast<std::size_t>(index.column());
    // Alignment is answered even for a missing field, so a blank amount column stays
    // right-aligned.
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(columns_[column].alignment);
    if (role != Qt::DisplayRole || positions_[column] < 0)
        return {};
    return QString::fromStdString(
        data_->Text(static_cast<std::size_t>(index.row()), static_cast<std::size_t>(positions_[column])));
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and other roles fall back to the base class defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return columns_[static_cast<std::size_t>(section)].caption;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    // No ItemIsEditable: cells can be selected but never edited.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace kvnt
