/*
 * A maximised dialog that previews one filled layout through a QPrinter-backed preview widget,
 * with a status label set by ShowComparison. The boxes are filled once, in the constructor. On the
 * first show the page is set to the fixed verification size, and only after that does PaintPage
 * draw the layout.
 */
#include "printing/ui/TFormPriview.h"

#include <QLabel>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QStatusBar>
#include <QVBoxLayout>

namespace kvnt {

TFormPriview::TFormPriview(const PrintLayout& layout, const LayoutRecord& record, LayoutPictures pictures,
                           QWidget* parent)
    : QDialog(parent), page_(layout), boxes_(FillLayout(layout, record)), pictures_(std::move(pictures))
{
    setObjectName(QStringLiteral("TFormPriview"));
    setWindowTitle(QStringLiteral("发票扫码验码"));
    // This size matters only where no window manager maximises the window.
    resize(1100, 800);  // where no window manager maximizes it
    setWindowState(Qt::WindowMaximized);
    // Full-page mode puts painting coordinates at the paper's edge, so the layout's margins alone
    // position the boxes.
    printer_.setFullPage(true);

    preview_ = new QPrintPreviewWidget(&printer_, this);
    preview_->setObjectName(QStringLiteral("preview"));
    connect(preview_, &QPrintPreviewWidget::paintRequested, this, &TFormPriview::PaintPage);

    auto* status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("statusBar"));
    status->setSizeGripEnabled(false);
    auto* panel = new QLabel(QStringLiteral("状态提示："), status);
    panel->setObjectName(QStringLiteral("statusPanel1"));
    status->addWidget(panel);
    comparison_ = new QLabel(status);
    comparison_->setObjectName(QStringLiteral("comparison"));
    status->addWidget(comparison_, 1);

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(preview_, 1);
    layoutBox->addWidget(status);
}

void TFormPriview::ShowComparison(const QString& text)
{
    comparison_->setText(text);
}

void TFormPriview::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // showEvent runs on every show; rendered_ makes the page setup and preview update happen only
    // the first time.
    if (rendered_)
        return;
    // The print-out of a verification is smaller than the layout's own page.
    page_.pageWidthMm = PageWidthMm;
    page_.pageLengthMm = PageLengthMm;
    page_.landscape = false;
    SetLayoutPage(printer_, page_);
    rendered_ = true;
    preview_->updatePreview();
    preview_->fitToWidth();
}

void TFormPriview::PaintPage(QPrinter* printer)
{
    // Requests that arrive before the first show would use the layout's own page size, so they
    // draw nothing.
    if (!rendered_)
        return;
    QPainter painter;
    // A painter that fails to start leaves the preview page blank, with no exception.
    if (!painter.begin(printer))
        return;
    PaintLayout(painter, page_, boxes_, pictures_);
    painter.end();
}

} // namespace kvnt
