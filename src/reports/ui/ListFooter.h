#pragma once
#include "reports/ListColumn.h"

#include <QTableView>

#include <vector>

class QStandardItemModel;

namespace kvnt {

// The footer rows under a list's grid, cell under cell: its columns follow the grid's widths
// and horizontal scrolling.
class ListFooter : public QTableView {
    Q_OBJECT
public:
    explicit ListFooter(QTableView& grid, QWidget* parent = nullptr);

    // No rows hides the footer.
    void Show(const std::vector<FooterRow>& rows);
    QString Text(int row, int column) const;

private:
    void FollowWidths();

    QTableView& grid_;
    QStandardItemModel* model_;
};

} // namespace kvnt
