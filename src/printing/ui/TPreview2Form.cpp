/*
 * Shows an issue page in a print preview framed by four margin panels held in two nested
 * splitters, and lets the user shift the print position, set up the printer and print. The
 * constructor builds the widgets with every control disabled. The first show queues Start, which
 * checks for a printer, restores any stored settings and calls Render. Render sets the printer's
 * page from the layout, repaints through PaintPages and then re-enables the controls. Arrow moves
 * (MoveEdge) and panel drags (PanelsDragged) change the page margins and go through
 * StoreAndRender, which saves the settings and renders again. While rendering_ is set, closing and
 * Refresh are refused.
 */
#include "printing/ui/TPreview2Form.h"

#include "foundation/Prompter.h"
#include "printing/ui/LayoutRenderer.h"

#include <QAction>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGraphicsView>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <exception>

namespace kvnt {
namespace {

constexpr const char* NoPrinterText = "系统未安装打印机,请先安装打印机！";
constexpr const char* PrinterNotReadyText = "打印机没有准备好！";
// Scroll-bar units moved per wheel notch; ScrollByWheel counts one notch per 120 units of wheel
// angle.
constexpr int WheelStep = 30;
// Upper limits for the side panels' width and the top and bottom panels' height; the splitters
// cannot grow a panel past them.
constexpr int PanelMaxWidth = 500;
constexpr int PanelMaxHeight = 600;

// panels_ and moveButtons_ are indexed through these casts; ShowPanels pairs slots 0 to 3 with
// left, right, top and bottom, and eventFilter casts a slot back to MarginEdge.
int Index(MarginEdge edge)
{
    return static_cast<int>(edge);
}

int Index(MarginMove move)
{
    return static_cast<int>(move);
}

QToolButton* ToolButton(QWidget* parent, const char* name, const QString& text, const QString& hint = {})
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setToolTip(hint);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

// Centimetres with two decimals, as the status bar shows the paper.
QString Centimetres(double millimetres)
{
    // For example, 241.0 mm gives "24.10".
    return QString::number(millimetres / 10.0, 'f', 2);
}

} // namespace

// settingsName_ reads issue_ after issue_ has been moved in, which works only because issue_ is
// declared before it in the class.
TPreview2Form::TPreview2Form(IssuePage issue, const AppConfig& config, Prompter& prompter, QWidget* parent,
                             PrinterCheck printerInstalled)
    : QDialog(parent), issue_(std::move(issue)), settingsName_(issue_.page.layout->settingsName), config_(config),
      prompter_(prompter), printerInstalled_(std::move(printerInstalled)), printSettings_(config, prompter)
{
    setObjectName(QStringLiteral("TPreview2Form"));
    setWindowTitle(QStringLiteral("【预览输出与打印设置】"));
    setWindowState(Qt::WindowMaximized);
    // The layout's own margins place the boxes; the printer adds none.
    printer_.setFullPage(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    BuildToolBar(top);
    layout->addWidget(top);
    layout->addWidget(BuildPageArea(), 1);
    auto* status = new QWidget(this);
    BuildStatusBar(status);
    layout->addWidget(status);

    auto* refresh = new QAction(QStringLiteral("刷新"), this);
    refresh->setObjectName(QStringLiteral("refreshAction"));
    refresh->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(refresh, &QAction::triggered, this, &TPreview2Form::Refresh);
    // The action goes on the preview's context menu and on the dialog itself, so Ctrl+R works
    // anywhere in the window; SetControlsEnabled disables it through actions().
    preview_->setContextMenuPolicy(Qt::ActionsContextMenu);
    preview_->addAction(refresh);
    addAction(refresh);

    // Sets the arrow buttons' enabled states for the left edge before the user has clicked any
    // panel.
    SelectEdge(MarginEdge::Left);
    // Everything stays disabled until the first Render reaches ShowProgress(100).
    SetControlsEnabled(false);
}

void TPreview2Form::BuildToolBar(QWidget* top)
{
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(4, 2, 4, 2);
    toolBar_ = new QWidget(top);
    toolBar_->setObjectName(QStringLiteral("toolBar"));
    auto* tools = new QHBoxLayout(toolBar_);
    tools->setContentsMargins(0, 0, 0, 0);

    // Exclusive, so only one zoom mode is shown as checked; Render checks fit-to-width, which
    // matches its own fitToWidth call.
    zoomButtons_ = new QButtonGroup(this);
    zoomButtons_->setExclusive(true);
    auto* fitHeight = ToolButton(toolBar_, "fitHeightButton", QStringLiteral("适高"));
    auto* normal = ToolButton(toolBar_, "normalButton", QStringLiteral("正常"));
    fitWidthButton_ = ToolButton(toolBar_, "fitWidthButton", QStringLiteral("适宽"));
    for (QToolButton* button : {fitHeight, normal, fitWidthButton_}) {
        button->setCheckable(true);
        zoomButtons_->addButton(button);
        tools->addWidget(button);
    }
    // The "fit height" button fits the whole page into the view.
    connect(fitHeight, &QToolButton::clicked, this, [this] { preview_->fitInView(); });
    connect(normal, &QToolButton::clicked, this, [this] {
        preview_->setZoomMode(QPrintPreviewWidget::CustomZoom);
        preview_->setZoomFactor(1.0);
    });
    connect(fitWidthButton_, &QToolButton::clicked, this, [this] { preview_->fitToWidth(); });

    auto* position = new QGroupBox(QStringLiteral("位置移动"), toolBar_);
    position->setObjectName(QStringLiteral("positionGroup"));
    auto* arrows = new QHBoxLayout(position);
    arrows->setContentsMargins(4, 0, 4, 0);
    const struct {
        MarginMove move;
        const char* name;
        const char* text;
    } moves[] = {{MarginMove::Left, "moveLeftButton", "←"},
                 {MarginMove::Right, "moveRightButton", "→"},
                 {MarginMove::Up, "moveUpButton", "↑"},
                 {MarginMove::Down, "moveDownButton", "↓"}};
    for (const auto& m : moves) {
        QToolButton* button = ToolButton(position, m.name, QString::fromUtf8(m.text));
        moveButtons_[Index(m.move)] = button;
        arrows->addWidget(button);
        // The move is captured by value, so each button keeps its own direction after the loop
        // ends.
        connect(button, &QToolButton::clicked, this, [this, move = m.move] { MoveEdge(move); });
    }
    tools->addWidget(position);

    auto* setup = ToolButton(toolBar_, "setupButton", QStringLiteral("设置"), QStringLiteral("打印设置"));
    auto* print = ToolButton(toolBar_, "printButton", QStringLiteral("打印"), QStringLiteral("开始打印"));
    connect(setup, &QToolButton::clicked, this, &TPreview2Form::SetUpPrinter);
    connect(print, &QToolButton::clicked, this, &TPreview2Form::Print);
    tools->addWidget(setup);
    tools->addWidget(print);

    backButton_ = ToolButton(top, "backButton", QStringLiteral("返回"), QStringLiteral("返回"));
    // The back button closes the dialog as accepted.
    connect(backButton_, &QToolButton::clicked, this, &TPreview2Form::accept);

    row->addWidget(toolBar_);
    row->addStretch(1);
    row->addWidget(backButton_);
}

QWidget* TPreview2Form::BuildPageArea()
{
    preview_ = new QPrintPreviewWidget(&printer_, this);
    preview_->setObjectName(QStringLiteral("preview"));
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &TPreview2Form::PaintPages);
    // Wheel events on the preview's inner view reach eventFilter and then ScrollByWheel; if that
    // view is not found, the wheel keeps its default behaviour.
    if (auto* view = preview_->findChild<QGraphicsView*>())
        view->viewport()->installEventFilter(this);

    columns_ = new QSplitter(Qt::Horizontal);
    columns_->setObjectName(QStringLiteral("columnSplitter"));
    columns_->setChildrenCollapsible(false);
    columns_->addWidget(MarginPanel("leftPanel", MarginEdge::Left));
    columns_->addWidget(preview_);
    columns_->addWidget(MarginPanel("rightPanel", MarginEdge::Right));

    rows_ = new QSplitter(Qt::Vertical, this);
    rows_->setObjectName(QStringLiteral("rowSplitter"));
    rows_->setChildrenCollapsible(false);
    rows_->addWidget(MarginPanel("topPanel", MarginEdge::Top));
    rows_->addWidget(columns_);
    rows_->addWidget(MarginPanel("bottomPanel", MarginEdge::Bottom));

    // Only the page grows with the window; the panels keep the sizes their margins give them.
    for (QSplitter* splitter : {rows_, columns_}) {
        // Index 1 is the middle widget of each splitter: the page, or the row that holds it.
        splitter->setStretchFactor(1, 1);
        // Moving either splitter handle counts as a margin drag.
        connect(splitter, &QSplitter::splitterMoved, this, &TPreview2Form::PanelsDragged);
    }
    return rows_;
}

QFrame* TPreview2Form::MarginPanel(const char* name, MarginEdge edge)
{
    auto* panel = new QFrame;
    panel->setObjectName(QString::fromLatin1(name));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setAutoFillBackground(true);
    // The panel sizes that default margins give are used as each panel's minimum.
    const MarginPanels least = PanelsOf({});
    if (edge == MarginEdge::Left || edge == MarginEdge::Right) {
        panel->setMinimumWidth(edge == MarginEdge::Left ? least.left : least.right);
        panel->setMaximumWidth(PanelMaxWidth);
    } else {
        panel->setMinimumHeight(edge == MarginEdge::Top ? least.top : least.bottom);
        panel->setMaximumHeight(PanelMaxHeight);
    }
    // The filter turns a mouse press on this panel into a selection of its edge.
    panel->installEventFilter(this);
    panels_[Index(edge)] = panel;
    return panel;
}

void TPreview2Form::BuildStatusBar(QWidget* bar)
{
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 2, 4, 2);
    const char* names[] = {"statusPanel1", "statusPanel2", "statusPanel3"};
    for (int i = 0; i < 3; ++i) {
        statusPanels_[i] = new QLabel(bar);
        statusPanels_[i]->setObjectName(QString::fromLatin1(names[i]));
        statusPanels_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Only the middle label, which holds the margins, stretches with the bar.
        row->addWidget(statusPanels_[i], i == 1 ? 1 : 0);
    }
    statusPanels_[0]->setMinimumWidth(260);
}

