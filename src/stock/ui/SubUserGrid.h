#pragma once
#include "foundation/ui/DataSetModel.h"

#include <QWidget>
#include <optional>
#include <vector>

class QSortFilterProxyModel;
class QTableView;

namespace kvnt {

class DataSet;
class SubUserGridFooter;

// A grid of the sub-user window: rows whose holder's invoicing is switched on (SQFP_BJ "1") in
// red, sorting by a click on a column title (ascending first, then alternating), and optionally
// a footer with the sums of some amount columns.
class SubUserGrid : public QWidget {
    Q_OBJECT
public:
    SubUserGrid(const DataSet& data, std::vector<DataSetModel::Column> columns, std::vector<int> widths,
                QWidget* parent = nullptr);

    QTableView* View() const { return view_; }
    // Sums of these dataset columns are shown under them.
    void SetFooterSums(std::vector<std::string> fields);
    QString FooterText(int column) const;

    // After the dataset changed.
    void Reload();
    // The dataset row of the current row, none when there is none.
    std::optional<std::size_t> CurrentRow() const;
    std::vector<std::size_t> SelectedRows() const;

signals:
    void rowActivated(std::size_t row);

private:
    void SortBy(int column);

    const DataSet& data_;
    std::vector<DataSetModel::Column> columns_;
    DataSetModel* model_;
    QSortFilterProxyModel* proxy_;
    QTableView* view_;
    SubUserGridFooter* footer_ = nullptr;
    std::vector<std::string> footerFields_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

} // namespace kvnt
