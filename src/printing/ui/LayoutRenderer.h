#pragma once
#include "printing/LayoutPage.h"
#include "printing/PrintLayout.h"

#include <QImage>

#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace kvnt {

// The pictures of one page: the kind's advert picture and the 2-D code.
struct LayoutPictures {
    QImage advert;
    QImage code;
};

// Gives the device the layout's page: its size and orientation, no margins of its own (the
// layout's margins shift the boxes). False when the device refuses the size.
bool SetLayoutPage(QPagedPaintDevice& device, const LayoutPage& page);

// Paints one page of filled boxes onto the painter's device (a printer, a preview or a PDF),
// each box at its table position plus the page margins.
void PaintLayout(QPainter& painter, const LayoutPage& page, const std::vector<FilledBox>& boxes,
                 const LayoutPictures& pictures);

} // namespace kvnt
