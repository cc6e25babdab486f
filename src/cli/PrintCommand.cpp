#include "cli/PrintCommand.h"

#include "cli/StderrPrompter.h"
#include "foundation/AppConfig.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "printing/ui/InvoicePrinterQt.h"

#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>

namespace kvnt::cli {
namespace {

// QPdfWriter draws text and pictures only under a QGuiApplication.
std::unique_ptr<QGuiApplication> StartGui()
{
    if (QGuiApplication::instance())
        return nullptr;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "kvnt";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QGuiApplication>(argc, argv);
}

} // namespace

void WriteInvoicePdf(LocalStore& store, const AppConfig& config, Prompter& prompter, const LoginContext& login,
                     const std::string& kpjlLsh, const std::string& file)
{
    const std::unique_ptr<QGuiApplication> gui = StartGui();
    // The advert pictures come with the hall's refresh, which the command line does not run.
    InvoicePrinterQt(store, config, prompter, login, [](const std::string&) { return std::string(); })
        .PrintToPdf(kpjlLsh, file);
}

int RunPrint(const PrintOptions& options, const std::string& executablePath)
{
    if (!options.home.empty())
        setenv("KVNT_HOME", options.home.c_str(), 1);
    LoginContext& login = CurrentLogin();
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
        WriteInvoicePdf(store, config, prompter, login, options.kpjlLsh, options.pdfFile);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

} // namespace kvnt::cli
