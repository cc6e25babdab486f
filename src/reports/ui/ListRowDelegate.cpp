/*
 * Styles the grid's cells. initStyleOption restyles only selected cells, sizeHint sizes every cell
 * as if it were selected and adds side room, and paint draws a black rule below and to the right
 * of each cell after the normal painting, since the grid draws no lines of its own.
 */
#include "reports/ui/ListRowDelegate.h"

#include <QPainter>

namespace kvnt {
namespace {

const QColor InactiveCaptionGradient(215, 228, 242);
const QColor SelectedText(0, 128, 0);
// Room either side of the text, so that even the selected row's text keeps off the rules.
constexpr int TextRoom = 6;

} // namespace

void ListRowDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    // Unselected cells keep the default style.
    if (!(option->state & QStyle::State_Selected))
        return;
    option->font.setBold(true);
    option->font.setPointSize(12);
    option->backgroundBrush = InactiveCaptionGradient;
    // The style paints selection from the palette, so Highlight and both text roles are set as
    // well as the background brush.
    option->palette.setColor(QPalette::Highlight, InactiveCaptionGradient);
    option->palette.setColor(QPalette::HighlightedText, SelectedText);
    option->palette.setColor(QPalette::Text, SelectedText);
}

QSize ListRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem selected(option);
    // Forcing the selected state makes the hint use the bold 12-point font.
    selected.state |= QStyle::State_Selected;
    // For example, a hint of 80 px becomes 92 px.
    return QStyledItemDelegate::sizeHint(selected, index) + QSize(2 * TextRoom, 0);
}

void ListRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    // Saving and restoring the painter keeps the black pen from leaking into later painting.
    painter->save();
    painter->setPen(Qt::black);
    const QRect r = option.rect;
    // Only the bottom and right edges are drawn; the cells to the left and above draw the others,
    // so each rule is drawn once.
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}

} // namespace kvnt
