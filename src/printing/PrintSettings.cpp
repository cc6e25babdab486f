/*
 * Reads and writes a layout's printer settings as ten dash-terminated numbers, builds the settings
 * to save from the printer's state and the preview's margins, and maps driver paper codes to
 * sizes. The preview edits margins two ways. MoveMargin steps one margin by a pixel within its
 * limit, while dragged panels go through PanelsOf, HoldDraggedPanels and MarginsOf, which add,
 * clamp and remove a fixed pixel width around each margin.
 */
#include "printing/PrintSettings.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvnt {
namespace {

// These are the fixed pixel widths each preview panel adds around its margin; the limits below
// bound the margins themselves.
constexpr int LeftPanelExtra = 20;
constexpr int RightPanelExtra = 11;
constexpr int EdgePanelExtra = 10;  // top and bottom
constexpr int MaxSideMargin = 50;
constexpr int MaxEdgeMargin = 70;

// The fields in stored order.
std::array<long PrintSettings::*, 10> Fields()
{
    // The n-th member here is read from and written to the n-th dash field, so this order alone
    // keeps parsing and writing in step.
    return {&PrintSettings::paperSize, &PrintSettings::paperSource, &PrintSettings::orientation,
            &PrintSettings::copies,    &PrintSettings::printerIndex, &PrintSettings::left,
            &PrintSettings::right,     &PrintSettings::top,          &PrintSettings::bottom,
            &PrintSettings::tag};
}

struct PaperCode {
    long code;
    PaperSize size;
};

// The driver's standard papers that invoices are printed on or that drivers report.
constexpr PaperCode Papers[] = {
    {1, {215.9, 279.4}},  {3, {279.4, 431.8}},  {4, {431.8, 279.4}},  {5, {215.9, 355.6}},
    {6, {139.7, 215.9}},  {7, {184.15, 266.7}}, {8, {297, 420}},      {9, {210, 297}},
    {11, {148, 210}},     {12, {257, 364}},     {13, {182, 257}},     {14, {215.9, 330.2}},
    {15, {215, 275}},     {16, {254, 355.6}},   {19, {98.4, 225.4}},  {20, {104.8, 241.3}},
    {27, {110, 220}},     {28, {162, 229}},     {30, {229, 324}},     {31, {114, 162}},
    {34, {176, 250}},     {39, {377.8, 279.4}}, {40, {215.9, 304.8}}, {41, {215.9, 330.2}},
};

bool Near(double a, double b)
{
    return std::fabs(a - b) <= 1.0;
}

bool Step(int& value, int delta, int upper)
{
    // The upper bound is never below the current value, so a margin stored above its limit can
    // still shrink but not grow, and 0 stops it at zero. For example, left 50 moved right gives
    // clamp(51, 0, 50) = 50, which is unchanged, so the result is false.
    const int next = std::clamp(value + delta, 0, std::max(value, upper));
    if (next == value)
        return false;
    value = next;
    return true;
}

} // namespace

PrintSettings ParsePrintSettings(const std::string& text)
{
    PrintSettings settings;
    int n = 1;
    for (long PrintSettings::*field : Fields())
        settings.*field = DashNumber(n++, text);
    return settings;
}

std::string PrintSettingsText(const PrintSettings& settings)
{
    std::string text;
    for (long PrintSettings::*field : Fields()) {
        // Negative values are written as an empty field, so default settings give ten dashes and
        // nothing else.
        if (settings.*field >= 0)
            text += std::to_string(settings.*field);
        text += '-';
    }
    return text;
}

void EnsureInsuranceDefault(const AppConfig& config)
{
    // An empty, blank or short text is replaced by the default, whose fields read as paper 3,
    // source 15, portrait, one copy, printer 0, top margin 45 and the rest 0.
    if (CharCount(Trim(config.Read(InsuranceSettingsName))) < 20)
        config.Write(InsuranceSettingsName, InsuranceDefaultSettings);
}

std::optional<PrintSettings> ReadPrintSettings(const AppConfig& config, const std::string& settingsName)
{
    const std::string text = config.Read(settingsName);
    // An empty text means nothing is stored, which is distinct from stored settings whose fields
    // are all absent.
    if (text.empty())
        return std::nullopt;
    return ParsePrintSettings(text);
}

