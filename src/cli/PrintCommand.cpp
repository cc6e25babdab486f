/*
 * Writes stored invoices to PDF without logging in: one invoice by its record serial to a file, or
 * every invoice of a month into a folder. CheckPrintOptions settles which of the two modes the
 * options ask for. RunPrint opens the existing database and calls WriteInvoicePdf directly or
 * through WriteMonth. PdfDrawing supplies the QGuiApplication that Qt's PDF drawing needs and is
 * held around each print.
 */
#include "cli/PrintCommand.h"

#include "cli/StderrPrompter.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "printing/InvoiceArchive.h"
#include "printing/ui/InvoicePrinterQt.h"
#include "values/DateText.h"

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace kvnt::cli {

std::string CheckPrintOptions(const PrintOptions& o)
{
    const bool one = !o.kpjlLsh.empty() || !o.pdfFile.empty();
    const bool month = !o.month.empty() || !o.pdfDir.empty();
    // Exactly one group must be present. Neither, or a mix such as --lsh with --month, gives this
    // message.
    if (one == month)
        return "print needs --lsh and --pdf, or --month and --pdf-dir";
    if (one && (o.kpjlLsh.empty() || o.pdfFile.empty()))
        return "print needs --lsh and --pdf";
    if (month && (o.month.empty() || o.pdfDir.empty()))
        return "print needs --month and --pdf-dir";
    if (month && !IsMonthText(o.month))
        return "--month needs yyyy-mm";
    // --user and --sub only narrow a month's invoices, so they are refused with --lsh.
    if (one && !(o.user.empty() && o.sub.empty()))
        return "--user and --sub go with --month";
    return {};
}

PdfDrawing::PdfDrawing()
{
    // QPdfWriter draws text and pictures only under a QGuiApplication.
    if (QGuiApplication::instance())
        return;
    // A platform the user set is kept; otherwise offscreen lets drawing run without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Static because Qt keeps using argc and argv for the whole life of the application object.
    static int argc = 1;
    static char name[] = "kvnt";
    static char* argv[] = {name, nullptr};
    gui_ = std::make_unique<QGuiApplication>(argc, argv);
}

PdfDrawing::~PdfDrawing() = default;

void WriteInvoicePdf(LocalStore& store, const AppConfig& config, Prompter& prompter, const LoginContext& login,
                     const std::string& kpjlLsh, const std::string& file)
{
    // Held for the whole print, so the application outlives the drawing done in PrintToPdf.
    const PdfDrawing drawing;
    // The advert pictures come with the hall's refresh, which the command line does not run.
    InvoicePrinterQt(store, config, prompter, login, [](const std::string&) { return std::string(); })
        .PrintToPdf(kpjlLsh, file);
}

namespace {

// Every invoice of the month into the folder; returns how many could not be written.
int WriteMonth(LocalStore& store, const AppConfig& config, Prompter& prompter, const LoginContext& login,
               const PrintOptions& options)
{
    // A folder that cannot be made throws out to RunPrint, which exits 1 before any PDF is
    // written.
    std::filesystem::create_directories(options.pdfDir);
    const std::vector<std::string> invoices = archive::InvoicesOfMonth(store, options.month, options.user, options.sub);
    const PdfDrawing drawing;
    int failed = 0;
    // A failure is reported and counted, and the loop goes on with the next invoice.
    for (const std::string& lsh : invoices) {
        try {
            const std::optional<archive::CopyPlace> place = archive::CopyPlaceOf(store, lsh);
            if (!place)
                throw std::runtime_error("没有机打发票号码");
            WriteInvoicePdf(store, config, prompter, login, lsh, (std::filesystem::path(options.pdfDir) / place->name).string());
        } catch (const std::exception& e) {
            std::cerr << "kvnt: 发票" << lsh << "的PDF未能写出：" << e.what() << std::endl;
            ++failed;
        }
    }
    std::cerr << "kvnt: " << options.month << "共" << invoices.size() << "张发票，写出" << invoices.size() - failed
              << "个PDF到" << options.pdfDir << std::endl;
    // Any failure makes RunPrint exit 1. A month without invoices writes nothing and exits 0.
    return failed;
}

} // namespace

int RunPrint(const PrintOptions& options, const std::string& executablePath)
{
    if (!options.home.empty())
        setenv("KVNT_HOME", options.home.c_str(), 1);
    // A fresh context rather than CurrentLogin: printing needs only the program folder, not a
    // login.
    LoginContext login;
    login.ProgramDir = ResolveProgramDir(executablePath);
    const std::string database = login.ProgramDir + LocalStore::FileName;
    // Printing again never creates a database: an empty one holds nothing to print.
    if (!std::filesystem::exists(database)) {
        std::cerr << "kvnt: 本地数据库不存在：" << database << std::endl;
        return 1;
    }
    const AppConfig config(login.ProgramDir);
    StderrPrompter prompter(false);
    try {
        LocalStore store;
        store.Open(database);
        if (!options.month.empty())
            return WriteMonth(store, config, prompter, login, options) == 0 ? 0 : 1;
        WriteInvoicePdf(store, config, prompter, login, options.kpjlLsh, options.pdfFile);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace kvnt::cli
