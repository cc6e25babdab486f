#pragma once
#include <QTableView>

class QStandardItemModel;

namespace kvnt {

// The footer row under the lookup's grid, cell under cell: its columns follow the grid's widths
// and horizontal scrolling.
class LookupFooter : public QTableView {
    Q_OBJECT
public:
    explicit LookupFooter(QTableView& grid, QWidget* parent = nullptr);

    void SetTexts(const QStringList& texts);
    QString Text(int column) const;

private:
    QTableView& grid_;
    QStandardItemModel* model_;
};

} // namespace kvnt
