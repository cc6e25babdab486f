/*
 * A one-row, read-only table view that sits under a grid. It keeps its cells aligned with the
 * grid's columns by copying the grid's column widths and following its horizontal scroll position.
 */
#include "aftercare/ui/LookupFooter.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

namespace kvnt {

LookupFooter::LookupFooter(QTableView& grid, QWidget* parent)
    : QTableView(parent), grid_(grid), model_(new QStandardItemModel(1, 0, this))
{
    setObjectName(QStringLiteral("GridFooter"));
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet(QStringLiteral("QTableView { background: #fff8dc; font-weight: bold; }"));
    // Exactly one row's height plus the frame above and below, so the single row shows with no
    // scroll bars.
    setFixedHeight(verticalHeader()->defaultSectionSize() + 2 * frameWidth());
    // The footer's own scroll bar is hidden but still moves with the grid's, keeping each cell
    // under its column.
    connect(grid_.horizontalScrollBar(), &QScrollBar::valueChanged, horizontalScrollBar(), &QScrollBar::setValue);
    connect(grid_.horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { setColumnWidth(column, width); });
}

void LookupFooter::SetTexts(const QStringList& texts)
{
    model_->setColumnCount(static_cast<int>(texts.size()));
    for (int column = 0; column < texts.size(); ++column) {
        auto* item = new QStandardItem(texts[column]);
        item->setTextAlignment(Qt::AlignCenter);
        model_->setItem(0, column, item);
        // Widths are copied once here because sectionResized only reports changes made later.
        setColumnWidth(column, grid_.columnWidth(column));
    }
}

QString LookupFooter::Text(int column) const
{
    const QStandardItem* item = model_->item(0, column);
    // A column with no item, such as one past the end, gives an empty string.
    return item ? item->text() : QString();
}

} // namespace kvnt
