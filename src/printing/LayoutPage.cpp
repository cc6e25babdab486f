/*
 * Holds a layout's page as it will print. The constructor turns the design margins from
 * millimetres into screen pixels, stored settings then replace any margin or tag they define, and
 * MarginsMm converts the margins back.
 */
#include "printing/LayoutPage.h"

namespace kvnt {

LayoutPage::LayoutPage(const PrintLayout& layout)
    : layout(&layout), pageWidthMm(layout.pageWidth), pageLengthMm(layout.pageLength),
      margins{MmToPixels(layout.designMargins.left), MmToPixels(layout.designMargins.right),
              MmToPixels(layout.designMargins.top), MmToPixels(layout.designMargins.bottom)}
{
}

void LayoutPage::ApplyMargins(const PrintSettings& settings)
{
    const auto set = [](int& margin, long value) {
        // A negative value is an absent stored field, so the layout's own margin stays.
        if (value >= 0)
            margin = static_cast<int>(value);
    };
    set(margins.left, settings.left);
    set(margins.right, settings.right);
    set(margins.top, settings.top);
    set(margins.bottom, settings.bottom);
    if (settings.tag >= 0)
        tag = settings.tag;
}

PageMarginsMm LayoutPage::MarginsMm() const
{
    // The round trip is not exact: 10 mm becomes 38 px, which reads back as about 10.05 mm.
    return {PixelsToMm(margins.top), PixelsToMm(margins.bottom), PixelsToMm(margins.left), PixelsToMm(margins.right)};
}

} // namespace kvnt
