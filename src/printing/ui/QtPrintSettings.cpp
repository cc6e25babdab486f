/*
 * Moves a layout's stored print settings between the configuration and a QPrinter. Restoring reads
 * the named settings and selects the printer by its position in the system list. It then sets the
 * orientation, gives the printer the layout's own paper (B5 with a warning if the printer refuses
 * it), and applies source, copies and margins. Saving reads the printer's state back into
 * driver-style codes, checks the page, and writes the settings only if every check passes.
 * unknownPaperReported_ makes the unknown-paper warning appear once for each object.
 */
#include "printing/ui/QtPrintSettings.h"

#include "foundation/AppConfig.h"
#include "foundation/Prompter.h"
#include "printing/ui/LayoutRenderer.h"

#include <QPrinter>
#include <QPrinterInfo>

#include <array>
#include <utility>

namespace kvnt {
namespace {

// The driver's paper source codes and Qt's sources.
constexpr std::array<std::pair<long, QPrinter::PaperSource>, 13> Sources{{
    {1, QPrinter::OnlyOne},
    {2, QPrinter::Lower},
    {3, QPrinter::Middle},
    {4, QPrinter::Manual},
    {5, QPrinter::Envelope},
    {6, QPrinter::EnvelopeManual},
    {7, QPrinter::Auto},
    {8, QPrinter::Tractor},
    {9, QPrinter::SmallFormat},
    {10, QPrinter::LargeFormat},
    {11, QPrinter::LargeCapacity},
    {14, QPrinter::Cassette},
    {15, QPrinter::FormSource},
}};

// A code missing from the table, such as 12 or 13, becomes Auto.
QPrinter::PaperSource SourceOfCode(long code)
{
    for (const auto& [driverCode, source] : Sources)
        if (driverCode == code)
            return source;
    return QPrinter::Auto;
}

// A Qt source with no entry in the table gets 7, the code the table gives to Auto.
long CodeOfSource(QPrinter::PaperSource source)
{
    for (const auto& [driverCode, qtSource] : Sources)
        if (qtSource == source)
            return driverCode;
    return 7;  // automatic
}

// An index outside the current list selects the default printer. Examples are -1, which
// IndexOfPrinter stores for an unlisted printer, or an index beyond the end after a printer has
// been removed.
void SelectPrinter(QPrinter& printer, long index)
{
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    if (index >= 0 && index < printers.size())
        printer.setPrinterName(printers.at(index).printerName());
    else
        printer.setPrinterName(QPrinterInfo::defaultPrinter().printerName());
}

// The index is a position in availablePrinters, so it names the same printer only while the system
// list keeps its order.
long IndexOfPrinter(const QPrinter& printer)
{
    const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
    for (qsizetype i = 0; i < printers.size(); ++i)
        if (printers.at(i).printerName() == printer.printerName())
            return static_cast<long>(i);
    return -1;
}

// Only a real printer's driver has paper sources; a PDF or an unnamed printer has none.
bool DefinesPaperSource(const QPrinter& printer)
{
    return printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty();
}

// Paper size is left unset when the page layout is invalid, and the source is left unset for a PDF
// or unnamed printer. SavePrintSettings then relies on SettingsToSave to decide about those
// values.
PrinterState StateOf(const QPrinter& printer)
{
    PrinterState state;
    const QPageLayout layout = printer.pageLayout();
    if (layout.isValid()) {
        const QSizeF mm = layout.pageSize().size(QPageSize::Millimeter);
        state.paperSize = CodeOfPaper(mm.width(), mm.height());
    }
    if (DefinesPaperSource(printer))
        state.paperSource = CodeOfSource(printer.paperSource());
    // 2 for landscape and 1 for portrait, the same codes RestorePrintSettings accepts.
    state.orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
    state.copies = printer.copyCount();
    state.printerIndex = IndexOfPrinter(printer);
    return state;
}

} // namespace

bool PrinterInstalled()
{
    // Both conditions must hold: listed printers without a named default printer still count as no
    // printer.
    return !QPrinterInfo::availablePrinters().isEmpty() && !QPrinterInfo::defaultPrinter().printerName().isEmpty();
}

bool QtPrintSettings::GiveCustomPage(LayoutPage& page, QPrinter& printer)
{
    // FallBackToB5 runs only when the printer refuses the layout's exact size, so true means the
    // layout's own paper was taken.
    return SetLayoutPage(printer, page) || FallBackToB5(page, printer);
}

bool QtPrintSettings::FallBackToB5(LayoutPage& page, QPrinter& printer)
{
    prompter_.ShowWarning(PaperUnknownText);
    // PaperOfCode must know B5PaperCode, because the optional is dereferenced unchecked.
    const PaperSize b5 = *PaperOfCode(B5PaperCode);
    page.pageWidthMm = b5.widthMm;
    page.pageLengthMm = b5.lengthMm;
    // The result of this second attempt is not checked; the fallback reports false either way.
    SetLayoutPage(printer, page);
    return false;
}

bool QtPrintSettings::RestorePrintSettings(const std::string& settingsName, LayoutPage& page, QPrinter& printer)
{
    const std::optional<PrintSettings> stored = ReadPrintSettings(config_, settingsName);
    if (!stored)
        return false;
    const PrintSettings& s = *stored;
    SelectPrinter(printer, s.printerIndex);
    // Any other stored orientation value leaves the layout's own orientation.
    if (s.orientation == 1 || s.orientation == 2)
        page.landscape = s.orientation == 2;
    // The paper stays the layout's own size whatever the code says: B5 is narrower than the
    // invoice paper and would cut off the boxes at its right. A code from another driver or a
    // damaged text is reported once, not on every print.
    if (s.paperSize >= 0 && !PaperOfCode(s.paperSize) && !std::exchange(unknownPaperReported_, true))
        prompter_.ShowWarning(PaperUnknownText);
    // The result is held until the remaining settings are applied, so after a B5 fallback the
    // source, copies and margins are still set.
    const bool ok = GiveCustomPage(page, printer);
    if (s.paperSource >= 0 && DefinesPaperSource(printer))
        printer.setPaperSource(SourceOfCode(s.paperSource));
    // A stored count below 1, for example 0, leaves the printer's own copy count.
    if (s.copies >= 1)
        printer.setCopyCount(static_cast<int>(s.copies));
    // Margins go onto the page, not the printer, because SetLayoutPage gives the device no margins
    // and the boxes are shifted by these instead.
    page.ApplyMargins(s);
    return ok;
}

bool QtPrintSettings::SavePrintSettings(const std::string& settingsName, LayoutPage& page, QPrinter& printer)
{
    // Settings are built from the printer's state before anything else; if any value is undefined,
    // nothing is written.
    const std::optional<PrintSettings> settings = SettingsToSave(StateOf(printer), page.margins, page.tag);
    if (!settings)
        return false;
    // A refused page has already been switched to B5 with a warning, and saving stops there.
    if (!GiveCustomPage(page, printer))
        return false;
    // The check is made in pixels, using the page's margins and orientation.
    if (PaperTooSmall(MmToPixels(page.pageWidthMm), MmToPixels(page.pageLengthMm), page.landscape, page.margins)) {
        prompter_.ShowWarning(PaperTooSmallText);
        return false;
    }
    return WritePrintSettings(config_, settingsName, *settings);
}

} // namespace kvnt
