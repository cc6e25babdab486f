#pragma once
#include <memory>
#include <string>

class QGuiApplication;

namespace kvnt {
class AppConfig;
class LocalStore;
class Prompter;
struct LoginContext;
} // namespace kvnt

namespace kvnt::cli {

struct PrintOptions {
    std::string kpjlLsh;
    std::string pdfFile;
    std::string month;   // yyyy-mm: every invoice issued in it, into pdfDir
    std::string pdfDir;
    std::string user;    // with month: only this taxpayer's (and sub-user's) invoices
    std::string sub;
    std::string home;    // ProgramDir; empty: the usual resolution
};

// "" when the options make one of the two forms of `kvnt print`, else what is wrong.
std::string CheckPrintOptions(const PrintOptions& options);

// The windowing system that PDF drawing needs, up while this lives: started only now, offscreen
// unless QT_QPA_PLATFORM says otherwise, so that a command without a PDF stays headless. Nothing
// when it is up already.
class PdfDrawing {
public:
    PdfDrawing();
    ~PdfDrawing();
    PdfDrawing(const PdfDrawing&) = delete;
    PdfDrawing& operator=(const PdfDrawing&) = delete;

private:
    std::unique_ptr<QGuiApplication> gui_;
};

// Writes a stored invoice into a PDF with its kind's issue layout and the stored margins.
// Throws on failure.
void WriteInvoicePdf(LocalStore& store, const AppConfig& config, Prompter& prompter, const LoginContext& login,
                     const std::string& kpjlLsh, const std::string& file);

// `kvnt print`: prints a stored invoice again into a PDF, or every invoice of a month into a
// folder, each named by its machine-printed code and number; local, no login. Exit status 0
// written, 1 not (all) written.
int RunPrint(const PrintOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
