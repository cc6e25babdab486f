#pragma once
#include "printing/InvoicePrinter.h"
#include "printing/ui/QtPrintSettings.h"

#include <functional>
#include <string>

namespace kvnt {

class AppConfig;
class LocalStore;
class Prompter;
struct LoginContext;

// Prints stored invoices with their kind's issue layout: straight to the printer with the
// layout's stored print settings, or into a PDF with the stored margins.
class InvoicePrinterQt final : public InvoicePrinter {
public:
    // The advert picture of a kind as hexadecimal text ("" for none).
    using AdvertSource = std::function<std::string(const std::string& kindCode)>;

    InvoicePrinterQt(LocalStore& store, const AppConfig& config, Prompter& prompter, const LoginContext& login,
                     AdvertSource adverts, PrinterCheck printerInstalled = PrinterInstalled);

    // Without a printer: "系统未安装打印机,请先安装打印机！" and false. Throws when the invoice
    // cannot be read, its 2-D code not drawn or the printer not started. With PDF copies on, the
    // printed invoice is also kept as a PDF in the archive folder of ProgramDir.
    bool PrintIssuedInvoice(const InvoiceKind& kind, const std::string& kpjlLsh) override;
    // The stored invoice as one PDF page. Throws StoreError for an unknown invoice or kind,
    // std::runtime_error when the file cannot be written.
    void PrintToPdf(const std::string& kpjlLsh, const std::string& file);

private:
    void KeepCopy(const std::string& kpjlLsh);

    LocalStore& store_;
    const AppConfig& config_;
    Prompter& prompter_;
    const LoginContext& login_;
    AdvertSource adverts_;
    PrinterCheck printerInstalled_;
    QtPrintSettings settings_;
};

} // namespace kvnt
