#pragma once
#include "printing/LayoutPage.h"

#include <functional>
#include <string>

class QPrinter;

namespace kvnt {

class AppConfig;
class Prompter;

// True when the system lists a printer and the current (default) printer has a name.
bool PrinterInstalled();
// Windows take the printer check as a function, so that tests can stand in for the printer system.
using PrinterCheck = std::function<bool()>;

// A layout's stored print settings, applied to a printer and the layout's page, and saved back.
// One object serves a window or a printer for as long as it lives.
class QtPrintSettings {
public:
    QtPrintSettings(const AppConfig& config, Prompter& prompter) : config_(config), prompter_(prompter) {}

    // Printer, source, orientation and copies onto the printer; margins and tag onto the page.
    // The page keeps the layout's own paper size: a stored paper code that names no known paper
    // is reported once ("无法识别的纸张类型！") and otherwise ignored. False when nothing is
    // stored or the printer refuses the layout's paper (the page becomes B5).
    bool RestorePrintSettings(const std::string& settingsName, LayoutPage& page, QPrinter& printer);
    // The printer's settings and the page's margins under the name. False, with nothing stored,
    // when the printer leaves a value undefined, the paper is not recognised or too small.
    bool SavePrintSettings(const std::string& settingsName, LayoutPage& page, QPrinter& printer);

private:
    bool GiveCustomPage(LayoutPage& page, QPrinter& printer);
    bool FallBackToB5(LayoutPage& page, QPrinter& printer);  // "无法识别的纸张类型！", always false

    const AppConfig& config_;
    Prompter& prompter_;
    bool unknownPaperReported_ = false;
};

} // namespace kvnt
