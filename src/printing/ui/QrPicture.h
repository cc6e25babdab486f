#pragma once
#include <QPixmap>

#include <string>

namespace kvnt {

// The 2-D code of a text as a picture for the screen; a null pixmap when the text cannot be
// encoded (empty, not GBK, too long).
QPixmap QrPicture(const std::string& text);

} // namespace kvnt
