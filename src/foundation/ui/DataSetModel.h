#pragma once
#include <QAbstractTableModel>
#include <QString>

#include <string>
#include <vector>

namespace kvnt {

class DataSet;

// A read-only grid view of chosen columns of a DataSet, with captions. The model does not own
// the dataset; after the dataset changes, call Reload() (a closed dataset shows no rows).
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        std::string field;  // dataset column name
        QString caption;
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    };
    // Amounts stand right-aligned in every grid, their figures under each other.
    static constexpr Qt::Alignment Amount = Qt::AlignRight | Qt::AlignVCenter;

    DataSetModel(const DataSet& data, std::vector<Column> columns, QObject* parent = nullptr);

    // Binds to another dataset (or the same one after it was rebuilt).
    void Bind(const DataSet& data);
    void Reload();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void ResolveColumns();

    const DataSet* data_;
    std::vector<Column> columns_;
    std::vector<int> positions_;  // dataset position per model column, -1 when absent
};

} // namespace kvnt
