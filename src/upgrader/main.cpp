// KVNTdbm: brings the local database of the program folder to the current schema and ends.
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/LocalStore.h"
#include "foundation/ProgramDir.h"
#include "foundation/ui/AutoClose.h"
#include "foundation/ui/QtPrompter.h"
#include "foundation/ui/WindowFonts.h"
#include "taxkey/KeyDeviceRegistration.h"
#include "upgrader/SchemaUpgrader.h"
#include "upgrader/ui/TFupdatedbm.h"

#include <QApplication>

namespace {

// Long enough to read the last lines; unattended runs close at once.
constexpr int CloseDelayMs = 1500;

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    app.setApplicationName("KVNTdbm");
    kvnt::UseWindowFonts();
    kvnt::AutoClose::InstallFromEnvironment(app);
    kvnt::QtPrompter prompter;

    const std::string programDir = kvnt::ResolveProgramDir(app.applicationFilePath().toStdString());
    kvnt::LocalStore store;
    try {
        // Opens only: an upgrade never creates a database that is not there.
        store.Open(programDir + kvnt::LocalStore::FileName);
    } catch (const kvnt::StoreError& e) {
        prompter.ShowError(std::string("本地数据库无法打开：") + e.what());
        return 1;
    }

    const kvnt::AppConfig config(programDir);
    const kvnt::SystemClock clock;
    kvnt::SchemaUpgrader upgrader(store, config, clock, kvnt::RegisterKeyDevice, programDir);
    const int closeDelay = kvnt::AutoClose::DelayFromEnvironment() >= 0 ? 0 : CloseDelayMs;
    kvnt::TFupdatedbm window(upgrader, prompter, closeDelay);
    window.show();
    app.exec();
    return window.Succeeded().value_or(false) ? 0 : 1;
}
