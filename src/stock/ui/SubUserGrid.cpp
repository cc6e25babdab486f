/*
 * A read-only grid over one DataSet. The rows pass through SubUserModel, which colours rows whose
 * SQFP_BJ is "1" red, then through a sort proxy keyed on a numeric sort role, with an optional
 * footer of column sums below. Callers see and receive dataset row indices only, mapped back from
 * the proxy. After the dataset changes, Reload must be called; it refreshes the model, reapplies
 * the chosen sort and recomputes the sums.
 */
#include "stock/ui/SubUserGrid.h"

#include "foundation/DataSet.h"
#include "values/Money.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace kvnt {
namespace {

// The role the proxy sorts by. Cells that parse as numbers sort by value, so "9" comes before
// "10".
constexpr int SortRole = Qt::UserRole + 1;
constexpr const char* LockedHint = "红色记录为不可分配状态";

// Red rows and numeric sorting over the dataset grid.
class SubUserModel final : public DataSetModel {
public:
    SubUserModel(const DataSet& data, std::vector<Column> columns, QObject* parent)
        : DataSetModel(data, columns, parent), data_(data), columns_(std::move(columns))
    {
    }

    QVariant data(const QModelIndex& index, int role) const override
    {
        // An index past the dataset's rows gets no data for any role.
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const auto row = static_cast<std::size_t>(index.row());
        if (role == Qt::ForegroundRole)
            return data_.Text(row, "SQFP_BJ") == "1" ? QVariant(QColor(Qt::red)) : QVariant();
        if (role == Qt::ToolTipRole)
            return data_.Text(row, "SQFP_BJ") == "1" ? QVariant(QString::fromUtf8(LockedHint)) : QVariant();
        if (role != SortRole)
            return DataSetModel::data(index, role);
        const std::string text = data_.Text(row, columns_[static_cast<std::size_t>(index.column())].field);
        bool number = false;
        const double value = QString::fromStdString(text).toDouble(&number);
        // For example "100.50" sorts as 100.5, while a cell that does not parse sorts as its text.
        return number ? QVariant(value) : QVariant(QString::fromStdString(text));
    }

private:
    const DataSet& data_;
    std::vector<Column> columns_;
};

} // namespace

// The sums under their columns, drawn where the grid's sections lie.
class SubUserGridFooter final : public QWidget {
public:
    SubUserGridFooter(QTableView* view, QWidget* parent) : QWidget(parent), view_(view)
    {
        // One grid row tall plus a small margin.
        setFixedHeight(view->verticalHeader()->defaultSectionSize() + 4);
        // The cells are placed from the header's section positions, so a resized column or a
        // horizontal scroll must trigger a repaint.
        auto repaint = [this] { update(); };
        connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, repaint);
        connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
    }

    std::vector<QString> texts;
    std::vector<Qt::Alignment> alignments;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().alternateBase());
        const QHeaderView* header = view_->horizontalHeader();
        // The vertical header is hidden by SubUserGrid, so only the frame width is added here.
        const int left = view_->frameWidth() + (view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0);
        for (std::size_t column = 0; column < texts.size(); ++column) {
            const int c = static_cast<int>(column);
            // sectionViewportPosition already accounts for the horizontal scroll offset, which
            // keeps each sum under its scrolled column.
            const QRect cell(left + header->sectionViewportPosition(c), 0, header->sectionSize(c), height());
            painter.drawText(cell.adjusted(4, 0, -4, 0), static_cast<int>(alignments[column]), texts[column]);
        }
    }

private:
    QTableView* view_;
};

