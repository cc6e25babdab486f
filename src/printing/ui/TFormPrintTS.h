#pragma once
#include "foundation/ui/WindowGuard.h"
#include "printing/ui/TPreview2Form.h"

#include <QDialog>

#include <functional>
#include <string>

class QButtonGroup;

namespace kvnt {

class AppConfig;
class ErrorLog;
class LocalStore;
class Prompter;
struct LoginContext;

// 打印调试: prints one of the four sample invoices in the preview, so that the user can move
// the print onto the pre-printed paper and store the position. Frees itself when closed.
class TFormPrintTS : public QDialog {
    Q_OBJECT
public:
    // The advert picture of a kind as hexadecimal text ("" for none).
    using AdvertSource = std::function<std::string(const std::string& kindCode)>;

    TFormPrintTS(LocalStore& store, const AppConfig& config, Prompter& prompter, const ErrorLog& log,
                 const LoginContext& login, AdvertSource adverts, QWidget* parent = nullptr,
                 PrinterCheck printerInstalled = PrinterInstalled);

private:
    void OpenPreview();

    LocalStore& store_;
    const AppConfig& config_;
    Prompter& prompter_;
    WindowGuard guard_;
    const LoginContext& login_;
    AdvertSource adverts_;
    PrinterCheck printerInstalled_;
    QButtonGroup* choice_ = nullptr;
};

} // namespace kvnt
