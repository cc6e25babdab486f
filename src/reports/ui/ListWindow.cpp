/*
 * A dialog that runs a ListReport's query into an InvoiceList, shows it through ListModel and
 * ListRowDelegate with a ListFooter under the grid, and exports it. RunQuery reads the first rows
 * at once, and a zero-interval timer then reads ReadStep rows per event-loop turn until
 * ListComplete builds and shows the footers. Sorting and exporting first read the rest of the list
 * through ReadRest. The query panel floats over the window, and the panelRoom_ spacer reserves its
 * width so the columns end before it.
 */
#include "reports/ui/ListWindow.h"

#include "foundation/Clock.h"
#include "foundation/Prompter.h"
#include "reports/ListExport.h"
#include "reports/ui/ListFooter.h"
#include "reports/ui/ListModel.h"
#include "reports/ui/ListRowDelegate.h"
#include "reports/ui/QueryPanel.h"
#include "foundation/ui/QtText.h"

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTableView>
#include <QVBoxLayout>

namespace kvnt {
namespace {

constexpr std::size_t ReadStep = 20000;  // rows read per turn of the event loop after the first
// Pixels between the columns and the floating panel.
constexpr int PanelGap = 6;

QString QueryTypeText(bool range)
{
    return range ? QStringLiteral("按日期区间查询") : QStringLiteral("按日期查询");
}

QString DefaultExportFile(QWidget* parent, const QString& proposed)
{
    QString file = QFileDialog::getSaveFileName(parent, QStringLiteral("导出数据"), proposed,
                                                QStringLiteral("Excel file(*.xlsx)"));
    // A name chosen without the extension gets it; for example "abc" becomes "abc.xlsx".
    if (!file.isEmpty() && !file.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        file += QStringLiteral(".xlsx");
    return file;
}

} // namespace

ListWindow::ListWindow(std::unique_ptr<ListReport> report, Prompter& prompter, const Clock& clock, ListStyle style,
                       ListWindowOptions options, QWidget* parent)
    : QDialog(parent), report_(std::move(report)), prompter_(prompter), clock_(clock), style_(std::move(style)),
      options_(std::move(options)), list_(report_->Columns())
{
    setWindowTitle(style_.title);
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(1200, 760);
    // The file chooser can be replaced through the options; without one, a save dialog is used.
    if (!options_.chooseExportFile)
        options_.chooseExportFile = [this](const QString& proposed) { return DefaultExportFile(this, proposed); };

    auto* title = new QLabel(style_.title, this);
    title->setObjectName("LabelTitle");
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet("font-size: 24px; font-weight: bold; letter-spacing: 6px; color: #1f4e8c; padding: 8px;");

    auto* status = new QStatusBar(this);
    status->setObjectName("StatusBar1");
    status->setSizeGripEnabled(false);
    status1_ = new QLabel(status);
    status1_->setObjectName("StatusPanel1");
    status1_->setMinimumWidth(160);
    status1_->setFrameShape(QFrame::StyledPanel);
    status2_ = new QLabel(status);
    status2_->setObjectName("StatusPanel2");
    status2_->setFrameShape(QFrame::StyledPanel);
    status->addWidget(status1_);
    status->addWidget(status2_, 1);

    panel_ = new QueryPanel(style_.dateLabel, style_.dateFormat, this);
    auto* list = new QVBoxLayout;
    // BuildGrid also creates footer_, so it must run before footer_ is added to the layout.
    list->addWidget(BuildGrid(), 1);
    list->addWidget(footer_);
    // The columns leave room for the panel beside them while it shows, so that it covers no data.
    panelRoom_ = new QSpacerItem(0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    auto* body = new QHBoxLayout;
    body->addLayout(list, 1);
    body->addItem(panelRoom_);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(title);
    layout->addLayout(body, 1);
    layout->addWidget(status);

    connect(panel_, &QueryPanel::queryClicked, this, &ListWindow::OnQuery);
    connect(panel_, &QueryPanel::typeChosen, this, &ListWindow::ShowQueryType);
    connect(panel_, &QueryPanel::hideClicked, this, [this] { SetPanelVisible(false); });
    connect(panel_->StayButton(), &QPushButton::toggled, this, &ListWindow::OnStayToggled);

    // A zero interval fires whenever the event loop is idle, so each read leaves the window
    // responsive between reads.
    reader_.setInterval(0);
    connect(&reader_, &QTimer::timeout, this, &ListWindow::ReadMore);

    // The panel's dates are set before its query is read, and the first query runs while the
    // window is still being built.
    panel_->SetDates(clock_.Now());
    SetPanelVisible(true);
    panel_->SetStaysInFront(true);
    OnStayToggled(true);
    RunQuery(panel_->Query());
    setWindowState(Qt::WindowMaximized);
}

// The grid goes with the window's base, after the list it shows: it must not read it then.
ListWindow::~ListWindow()
{
    grid_->setModel(nullptr);
}

QWidget* ListWindow::BuildGrid()
{
    grid_ = new QTableView(this);
    grid_->setObjectName("GridList");
    model_ = new ListModel(list_, style_.statusColours, this);
    grid_->setModel(model_);
    grid_->setItemDelegate(new ListRowDelegate(grid_));
    grid_->setShowGrid(false);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setSectionsClickable(true);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setStyleSheet("QHeaderView::section { font-weight: bold; padding: 4px; }");
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid_->viewport()->installEventFilter(this);
    connect(grid_->horizontalHeader(), &QHeaderView::sectionClicked, this, &ListWindow::SortBy);
    if (style_.widenToFit)
        connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FitColumns(false); });
    connect(grid_, &QWidget::customContextMenuRequested, this, &ListWindow::OnGridMenu);
    footer_ = new ListFooter(*grid_, this);
    footer_->setObjectName("GridFooter");
    return grid_;
}

void ListWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only the first show places the panel, because layout geometry exists only once the window is
    // shown.
    if (placed_)
        return;
    placed_ = true;
    // The panel sits one gap to the right of the spacer's left edge, level with the top of the
    // grid.
    panel_->move(panelRoom_->geometry().left() + PanelGap, grid_->geometry().top());
    panel_->raise();
}

