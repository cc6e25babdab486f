#pragma once
#include <optional>
#include <string>

namespace kvnt {

class AppConfig;

// One layout's printer settings as stored: ten whole numbers, each followed by "-". A field
// that is absent or empty is -1 and leaves the printer's or the layout's value alone.
struct PrintSettings {
    long paperSize = -1;     // the driver's paper code (PaperOfCode)
    long paperSource = -1;   // the driver's paper source code
    long orientation = -1;   // 1 portrait, 2 landscape
    long copies = -1;
    long printerIndex = -1;  // in the system's printer list
    long left = -1, right = -1, top = -1, bottom = -1;  // margins, screen pixels
    long tag = -1;

    bool operator==(const PrintSettings&) const = default;
};

PrintSettings ParsePrintSettings(const std::string& text);
// Absent fields are written empty, so that a text read and written again stays the same.
std::string PrintSettingsText(const PrintSettings& settings);

// Written for insurance when its stored text is shorter than 20 characters after trimming.
inline constexpr const char* InsuranceSettingsName = "保险业发票打印设置";
inline constexpr const char* InsuranceDefaultSettings = "3-15-1-1-0-0-0-45-0-0-";
void EnsureInsuranceDefault(const AppConfig& config);

// The stored settings of a layout; nothing when no text is stored under the name.
std::optional<PrintSettings> ReadPrintSettings(const AppConfig& config, const std::string& settingsName);
bool WritePrintSettings(const AppConfig& config, const std::string& settingsName, const PrintSettings& settings);

// What the printer reports when settings are saved; -1 for a value its driver does not define.
struct PrinterState {
    long paperSize = -1, paperSource = -1, orientation = -1, copies = -1, printerIndex = -1;
};

struct MarginsPx {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const MarginsPx&) const = default;
};

// The settings to save, or nothing when the printer leaves paper, source, orientation or
// copies undefined (copies below 1 count as undefined).
std::optional<PrintSettings> SettingsToSave(const PrinterState& printer, const MarginsPx& margins, long tag);

// Margins taller than the page: the usable height (the longer side in portrait, the shorter in
// landscape) minus the top and bottom margins is negative. Sizes in screen pixels.
bool PaperTooSmall(double pageWidthPx, double pageLengthPx, bool landscape, const MarginsPx& margins);

inline constexpr const char* PaperUnknownText = "无法识别的纸张类型！";
inline constexpr const char* PaperTooSmallText = "纸张太小！";

// Driver paper codes: the standard papers by size, 256 a custom size.
struct PaperSize {
    double widthMm, lengthMm;  // portrait
};
inline constexpr long CustomPaperCode = 256;
inline constexpr long B5PaperCode = 13;
// Nothing for an unknown code; the custom code has no size of its own (0 × 0).
std::optional<PaperSize> PaperOfCode(long code);
// The code of a standard paper of this size (either way round, within 1 mm), else CustomPaperCode.
long CodeOfPaper(double widthMm, double lengthMm);

// The preview's position buttons move the selected edge by one pixel.
enum class MarginEdge { Left, Right, Top, Bottom };
enum class MarginMove { Left, Right, Up, Down };
// → adds to the left margin (at most 50) or takes from the right one; ← the reverse (right at
// most 50); ↓ adds to the top margin (at most 70) or takes from the bottom one; ↑ the reverse.
// No margin goes below 0. False when nothing changed (a move across the edge, or a limit).
bool MoveMargin(MarginsPx& margins, MarginEdge edge, MarginMove move);

// The four panels around the previewed page: margin + 20, + 11, + 10 and + 10 pixels.
struct MarginPanels {
    int left = 0, right = 0, top = 0, bottom = 0;
    bool operator==(const MarginPanels&) const = default;
};
MarginPanels PanelsOf(const MarginsPx& margins);
// A dragged panel is held within its limits (left 20..70, right 11..61, top and bottom 10..80);
// the margins are the panels less their fixed parts.
MarginPanels HoldDraggedPanels(const MarginPanels& dragged);
MarginsPx MarginsOf(const MarginPanels& panels);

} // namespace kvnt
