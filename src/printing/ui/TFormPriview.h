#pragma once
#include "printing/LayoutPage.h"
#include "printing/PrintLayout.h"
#include "printing/ui/LayoutRenderer.h"

#include <QDialog>
#include <QPrinter>

#include <vector>

class QLabel;
class QPrintPreviewWidget;

namespace kvnt {

// 发票扫码验码: a verified invoice drawn whole by its full-invoice layout, on the page of the
// verification print-out. It only shows; there is nothing to print from here.
class TFormPriview : public QDialog {
    Q_OBJECT
public:
    static constexpr double PageWidthMm = 241.0;
    static constexpr double PageLengthMm = 160.8;

    // The record is the server's copy of the invoice or the one decoded from an offline scan;
    // the pictures carry the 2-D code drawn for it.
    TFormPriview(const PrintLayout& layout, const LayoutRecord& record, LayoutPictures pictures,
                 QWidget* parent = nullptr);

    const LayoutPage& Page() const { return page_; }
    const std::vector<FilledBox>& Boxes() const { return boxes_; }
    // A line of the status bar beside "状态提示：" (the verification's comparison).
    void ShowComparison(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void PaintPage(QPrinter* printer);

    LayoutPage page_;
    std::vector<FilledBox> boxes_;
    LayoutPictures pictures_;
    QPrinter printer_{QPrinter::HighResolution};
    QPrintPreviewWidget* preview_ = nullptr;
    QLabel* comparison_ = nullptr;
    bool rendered_ = false;
};

} // namespace kvnt
