/*
 * Prints a stored invoice and then, when the configuration asks for it, keeps a PDF copy. Both
 * paths load the issue page by the record serial and pick the layout from the kind code. The
 * printed page gets the layout's page and then the stored settings; the PDF gets only the stored
 * margins and tag.
 */
#include "printing/ui/InvoicePrinterQt.h"

#include "foundation/LocalStore.h"
#include "foundation/PrivateFiles.h"
#include "foundation/Prompter.h"
#include "foundation/LoginContext.h"
#include "values/InvoiceKind.h"
#include "printing/InvoiceArchive.h"
#include "printing/PrintSettings.h"
#include "printing/ui/IssuePage.h"

#include <QPrinter>

#include <filesystem>

namespace kvnt {
namespace {

constexpr const char* NoPrinterText = "系统未安装打印机,请先安装打印机！";
constexpr const char* CopyNotKeptText = "发票已打印，PDF副本未能保存：";

const PrintLayout& LayoutOf(const std::string& kindCode)
{
    // An invoice kind with no issue layout is thrown as a store error before anything is printed.
    const PrintLayout* layout = IssueLayoutFor(kindCode);
    if (!layout)
        throw StoreError("no issue layout for the invoice kind " + kindCode);
    return *layout;
}

} // namespace

InvoicePrinterQt::InvoicePrinterQt(LocalStore& store, const AppConfig& config, Prompter& prompter,
                                   const LoginContext& login, AdvertSource adverts, PrinterCheck printerInstalled)
    : store_(store), config_(config), prompter_(prompter), login_(login), adverts_(std::move(adverts)),
      printerInstalled_(std::move(printerInstalled)), settings_(config, prompter)
{
}

bool InvoicePrinterQt::PrintIssuedInvoice(const InvoiceKind& kind, const std::string& kpjlLsh)
{
    // False is returned only here; errors while loading the invoice propagate as exceptions.
    if (!printerInstalled_()) {
        prompter_.ShowError(NoPrinterText);
        return false;
    }
    const std::string code(kind.code);
    IssuePage issue = OpenIssuePage(store_, LayoutOf(code), kpjlLsh, IssueTable::Issued, login_, adverts_(code));
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);  // the layout's own margins place the boxes
    // The layout's page goes on first, so the stored settings restored next are applied on top of
    // it.
    SetLayoutPage(printer, issue.page);
    settings_.RestorePrintSettings(std::string(issue.page.layout->settingsName), issue.page, printer);
    PrintIssuePage(printer, issue);
    // The copy is made only after printing, and its failure never undoes the print.
    KeepCopy(kpjlLsh);
    return true;
}

// The invoice is printed whatever becomes of its copy; a copy that cannot be kept is only reported.
void InvoicePrinterQt::KeepCopy(const std::string& kpjlLsh)
{
    if (!archive::KeepsCopies(config_))
        return;
    const std::string path = archive::ArchivedPdfPath(store_, login_.ProgramDir, kpjlLsh);
    try {
        // An empty path is raised as an exception so it is reported through the same warning as a
        // failed write.
        if (path.empty())
            throw std::runtime_error("发票没有机打号码或开票日期");
        MakePrivateFolders(std::filesystem::path(path).parent_path().string());
        MakePrivateFile(path, true);
        PrintToPdf(kpjlLsh, path);
    } catch (const std::exception& e) {
        prompter_.ShowWarning(std::string(CopyNotKeptText) + e.what());
    }
}

void InvoicePrinterQt::PrintToPdf(const std::string& kpjlLsh, const std::string& file)
{
    // The kind is read again from the stored main record, so a copy needs only the record serial.
    const std::vector<StoreRow> rows =
        store_.Query("SELECT 发票种类代码 FROM 网络发票开票记录主表 WHERE 开票记录流水号=:A1", {{":A1", kpjlLsh}});
    if (rows.empty())
        throw StoreError("no stored invoice " + kpjlLsh);
    const std::string code = rows.front().Text("发票种类代码");
    IssuePage issue = OpenIssuePage(store_, LayoutOf(code), kpjlLsh, IssueTable::Issued, login_, adverts_(code));
    // Without stored settings the PDF keeps the layout's design margins.
    if (const auto stored = ReadPrintSettings(config_, std::string(issue.page.layout->settingsName)))
        issue.page.ApplyMargins(*stored);
    WriteIssuePdf(issue, file);
}

} // namespace kvnt