void TPreview2Form::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Start runs only on the first show; showing the window again does not repeat it.
    if (started_)
        return;
    started_ = true;
    // Once the window is on screen, so that the user sees it working.
    QTimer::singleShot(0, this, &TPreview2Form::Start);
}

void TPreview2Form::Start()
{
    statusPanels_[0]->setText(QStringLiteral("状态提示：正在处理数据，请稍等..."));
    // With no printer nothing is rendered and the controls stay disabled.
    if (!printerInstalled_()) {
        noPrinter_ = true;
        prompter_.ShowError(NoPrinterText);
        return;
    }
    // With nothing stored yet the page shows at the layout's design margins; the first
    // adjustment stores its settings.
    if (!ReadPrintSettings(config_, settingsName_)) {
        Render();
        return;
    }
    // When restoring fails, Render is not called and the controls stay disabled.
    if (printSettings_.RestorePrintSettings(settingsName_, issue_.page, printer_))
        Render();
}

void TPreview2Form::Render()
{
    // rendering_ stays set across the synchronous updatePreview, so close, Escape and Refresh are
    // refused meanwhile. renderAllowed_ lets PaintPages draw; paint requests that come before the
    // first Render draw nothing.
    rendering_ = true;
    renderAllowed_ = true;
    SetControlsEnabled(false);
    fitWidthButton_->setChecked(true);
    // The panels are sized from the margins before painting, so the page area already has its
    // final size.
    ShowPanels(PanelsOf(issue_.page.margins));
    ShowProgress(0);
    SetLayoutPage(printer_, issue_.page);
    preview_->updatePreview();  // paints through PaintPages before it returns
    preview_->fitToWidth();
    rendering_ = false;
    ShowProgress(100);
}

