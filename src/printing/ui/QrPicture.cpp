#include "printing/ui/QrPicture.h"

#include "printing/Bmp.h"
#include "printing/QrCode.h"

#include <QImage>

#include <stdexcept>

namespace kvnt {

QPixmap QrPicture(const std::string& text)
{
    MonoImage code;
    try {
        code = QrImage(text);
    } catch (const std::exception&) {
        return {};
    }
    QImage image(code.width, code.height, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < code.height; ++y)
        for (int x = 0; x < code.width; ++x)
            image.setPixel(x, y, code.IsBlack(x, y) ? 1 : 0);
    return QPixmap::fromImage(image);
}

} // namespace kvnt
