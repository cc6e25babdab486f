/*
 * Shows a list's footer rows in a header-less QTableView placed under the grid. It copies the
 * grid's column widths when rows are shown and follows later column resizes and horizontal
 * scrolling through signals. It stays hidden until Show is given rows.
 */
#include "reports/ui/ListFooter.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStandardItemModel>

namespace kvnt {

ListFooter::ListFooter(QTableView& grid, QWidget* parent)
    : QTableView(parent), grid_(grid), model_(new QStandardItemModel(this))
{
    setModel(model_);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setStyleSheet("QTableView { background: #fff8dc; gridline-color: black; font-weight: bold; }");
    // The footer's scroll bar is hidden but still sets the view's offset, so scrolling the grid
    // scrolls the footer cells under it.
    connect(grid_.horizontalScrollBar(), &QScrollBar::valueChanged, horizontalScrollBar(), &QScrollBar::setValue);
    connect(grid_.horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { setColumnWidth(column, width); });
    hide();
}

void ListFooter::Show(const std::vector<FooterRow>& rows)
{
    // Clearing drops the old rows and columns, so an empty Show leaves nothing behind.
    model_->clear();
    if (rows.empty()) {
        hide();
        return;
    }
    model_->setRowCount(static_cast<int>(rows.size()));
    // The column count comes from the first row; the rows are expected to be equally long.
    model_->setColumnCount(static_cast<int>(rows.front().size()));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            auto* item = new QStandardItem(QString::fromStdString(rows[r][c]));
            item->setTextAlignment(Qt::AlignCenter);
            model_->setItem(static_cast<int>(r), static_cast<int>(c), item);
        }
    }
    // The widths are copied now because clearing made new columns; sectionResized only reports
    // changes made later.
    FollowWidths();
    // Height is the number of rows times the default row height, plus the frame at the top and
    // bottom; for example 1 row of 30 px with a 1 px frame gives 32.
    const int height = verticalHeader()->defaultSectionSize() * static_cast<int>(rows.size()) + 2 * frameWidth();
    setFixedHeight(height);
    show();
}

QString ListFooter::Text(int row, int column) const
{
    const QStandardItem* item = model_->item(row, column);
    // A cell with no item reads as empty text.
    return item ? item->text() : QString();
}

void ListFooter::FollowWidths()
{
    for (int column = 0; column < model_->columnCount(); ++column)
        setColumnWidth(column, grid_.columnWidth(column));
    // The range is copied first so that setValue is not clamped to the footer's own, possibly
    // smaller, range.
    horizontalScrollBar()->setRange(grid_.horizontalScrollBar()->minimum(), grid_.horizontalScrollBar()->maximum());
    horizontalScrollBar()->setValue(grid_.horizontalScrollBar()->value());
}

} // namespace kvnt