void TPreview2Form::PaintPages(QPrinter* printer)
{
    if (!renderAllowed_)
        return;
    QPainter painter;
    // If the painter cannot start on the printer, the page is left blank.
    if (!painter.begin(printer))
        return;
    PaintLayout(painter, issue_.page, issue_.boxes, issue_.pictures);
    painter.end();
}

void TPreview2Form::ShowProgress(int percent)
{
    // Below 100 only the text changes; 100 ends the render by enabling the controls and showing
    // the ready status.
    if (percent < 100) {
        statusPanels_[0]->setText(QStringLiteral("状态提示：正在处理数据,已经完成－%1％").arg(percent));
        return;
    }
    SetControlsEnabled(true);
    ShowReadyStatus();
}

void TPreview2Form::ShowReadyStatus()
{
    const MarginsPx& m = issue_.page.margins;
    statusPanels_[0]->setText(QStringLiteral("状态提示："));
    statusPanels_[1]->setText(QStringLiteral(" 左边界%1 /右边界%2/上边界%3 /下边界%4")
                                  .arg(m.left)
                                  .arg(m.right)
                                  .arg(m.top)
                                  .arg(m.bottom));
    // From the paper's own size: the device's whole pixels are rounded through points and
    // would show 241.04 mm as 24.09 cm.
    const QRectF paper = printer_.pageLayout().fullRect(QPageLayout::Millimeter);
    statusPanels_[2]->setText(
        QStringLiteral("纸张：(%1cm×%2cm)").arg(Centimetres(paper.width()), Centimetres(paper.height())));
}