SubUserGrid::SubUserGrid(const DataSet& data, std::vector<DataSetModel::Column> columns, std::vector<int> widths,
                         QWidget* parent)
    : QWidget(parent), data_(data), columns_(columns)
{
    // `columns` was copied into columns_ by the initializer list, so moving it into the model here
    // leaves columns_ intact for the footer.
    model_ = new SubUserModel(data, std::move(columns), this);
    proxy_ = new QSortFilterProxyModel(this);
    proxy_->setSourceModel(model_);
    proxy_->setSortRole(SortRole);
    view_ = new QTableView(this);
    view_->setModel(proxy_);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->verticalHeader()->hide();
    view_->setToolTip(QString::fromUtf8(LockedHint));
    // Every page's grid alike: a selection leaves the titles as they are.
    view_->horizontalHeader()->setHighlightSections(false);
    view_->horizontalHeader()->setSectionsClickable(true);
    view_->horizontalHeader()->setSortIndicatorShown(true);
    // No column is marked, so rows keep the dataset's order until a header is clicked.
    view_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);  // the bureau's order until a click
    for (std::size_t c = 0; c < widths.size(); ++c)
        view_->setColumnWidth(static_cast<int>(c), widths[c]);
    view_->horizontalHeader()->setStretchLastSection(true);
    // Clicks go to SortBy, which alone tracks the column and direction that Reload reapplies.
    connect(view_->horizontalHeader(), &QHeaderView::sectionClicked, this, &SubUserGrid::SortBy);
    connect(view_, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // The view index belongs to the proxy, so it is mapped back to the dataset row before
        // being emitted.
        if (index.isValid())
            emit rowActivated(static_cast<std::size_t>(proxy_->mapToSource(index).row()));
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(view_);
}

void SubUserGrid::SortBy(int column)
{
    // Clicking the same column while it is ascending switches it to descending, and any other
    // click sorts ascending. For example, clicks on column 2, 2, 2 give ascending, descending,
    // ascending.
    sortOrder_ = column == sortColumn_ && sortOrder_ == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    sortColumn_ = column;
    view_->horizontalHeader()->setSortIndicator(column, sortOrder_);
    proxy_->sort(column, sortOrder_);
}

void SubUserGrid::SetFooterSums(std::vector<std::string> fields)
{
    // The footer is created on the first call and added to the layout under the view; later calls
    // only refresh its texts.
    if (!footer_) {
        footer_ = new SubUserGridFooter(view_, this);
        layout()->addWidget(footer_);
    }
    // Every column gets a text slot, empty unless its field is in `fields`. The alignments follow
    // the columns so each sum lines up like its cells.
    footer_->texts.assign(columns_.size(), QString());
    footer_->alignments.clear();
    for (const DataSetModel::Column& column : columns_)
        footer_->alignments.push_back(column.alignment);
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        if (std::find(fields.begin(), fields.end(), columns_[c].field) == fields.end())
            continue;
        Fen sum = 0;
        for (std::size_t row = 0; row < data_.RowCount(); ++row)
            sum += FenOrZero(data_.Text(row, columns_[c].field));
        footer_->texts[c] = QString::fromStdString(PlainFen(sum));
    }
    // Kept so Reload can recompute the same sums after the dataset changes.
    footerFields_ = std::move(fields);
    footer_->update();
}

QString SubUserGrid::FooterText(int column) const
{
    // Empty when there is no footer or the column is out of range.
    if (!footer_ || column < 0 || static_cast<std::size_t>(column) >= footer_->texts.size())
        return {};
    return footer_->texts[static_cast<std::size_t>(column)];
}

void SubUserGrid::Reload()
{
    model_->Reload();
    // Reapplies the last clicked sort to the reloaded rows, so the user's order survives a reload.
    if (sortColumn_ >= 0)
        proxy_->sort(sortColumn_, sortOrder_);
    if (footer_)
        SetFooterSums(footerFields_);
}

std::optional<std::size_t> SubUserGrid::CurrentRow() const
{
    const QModelIndex index = view_->currentIndex();
    if (!index.isValid())
        return std::nullopt;
    // Returns the dataset row, not the position shown in the sorted view.
    return static_cast<std::size_t>(proxy_->mapToSource(index).row());
}

std::vector<std::size_t> SubUserGrid::SelectedRows() const
{
    std::vector<std::size_t> rows;
    for (const QModelIndex& index : view_->selectionModel()->selectedRows())
        rows.push_back(static_cast<std::size_t>(proxy_->mapToSource(index).row()));
    // Sorted into dataset order whatever the view's order. With single selection, this list holds
    // at most one row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

} // namespace kvnt
