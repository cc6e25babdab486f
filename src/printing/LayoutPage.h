#pragma once
#include "printing/PrintLayout.h"
#include "printing/PrintSettings.h"

namespace kvnt {

// A layout as it is about to be printed: its page and the margins and tag that its print
// settings replace. Margins are screen pixels, as the settings store them.
struct LayoutPage {
    explicit LayoutPage(const PrintLayout& layout);

    // Fields 6 to 10 of the settings, where present.
    void ApplyMargins(const PrintSettings& settings);
    PageMarginsMm MarginsMm() const;

    const PrintLayout* layout;
    double pageWidthMm, pageLengthMm;
    bool landscape = false;
    MarginsPx margins;
    long tag = 0;
};

} // namespace kvnt
