#include "printing/ui/LayoutRenderer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextLayout>

#include <algorithm>

namespace kvnt {
namespace {

// Where 宋体 is not installed, fontconfig's Song-style font of the dependency script stands in.
const QStringList SongFamilies{QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("AR PL UMing CN")};
const QStringList StampFamilies{QStringLiteral("华文彩云"), QStringLiteral("STCaiyun"), QStringLiteral("AR PL UMing CN")};
constexpr double LineWidthMm = 0.3;
constexpr double StampLineMm = 0.2;
// The stamp in a pale, see-through red ink: the figures printed over it stay black on a light ground.
const QColor StampInk(200, 30, 30, 110);
const QColor StampFill(200, 30, 30, 35);
// Data that does not fit its box at 9 pt is printed smaller, down to 6 pt, which still reads
// on the paper invoice; what does not fit even then is cut off at the box.
constexpr double DataPoints = 9.0;
constexpr double SmallestDataPoints = 6.0;
constexpr double ShrinkStep = 0.5;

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

// The stamp is drawn hollow, as its font is, under the data and in a pale ink, so that the
// figures it lies across stay legible.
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
    painter.fillPath(path, StampFill);
    painter.strokePath(path, QPen(StampInk, painter.device()->logicalDpiY() * StampLineMm / 25.4));
}

// The lines of one text that fit the width, broken between words where it can and anywhere else
// where it must (a Chinese name has no blanks).
QStringList Wrapped(const QString& text, const QFont& font, QPaintDevice* device, double width)
{
    if (text.isEmpty())
        return {text};
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

// A data box's text as it is printed: the largest size from 9 pt down to 6 pt at which it fits
// the box, else 6 pt with what is left over cut off. A list keeps one line per row and the
// row pitch of 9 pt, so that its rows stay level with the other lists of the page.
struct FittedText {
    QFont font;
    QStringList lines;
    double pitch;
};

FittedText FitData(const FilledBox& filled, const QRectF& box, QPaintDevice* device)
{
    static const QRegularExpression breaks(QStringLiteral("\\r?\\n"));
    const bool list = filled.box->source == BoxSource::List;
    const double listPitch = QFontMetricsF(FontOf(BoxFont::Data), device).lineSpacing();
    for (double size = DataPoints;; size -= ShrinkStep) {
        QFont font = FontOf(BoxFont::Data);
        font.setPointSizeF(size);
        const QFontMetricsF metrics(font, device);
        const double pitch = list ? listPitch : metrics.lineSpacing();
        // The last line must end inside the box; a box always takes one line.
        const auto room = static_cast<qsizetype>(
            std::max(1.0, std::floor((box.height() - metrics.ascent() - metrics.descent()) / pitch) + 1));
        QStringList lines;
        bool cut = false;
        for (const std::string& value : filled.lines) {
            for (const QString& part : QString::fromStdString(value).split(breaks)) {
                const QStringList wrapped = Wrapped(part, font, device, box.width());
                cut = cut || (list && wrapped.size() > 1);
                lines << (list ? wrapped.mid(0, 1) : wrapped);
                if (list)
                    break;
            }
        }
        if (lines.size() > room) {
            cut = true;
            lines = lines.mid(0, room);
        }
        if (!cut || size <= SmallestDataPoints)
            return {font, lines, pitch};
    }
}

void PaintData(QPainter& painter, const QRectF& rect, const FilledBox& filled)
{
    const FittedText text = FitData(filled, rect, painter.device());
    painter.setFont(text.font);
    double top = rect.top();
    for (const QString& line : text.lines) {
        painter.drawText(QRectF(rect.left(), top, rect.width(), text.pitch),
                         int(AlignmentOf(filled.box->align) | Qt::AlignTop) | Qt::TextDontClip | Qt::TextSingleLine,
                         line);
        top += text.pitch;
    }
}

void PaintLines(QPainter& painter, const QRectF& rect, const FilledBox& filled)
{
    const LayoutBox& box = *filled.box;
    painter.setFont(FontOf(box.font));
    painter.setPen(box.font == BoxFont::Note ? QColor(0, 128, 0) : QColor(Qt::black));
    if (box.font == BoxFont::Data) {
        PaintData(painter, rect, filled);
        return;
    }
    // Captions, titles and notes of the drawn invoice wrap inside their boxes.
    const int wrap = box.font == BoxFont::Caption ? Qt::TextWordWrap : Qt::TextWrapAnywhere;
    const double lineHeight = QFontMetricsF(painter.font(), painter.device()).lineSpacing();
    double top = rect.top();
    for (const std::string& line : filled.lines) {
        const QRectF lineRect(rect.left(), top, rect.width(), std::max(lineHeight, rect.bottom() - top));
        QRectF used;
        painter.drawText(lineRect, int(AlignmentOf(box.align) | Qt::AlignTop) | Qt::TextDontClip | wrap,
                         QString::fromStdString(line), &used);
        top += line.empty() ? lineHeight : std::max(lineHeight, used.height());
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
    auto stamp = [](const FilledBox& filled) { return filled.box->font == BoxFont::Stamp; };
    for (const FilledBox& filled : boxes)
        if (stamp(filled) && !filled.lines.empty()) {
            painter.setFont(FontOf(BoxFont::Stamp));
            PaintStamp(painter, scale.Box(*filled.box), QString::fromStdString(filled.lines.front()));
        }
    for (const FilledBox& filled : boxes) {
        const LayoutBox& box = *filled.box;
        const QRectF rect = scale.Box(box);
        if (stamp(filled))
            continue;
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