bool WritePrintSettings(const AppConfig& config, const std::string& settingsName, const PrintSettings& settings)
{
    // Success only when the store reports "1".
    return config.Write(settingsName, PrintSettingsText(settings)) == "1";
}

std::optional<PrintSettings> SettingsToSave(const PrinterState& printer, const MarginsPx& margins, long tag)
{
    // The printer index is not checked, so it is saved as reported, -1 included.
    if (printer.paperSize < 0 || printer.paperSource < 0 || printer.orientation < 0 || printer.copies < 1)
        return std::nullopt;
    PrintSettings settings;
    settings.paperSize = printer.paperSize;
    settings.paperSource = printer.paperSource;
    settings.orientation = printer.orientation;
    settings.copies = printer.copies;
    settings.printerIndex = printer.printerIndex;
    settings.left = margins.left;
    settings.right = margins.right;
    settings.top = margins.top;
    settings.bottom = margins.bottom;
    settings.tag = tag;
    return settings;
}

bool PaperTooSmall(double pageWidthPx, double pageLengthPx, bool landscape, const MarginsPx& margins)
{
    const double longer = std::max(pageWidthPx, pageLengthPx);
    const double shorter = std::min(pageWidthPx, pageLengthPx);
    // For example, a 794 × 1123 px page in landscape has 794 px of height, so a top and bottom of
    // 400 each leave -6 and the paper is too small.
    return (landscape ? shorter : longer) - margins.top - margins.bottom < 0;
}

std::optional<PaperSize> PaperOfCode(long code)
{
    if (code == CustomPaperCode)
        return PaperSize{0, 0};
    for (const PaperCode& paper : Papers)
        if (paper.code == code)
            return paper.size;
    return std::nullopt;
}

long CodeOfPaper(double widthMm, double lengthMm)
{
    for (const PaperCode& paper : Papers) {
        const PaperSize& s = paper.size;
        // Either orientation matches, and the first entry in table order wins, so 215.9 × 330.2 mm
        // gives 14, never 41.
        if ((Near(s.widthMm, widthMm) && Near(s.lengthMm, lengthMm)) ||
            (Near(s.widthMm, lengthMm) && Near(s.lengthMm, widthMm)))
            return paper.code;
    }
    return CustomPaperCode;
}

bool MoveMargin(MarginsPx& margins, MarginEdge edge, MarginMove move)
{
    const bool sideEdge = edge == MarginEdge::Left || edge == MarginEdge::Right;
    const bool sideMove = move == MarginMove::Left || move == MarginMove::Right;
    // A horizontal move on the top or bottom edge, or a vertical one on a side edge, changes
    // nothing.
    if (sideEdge != sideMove)
        return false;
    // Moving the print right or down widens the left or top margin and narrows the opposite one.
    const int towards = (move == MarginMove::Right || move == MarginMove::Down) ? 1 : -1;
    switch (edge) {
    case MarginEdge::Left:
        return Step(margins.left, towards, MaxSideMargin);
    case MarginEdge::Right:
        // The right and bottom margins move opposite to the print: moving right on the right edge
        // takes one pixel off it.
        return Step(margins.right, -towards, MaxSideMargin);
    case MarginEdge::Top:
        return Step(margins.top, towards, MaxEdgeMargin);
    case MarginEdge::Bottom:
        return Step(margins.bottom, -towards, MaxEdgeMargin);
    }
    return false;
}

MarginPanels PanelsOf(const MarginsPx& m)
{
    return {m.left + LeftPanelExtra, m.right + RightPanelExtra, m.top + EdgePanelExtra, m.bottom + EdgePanelExtra};
}

MarginPanels HoldDraggedPanels(const MarginPanels& p)
{
    // For example, a left panel dragged to 90 is held at 70, which MarginsOf turns into a left
    // margin of 50.
    return {std::clamp(p.left, LeftPanelExtra, LeftPanelExtra + MaxSideMargin),
            std::clamp(p.right, RightPanelExtra, RightPanelExtra + MaxSideMargin),
            std::clamp(p.top, EdgePanelExtra, EdgePanelExtra + MaxEdgeMargin),
            std::clamp(p.bottom, EdgePanelExtra, EdgePanelExtra + MaxEdgeMargin)};
}

MarginsPx MarginsOf(const MarginPanels& p)
{
    return {p.left - LeftPanelExtra, p.right - RightPanelExtra, p.top - EdgePanelExtra, p.bottom - EdgePanelExtra};
}

} // namespace kvnt