void TPreview2Form::SetControlsEnabled(bool enabled)
{
    toolBar_->setEnabled(enabled);
    backButton_->setEnabled(enabled);
    // Disabled panels ignore clicks, because eventFilter checks isEnabled before it selects an
    // edge.
    for (QFrame* panel : panels_)
        panel->setEnabled(enabled);
    for (QAction* action : actions())
        action->setEnabled(enabled);
}

void TPreview2Form::SelectEdge(MarginEdge edge)
{
    selectedEdge_ = edge;
    // Left and right edges move sideways and top and bottom edges move up and down, so only the
    // matching pair of arrows is enabled.
    const bool side = edge == MarginEdge::Left || edge == MarginEdge::Right;
    moveButtons_[Index(MarginMove::Left)]->setEnabled(side);
    moveButtons_[Index(MarginMove::Right)]->setEnabled(side);
    moveButtons_[Index(MarginMove::Up)]->setEnabled(!side);
    moveButtons_[Index(MarginMove::Down)]->setEnabled(!side);
}

void TPreview2Form::MoveEdge(MarginMove move)
{
    // When MoveMargin reports no change, nothing is shown, stored or rendered.
    if (!MoveMargin(issue_.page.margins, selectedEdge_, move))
        return;
    // The splitters cap each panel at its limits. If the panel sizes come out unchanged, for
    // example a side panel already at 500 px, nothing is stored or rendered.
    const MarginPanels before = PanelSizes();
    ShowPanels(PanelsOf(issue_.page.margins));
    if (PanelSizes() != before)
        StoreAndRender();
}

void TPreview2Form::PanelsDragged()
{
    // A drag reports every pixel; every second report is enough to follow it.
    if (++dragNotices_ % 2 != 0)
        return;
    const MarginPanels shown = PanelsOf(issue_.page.margins);
    const MarginPanels held = HoldDraggedPanels(PanelSizes());
    ShowPanels(held);
    // If the held sizes give the same panels as the current margins, the drag changed nothing that
    // needs storing.
    if (held == shown)
        return;
    // The margins are derived back from the panel sizes, so dragging is what moves the print
    // position.
    issue_.page.margins = MarginsOf(held);
    StoreAndRender();
}

void TPreview2Form::ShowPanels(const MarginPanels& p)
{
    const MarginsPx m = MarginsOf(p);
    const int values[4] = {m.left, m.right, m.top, m.bottom};
    for (int i = 0; i < 4; ++i)
        panels_[i]->setToolTip(QString::number(values[i]));
    // The middle entry is a placeholder: the page takes whatever the panels leave.
    columns_->setSizes({p.left, 1, p.right});
    rows_->setSizes({p.top, 1, p.bottom});
}

