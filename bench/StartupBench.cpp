// Start-up on a large local database: the time from starting Vemra to its login window, and from
// pressing login to the hall with its stock, limits and pictures downloaded and its function tree
// shown, on a copy of the 1 000 000-invoice seed against the same on an empty database (target:
// at most 1.2 times). Best of fifteen rounds each, the two databases taking turns (so that the
// load of the machine falls on both alike), against kvnt-bureau on loopback.
//
// The start is the real program (KVNT_AUTOCLOSE_MS=0 closes the login window as soon as it is
// shown, which ends it); the login is the login window's own controller and the hall window in
// this process.
#include "BureauProcess.h"
#include "BureauClient.h"
#include "InvoiceSeed.h"
#include "TestSupport.h"

#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "app/ui/TInHallForm.h"
#include "ca/CaFunctions.h"
#include "foundation/ErrorLog.h"
#include "foundation/LoginContext.h"
#include "taxkey/KeyDeviceRegistration.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

using namespace kvnt;

namespace {

constexpr int Rounds = 15;
constexpr const char* User = "420100000000001";

using Clocked = std::chrono::steady_clock;

double Seconds(Clocked::time_point from) { return std::chrono::duration<double>(Clocked::now() - from).count(); }

// A program folder pointed at the bureau, with the single user's certificate; its database empty
// or a copy of the seed.
void Prepare(const test::TempHome& home, int port, const std::string& certificates, bool seeded)
{
    if (seeded)
        std::filesystem::copy_file(bench::SeedFile(), home.File(LocalStore::FileName));
    else
        CreateDatabase(home.Dir(), AppConfig(home.Dir()), bench::SeedClock(), RegisterKeyDevice);
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    test::PointAtBureau(store, port);
    test::InstallCertificate(home, certificates);
}

double StartToLoginWindow(const test::TempHome& home)
{
    const std::string command = "KVNT_HOME='" + home.Dir() + "' KVNT_AUTOCLOSE_MS=0 QT_QPA_PLATFORM=offscreen " +
                                KVNT_BINARY_DIR "/src/Vemra >/dev/null 2>&1";
    const auto start = Clocked::now();
    if (test::RunCommand(command) != 0)
        std::fprintf(stderr, "Vemra did not end cleanly\n");
    return Seconds(start);
}

double LoginToHall(const test::TempHome& home)
{
    const AppConfig config(home.Dir());
    const SystemClock clock;
    ErrorLog log(home.Dir(), clock);
    LocalStore store;
    store.Open(home.File(LocalStore::FileName));
    LoginContext login;
    login.ProgramDir = home.Dir();
    test::RecordingPrompter prompter;
    CaFunctions ca(login, prompter, config, clock);
    OnlineLoginGateway gateway(login, config, prompter, clock);
    LoginController controller(store, config, login, prompter, gateway, ca, log, RegisterKeyDevice);
    controller.StartSession();
    controller.SelectServer();
    login.Mode = WorkMode::Online;
    login.UserKind = LoginKind::Single;

    const auto start = Clocked::now();
    if (!controller.Login({controller.LeaveUserBox(User), "", "123456"}).loggedIn) {
        std::fprintf(stderr, "login failed: %s\n", prompter.Last().c_str());
        return 1e9;
    }
    HallOptions options;
    options.endProgram = [] {};
    options.networkConnected = [] { return true; };
    TInHallForm hall({store, config, login, prompter, clock, log, ca, nullptr}, std::move(options));
    hall.show();
    auto* tree = hall.findChild<QTreeWidget*>();
    while (!tree || tree->topLevelItemCount() == 0)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    const double seconds = Seconds(start);
    hall.hide();
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::MakeSeed();
    test::TempHome state;
    const std::string certificates = test::MakeTestCertificates(state.File("certs"), "35010012345678X", "00000001");
    test::BureauProcess bureau(state.File("bureau"),
                               {"--seed", "demo", "--date", "2026-12-12", "--register-cert-file",
                                std::string(User) + ":00000001:" + certificates + "/valid.pem"});
    test::TempHome homes[2];
    for (const bool seeded : {false, true})
        Prepare(homes[seeded], bureau.Port(), certificates, seeded);
    double start[2] = {1e9, 1e9}, hall[2] = {1e9, 1e9};
    for (int round = 0; round < Rounds; ++round) {
        for (const bool seeded : {false, true}) {
            start[seeded] = std::min(start[seeded], StartToLoginWindow(homes[seeded]));
            hall[seeded] = std::min(hall[seeded], LoginToHall(homes[seeded]));
        }
    }
    std::printf("start to login window: empty %.3f s, 1 000 000 invoices %.3f s: %.2f (target <= 1.20)\n", start[0],
                start[1], start[1] / start[0]);
    std::printf("login to hall:         empty %.3f s, 1 000 000 invoices %.3f s: %.2f (target <= 1.20)\n", hall[0],
                hall[1], hall[1] / hall[0]);
    return 0;
}
