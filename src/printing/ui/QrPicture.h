#pragma once
#include "printing/Bmp.h"

#include <QImage>
#include <QPixmap>

#include <string>

namespace kvnt {

// A black-and-white picture of the core as a Qt image, pixel for pixel.
QImage ToQImage(const MonoImage& picture);

// The 2-D code of a text as a picture for the screen; a null pixmap when the text cannot be
// encoded (empty, not GBK, too long).
QPixmap QrPicture(const std::string& text);

} // namespace kvnt
