// Vemra: the network-invoice client. One instance per user; opens (or creates) the local
// database and shows the login window.
#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "app/TaxKeyPorts.h"
#include "app/ui/SessionStart.h"
#include "app/ui/TFormLoad.h"
#include "app/ui/TInHallForm.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/AppTitle.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "foundation/ProgramDir.h"
#include "foundation/Prompter.h"
#include "foundation/ui/AutoClose.h"
#include "foundation/ui/InstanceLock.h"
#include "foundation/ui/QtPrompter.h"
#include "foundation/ui/WindowFonts.h"
#include "invoicing/Journal.h"
#include "maintenance/UpdateFiles.h"
#include "maintenance/ui/HallUpdateCheck.h"
#include "maintenance/ui/KeyringSecretStore.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"

#include <QApplication>
#include <QLockFile>
#include <filesystem>
#include <iostream>

namespace {

// A missing database is created at the current schema; a damaged one is left untouched.
bool OpenDatabase(kvnt::LocalStore& store, const std::string& programDir,
                  const kvnt::AppConfig& config, const kvnt::Clock& clock, kvnt::Prompter& prompter)
{
    const std::string path = programDir + kvnt::LocalStore::FileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        try {
            kvnt::CreateDatabase(programDir, config, clock, kvnt::RegisterKeyDevice);
        } catch (const kvnt::StoreError& e) {
            prompter.ShowError(std::string("本地数据库无法创建：") + e.what());
            return false;
        }
    }
    try {
        store.Open(path);
    } catch (const kvnt::StoreError& e) {
        prompter.ShowError(std::string("本地数据库无法打开：") + e.what());
        return false;
    }
    return true;
}

// After a login: online the login window hides, offline it stays behind. The hall ends the
// program; leaving the upload window without uploading shows the login window again.
void StartSession(kvnt::TFormLoad& window, const kvnt::HallPorts& services)
{
    if (!services.login.Offline())
        window.hide();
    const auto runHall = [&services] {
        kvnt::HallOptions options;
        options.autoEscalate =
            kvnt::HallUpdateCheck(services.store, services.config, services.login, services.prompter, services.clock,
                                  services.log, kvnt::SharedHttpClient(), kvnt::ExecutableFolder());
        kvnt::TInHallForm hall(services, std::move(options));
        hall.exec();
    };
    if (!kvnt::StartSession(services, runHall)) {
        window.show();
        return;
    }
    QApplication::quit();
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc > 1 && std::string(argv[1]) == "--version") {
        std::cout << kvnt::VersionText() << '\n';
        return 0;
    }

    QApplication app(argc, argv);
    app.setApplicationName(QString::fromUtf8(kvnt::AppTitle));
    kvnt::UseWindowFonts();
    kvnt::AutoClose::InstallFromEnvironment(app);
    kvnt::QtPrompter prompter;

    // One instance per user.
    QLockFile lock(kvnt::InstanceLockPath());
    lock.setStaleLockTime(0);  // a long-running instance must never be taken for a stale one
    if (!lock.tryLock(0)) {
        if (lock.error() == QLockFile::LockFailedError) {
            kvnt::QtPrompter::ShowBox(QMessageBox::Information, kvnt::AppTitle,
                                      std::string(kvnt::AppTitle) + "已经运行！");
            return 0;
        }
        prompter.ShowError("无法建立运行标记：" + kvnt::InstanceLockPath().toStdString());
        return 1;
    }
    // This program has started: what an update kept for a return is no longer needed.
    kvnt::update::TidyProgramFolder(kvnt::ExecutableFolder());

    kvnt::LoginContext login;
    login.ProgramDir = kvnt::ResolveProgramDir(app.applicationFilePath().toStdString());
    const kvnt::AppConfig config(login.ProgramDir);
    const kvnt::SystemClock clock;
    kvnt::ErrorLog log(login.ProgramDir, clock);

    kvnt::LocalStore store;
    if (!OpenDatabase(store, login.ProgramDir, config, clock, prompter))
        return 1;
    // An invoice the server issued but a crash kept from being stored is stored now.
    kvnt::ReplayJournal(store, log, clock, prompter);

    kvnt::CaFunctions ca(login, prompter, config, clock);
    kvnt::InstallDesktopKeyring();
    // The one tax key of the run: the login, the hall and its windows all reach it.
    const auto key = kvnt::MakeProgramTaxKey(login.ProgramDir, config, clock, log, login, prompter);
    kvnt::OnlineLoginGateway gateway(login, config, prompter, clock, key.get());
    kvnt::LoginController controller(store, config, login, prompter, gateway, ca, log,
                                     kvnt::RegisterKeyDevice);
    kvnt::TFormLoad window(controller, prompter);
    const kvnt::HallPorts services{store, config, login, prompter, clock, log, ca, key.get()};
    QObject::connect(&window, &kvnt::TFormLoad::loggedIn, &window, [&] { StartSession(window, services); },
                     Qt::QueuedConnection);
    window.show();
    return app.exec();
}
