#pragma once
#include <QStyledItemDelegate>

namespace kvnt {

// Draws the selected row of a list in bold green 12-point text on the inactive caption's
// gradient colour, and a black line below and right of every cell.
class ListRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // As large as the cell is when its row is selected, so that a fitted column fits it then too.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace kvnt