MarginPanels TPreview2Form::PanelSizes() const
{
    const QList<int> c = columns_->sizes();
    const QList<int> r = rows_->sizes();
    // Entries 0 and 2 are the panels; entry 1 is the page between them.
    return {c.at(0), c.at(2), r.at(0), r.at(2)};
}

void TPreview2Form::StoreAndRender()
{
    // A printer that cannot tell its settings stores nothing; the adjusted page still shows.
    if (printSettings_.SavePrintSettings(settingsName_, issue_.page, printer_) &&
        !printSettings_.RestorePrintSettings(settingsName_, issue_.page, printer_))
        return;
    Render();
}

// The print dialog, not a page setup: this is where the user picks the printer that the
// layout's settings then name.
void TPreview2Form::SetUpPrinter()
{
    QPrintDialog dialog(&printer_, this);
    dialog.setWindowTitle(QStringLiteral("打印设置"));
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // It sets the printer up; nothing is printed from here.
    if (auto* buttons = dialog.findChild<QDialogButtonBox*>(); buttons && buttons->button(QDialogButtonBox::Ok))
        buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    if (dialog.exec() == QDialog::Accepted)
        StoreAndRender();
}

void TPreview2Form::Print()
{
    QPrintDialog dialog(&printer_, this);
    // The upper bound is at least 1, so the range stays valid even when the preview has no pages.
    dialog.setMinMax(1, std::max(1, preview_->pageCount()));
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Unless the user chose a page range, all pages are printed and the copy count is forced to
    // one.
    if (printer_.printRange() != QPrinter::PageRange) {
        printer_.setPrintRange(QPrinter::AllPages);
        printer_.setCopyCount(1);
    }
    try {
        // Only std::exception failures become the "printer not ready" warning; anything else
        // propagates.
        PrintIssuePage(printer_, issue_);
    } catch (const std::exception&) {
        prompter_.ShowSystemWarning(PrinterNotReadyText);
    }
}

void TPreview2Form::Refresh()
{
    // Refresh does nothing during a render or before the first one has been allowed.
    if (rendering_ || !renderAllowed_)
        return;
    preview_->setCurrentPage(1);
    Render();
}

bool TPreview2Form::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        return ScrollByWheel(watched, event);
    if (event->type() == QEvent::MouseButtonPress) {
        // A press on an enabled panel selects its edge; the event still goes on to normal
        // handling.
        for (int i = 0; i < 4; ++i)
            if (watched == panels_[i] && panels_[i]->isEnabled())
                SelectEdge(static_cast<MarginEdge>(i));
    }
    return QDialog::eventFilter(watched, event);
}

bool TPreview2Form::ScrollByWheel(QObject* watched, QEvent* event)
{
    auto* view = preview_->findChild<QGraphicsView*>();
    // Returning false leaves wheel events on other watched objects unfiltered.
    if (!view || watched != view->viewport())
        return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QPoint delta = wheel->angleDelta();
    // For example, a y delta of 240 gives 2 notches and lowers the bar's value by 60, scrolling
    // up. Deltas under 120, as from touchpads, give 0. When y is 0, the x delta is used.
    const int notches = (delta.y() != 0 ? delta.y() : delta.x()) / 120;
    // Holding Ctrl turns the wheel into sideways scrolling.
    const bool sideways = wheel->modifiers() & Qt::ControlModifier;
    QScrollBar* bar = sideways ? view->horizontalScrollBar() : view->verticalScrollBar();
    bar->setValue(bar->value() - notches * WheelStep);
    // The event is consumed, so the preview widget does not also act on the wheel.
    return true;
}

void TPreview2Form::closeEvent(QCloseEvent* event)
{
    // Closing is refused during a render unless no printer was found.
    if (rendering_ && !noPrinter_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TPreview2Form::reject()
{
    // Escape is also refused during a render.
    if (rendering_ && !noPrinter_)
        return;
    QDialog::reject();
}

} // namespace kvnt
