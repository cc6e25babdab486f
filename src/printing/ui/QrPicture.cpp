/*
 * Turns the core's black-and-white pictures into Qt images, and the 2-D code of a text into a
 * pixmap for the screen.
 */
#include "printing/ui/QrPicture.h"

#include "printing/QrCode.h"

#include <stdexcept>

namespace kvnt {

QImage ToQImage(const MonoImage& picture)
{
    QImage image(picture.width, picture.height, QImage::Format_Mono);
    // Colour index 0 is white and index 1 is black, so IsBlack maps directly onto the pixel index.
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            image.setPixel(x, y, picture.IsBlack(x, y) ? 1 : 0);
    return image;
}

QPixmap QrPicture(const std::string& text)
{
    try {
        return QPixmap::fromImage(ToQImage(QrImage(text)));
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace kvnt