void ListWindow::OnQuery()
{
    const ListQuery query = panel_->Query();
    // Texts in "yyyy-mm-dd" form compare in date order.
    if (query.range && query.start > query.end) {
        prompter_.ShowInfo("【查询日期起】不能大于【查询日期止】！");
        return;
    }
    RunQuery(query);
    // Unless the stay button is pressed, the panel hides after a query.
    if (!panel_->StaysInFront())
        SetPanelVisible(false);
}

void ListWindow::RunQuery(const ListQuery& query)
{
    // Reading for the previous query stops before the list is started again.
    reader_.stop();
    query_ = query;
    status1_->setText(QueryTypeText(query.range));
    status2_->setText(query.range ? Q("您输入的查询区间从【" + query.start + "】至【" + query.end + "】")
                                  : Q("您输入的查询日期是【" + query.date + "】"));
    // Clears the previous query's footer.
    footer_->Show({});
    // A new list has no sort mark.
    sortColumn_ = -1;
    grid_->horizontalHeader()->setSortIndicatorShown(false);
    try {
        report_->Start(list_, query);
        list_.Fetch(options_.firstRows);
    } catch (const std::exception& e) {
        // After a failed start the list is closed, so sorting, footers and export see no list.
        list_.Close();
        prompter_.ShowError(std::string("查询清单失败：") + e.what());
    }
    model_->Reload();
    FitColumns(true);
    // When the first fetch got every row, the list is finished at once; otherwise the timer reads
    // the rest.
    if (list_.Complete())
        ListComplete();
    else
        reader_.start();
}

void ListWindow::ShowQueryType()
{
    status1_->setText(QueryTypeText(panel_->ByRange()));
}

void ListWindow::ReadMore()
{
    try {
        list_.Fetch(ReadStep);
    } catch (const std::exception& e) {
        reader_.stop();
        prompter_.ShowError(std::string("查询清单失败：") + e.what());
        return;
    }
    model_->RowsRead();
    if (list_.Complete())
        ListComplete();
}

void ListWindow::ReadRest()
{
    // Once the list is complete, sorting and exporting read nothing more.
    if (list_.Complete())
        return;
    list_.FetchAll();
    model_->RowsRead();
    ListComplete();
}

// An empty list lays nothing out.
void ListWindow::ListComplete()
{
    reader_.stop();
    // A closed list, as after a failed query, gets no footers.
    if (!list_.IsOpen())
        return;
    try {
        list_.footers = report_->Footers(list_, query_);
    } catch (const std::exception& e) {
        // On a failure the error is shown, and the footer shows list_.footers as they stand.
        prompter_.ShowError(std::string("查询清单失败：") + e.what());
    }
    FitColumns(false);
    footer_->Show(list_.footers);
}

// The given widths at a new query; with widening on, columns then only grow to the widest
// text shown so far, also as the list scrolls.
void ListWindow::FitColumns(bool fromGivenWidths)
{
    for (int column = 0; column < model_->columnCount(); ++column) {
        int width = list_.Columns()[static_cast<std::size_t>(column)].width;
        if (style_.widenToFit) {
            // For example, a given width of 150, a current width of 180 and text needing 200 give
            // 200; from the given widths only 150 and 200 are compared.
            if (!fromGivenWidths)
                width = std::max(width, grid_->columnWidth(column));
            // QTableView makes sizeHintForColumn protected; the public base declaration is reached
            // through the cast. The hint comes from the delegate, so bold selected text fits.
            width = std::max(width, static_cast<QAbstractItemView*>(grid_)->sizeHintForColumn(column));
        }
        grid_->setColumnWidth(column, width);
    }
}

