#include "printing/ui/LayoutRenderer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>

namespace kvnt {
namespace {

// Where 宋体 is not installed, fontconfig's Song-style font of the dependency script stands in.
const QStringList SongFamilies{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")};
const QStringList StampFamilies{QStringLiteral("华文彩云"), QStringLiteral("STCaiyun"), QStringLiteral("AR PL UMing CN")};
constexpr double LineWidthMm = 0.3;
constexpr double StampLineMm = 0.2;

QFont FontOf(BoxFont kind)
{
    QFont font;
    font.setFamilies(kind == BoxFont::Stamp ? StampFamilies : SongFamilies);
    font.setPointSizeF(kind == BoxFont::Title ? 16 : kind == BoxFont::Stamp ? 36 : kind == BoxFont::Small ? 7 : 9);
    font.setBold(kind == BoxFont::Sign || kind == BoxFont::Title || kind == BoxFont::Stamp);
    font.setItalic(kind == BoxFont::Stamp);
    return font;
}

Qt::Alignment AlignmentOf(BoxAlign align)
{
    switch (align) {
    case BoxAlign::Centre:
        return Qt::AlignHCenter;
    case BoxAlign::Right:
        return Qt::AlignRight;
    case BoxAlign::Left:
        break;
    }
    return Qt::AlignLeft;
}

// Millimetres on the page to device units: the one conversion of the renderer.
class PageScale {
public:
    PageScale(const QPaintDevice& device, const PageMarginsMm& margins)
        : x_(device.logicalDpiX() / 25.4), y_(device.logicalDpiY() / 25.4), margins_(margins)
    {
    }
    QRectF Box(const LayoutBox& box) const
    {
        return {(margins_.left + box.left) * x_, (margins_.top + box.top) * y_, box.width * x_, box.height * y_};
    }
    double Length(double mm) const { return mm * x_; }

private:
    double x_, y_;
    PageMarginsMm margins_;
};

// The stamp is drawn hollow, as its font is, so that the data under it stay legible.
void PaintStamp(QPainter& painter, const QRectF& rect, const QString& text)
{
    // A path knows no device: its font is sized in the device's pixels.
    QFont font = painter.font();
    font.setPixelSize(qRound(font.pointSizeF() * painter.device()->logicalDpiY() / 72.0));
    const QFontMetricsF metrics(font);
    const QPointF baseline(rect.center().x() - metrics.horizontalAdvance(text) / 2,
                           rect.center().y() + (metrics.ascent() - metrics.descent()) / 2);
    QPainterPath path;
    path.addText(baseline, font, text);
    painter.strokePath(path, QPen(painter.pen().color(), painter.device()->logicalDpiY() * StampLineMm / 25.4));
}

void PaintLines(QPainter& painter, const QRectF& rect, const FilledBox& filled)
{
    const LayoutBox& box = *filled.box;
    painter.setFont(FontOf(box.font));
    painter.setPen(box.font == BoxFont::Note ? QColor(0, 128, 0) : QColor(Qt::black));
    if (box.font == BoxFont::Stamp) {
        PaintStamp(painter, rect, QString::fromStdString(filled.lines.front()));
        return;
    }
    // A list prints exactly one line per row, so that its rows stay level with the other lists;
    // any other text wraps inside its box.
    const bool list = box.source == BoxSource::List;
    const Qt::Alignment wrap = list ? Qt::Alignment() : Qt::Alignment(box.font == BoxFont::Caption ? Qt::TextWordWrap : Qt::TextWrapAnywhere);
    const double lineHeight = QFontMetricsF(painter.font(), painter.device()).lineSpacing();
    double top = rect.top();
    for (const std::string& line : filled.lines) {
        const QRectF lineRect(rect.left(), top, rect.width(), std::max(lineHeight, rect.bottom() - top));
        QRectF used;
        painter.drawText(lineRect, AlignmentOf(box.align) | Qt::AlignTop | Qt::TextDontClip | wrap,
                         QString::fromStdString(line), &used);
        top += list || line.empty() ? lineHeight : std::max(lineHeight, used.height());
    }
}

} // namespace

bool SetLayoutPage(QPagedPaintDevice& device, const LayoutPage& page)
{
    const QPageSize size(QSizeF(page.pageWidthMm, page.pageLengthMm), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    return device.setPageLayout(QPageLayout(size, page.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                            QMarginsF(), QPageLayout::Millimeter));
}

void PaintLayout(QPainter& painter, const LayoutPage& page, const std::vector<FilledBox>& boxes,
                 const LayoutPictures& pictures)
{
    const PageScale scale(*painter.device(), page.MarginsMm());
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (const FilledBox& filled : boxes) {
        const LayoutBox& box = *filled.box;
        const QRectF rect = scale.Box(box);
        switch (box.source) {
        case BoxSource::Line:
            painter.setPen(QPen(Qt::black, scale.Length(LineWidthMm)));
            painter.drawLine(rect.topLeft(), rect.bottomRight());
            break;
        case BoxSource::AdvertPicture:
        case BoxSource::CodePicture: {
            const QImage& image = box.source == BoxSource::AdvertPicture ? pictures.advert : pictures.code;
            if (!image.isNull())
                painter.drawImage(rect, image);
            break;
        }
        default:
            if (!filled.lines.empty())
                PaintLines(painter, rect, filled);
        }
    }
    painter.restore();
}

} // namespace kvnt
