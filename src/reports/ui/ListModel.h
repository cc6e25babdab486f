#pragma once
#include <QAbstractTableModel>

namespace kvnt {

class InvoiceList;

// The grid's view of a list as it is read: every cell centred, odd rows on the menu-bar colour
// and even rows on silver, and with status colours on, void rows in blue and red-letter rows
// in red (red-lettered originals keep the normal colour).
class ListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    ListModel(const InvoiceList& list, bool statusColours, QObject* parent = nullptr);

    // After a new query or a sort.
    void Reload();
    // After more rows were read behind the ones shown.
    void RowsRead();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QVariant StatusColour(int row) const;

    const InvoiceList& list_;
    int statusColumn_ = -1;  // with status colours on
    int rows_ = 0;
};

} // namespace kvnt
