/*
 * Replaces the application font's family list with the listed face, keeping its size and other
 * attributes.
 */
#include "foundation/ui/WindowFonts.h"

#include <QApplication>
#include <QFont>

namespace kvnt {

void UseWindowFonts()
{
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("文泉驿微米黑")});
    QApplication::setFont(font);
}

} // namespace kvnt