// Descending when the column is marked ascending, otherwise ascending. The mark is kept here:
// the header turns its own indicator before it tells of the click.
void ListWindow::SortBy(int column)
{
    if (!list_.IsOpen())
        return;
    // For example, clicking a column marked ascending gives descending, while another column or
    // one already descending gives ascending.
    const bool descending = sortColumn_ == column && !sortDescending_;
    // Every row is read first, so the sort covers the whole list.
    ReadRest();
    list_.SortBy(static_cast<std::size_t>(column), descending);
    model_->Reload();
    FitColumns(false);
    sortColumn_ = column;
    sortDescending_ = descending;
    QHeaderView* header = grid_->horizontalHeader();
    header->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    header->setSortIndicatorShown(true);
}

bool ListWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Any left press or double click on the grid's cells shows the panel.
    if (watched == grid_->viewport() &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
        SetPanelVisible(true);
    return QDialog::eventFilter(watched, event);
}

void ListWindow::SetPanelVisible(bool visible)
{
    panel_->setVisible(visible);
    // While the panel shows, the spacer takes its width plus a gap on each side; hidden, it takes
    // none. Invalidating the layout makes the columns reflow.
    panelRoom_->changeSize(visible ? panel_->width() + 2 * PanelGap : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    layout()->invalidate();
    if (visible)
        panel_->raise();
}

void ListWindow::OnStayToggled(bool pressed)
{
    if (style_.stayCaptionToggles)
        panel_->StayButton()->setText(pressed ? QStringLiteral("查询后隐藏") : QStringLiteral("始终前端显示"));
}

void ListWindow::OnGridMenu(const QPoint& at)
{
    QMenu menu(this);
    // Shows or hides the panel; the check mark reflects whether it is visible now.
    QAction* input = menu.addAction(QStringLiteral("输入查询"), this, [this] { SetPanelVisible(!panel_->isVisible()); });
    input->setObjectName("ActionInputQuery");
    input->setCheckable(true);
    input->setChecked(panel_->isVisible());
    menu.addAction(QStringLiteral("导出数据"), this, &ListWindow::Export)->setObjectName("ActionExport");
    // exec blocks until an action is chosen or the menu closes.
    menu.exec(grid_->viewport()->mapToGlobal(at));
}

std::string ListWindow::Now() const
{
    return DateTimeText(clock_.Now());
}

void ListWindow::Export()
{
    if (!list_.IsOpen()) {
        prompter_.InfoLine(report_->NoListLine());
        return;
    }
    // The proposed name is the report's export name plus ".xlsx"; an empty answer means the choice
    // was cancelled.
    const QString file = options_.chooseExportFile(Q(report_->ExportName(clock_.Now()) + ".xlsx"));
    if (file.isEmpty())
        return;
    prompter_.InfoLine("★数据导出中，请稍等...！  --" + Now());
    bool written = false;
    try {
        // ReadRest runs inside the try, so a read error is reported as a failed export.
        ReadRest();
        written = WriteExport(file.toStdString());
    } catch (const std::exception& e) {
        prompter_.ShowError(std::string("数据导出失败：") + e.what());
        return;
    }
    prompter_.InfoLine((written ? "★数据导出成功！  --" : "★数据导出已取消！  --") + Now());
}

// A long list shows its progress and can be cancelled.
bool ListWindow::WriteExport(const std::string& file)
{
    // The maximum is the full row count, because ReadRest has already run.
    QProgressDialog progress(QStringLiteral("数据导出中，请稍等..."), QStringLiteral("取消"), 0,
                             static_cast<int>(list_.RowCount()), this);
    progress.setObjectName("ExportProgress");
    progress.setWindowTitle(QStringLiteral("导出数据"));
    progress.setWindowModality(Qt::WindowModal);
    // The dialog blocks only this window and appears only if the export takes longer than 500 ms.
    progress.setMinimumDuration(500);
    return ExportXlsx(list_, file, [&progress](std::size_t done, std::size_t) {
        progress.setValue(static_cast<int>(done));
        // The export runs on this thread, so events are processed at each progress call, which is
        // every 512 rows; that lets the dialog repaint and a cancel click register.
        QApplication::processEvents();
        return !progress.wasCanceled();
    });
}

} // namespace kvnt
