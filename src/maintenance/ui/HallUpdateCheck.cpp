/*
 * Wraps AutoEscalate as a callable for the hall. Each call makes a fresh download client and a
 * progress window over the active window, then runs the check. A started upgrade launches Escalate
 * from the program folder, detached, with ProgramDir as its argument.
 */
#include "maintenance/ui/HallUpdateCheck.h"

#include "foundation/ChildProcess.h"
#include "maintenance/AutoEscalate.h"
#include "maintenance/UpdateFiles.h"
#include "maintenance/ui/TProgressForm.h"
#include "server/HttpClient.h"

#include <QApplication>

namespace kvnt {

std::function<bool()> HallUpdateCheck(LocalStore& store, const AppConfig& config, const LoginContext& login,
                                      Prompter& prompter, const Clock& clock, const ErrorLog& log,
                                      HttpClient& shared, std::string programFolder)
{
    // Everything except the folder is captured by reference, so those objects must outlive the
    // returned function.
    return [&store, &config, &login, &prompter, &clock, &log, &shared, folder = std::move(programFolder)] {
        HttpClient download(ClientRole::Download);
        TProgressForm progress(QApplication::activeWindow());
        const AutoEscalate::Ports services{store, config, login, prompter, clock, log, shared, download, progress};
        AutoEscalate check(services, folder, [&folder](const std::string& programDir) {
            return child::StartDetached(folder + update::EscalateName, {programDir});
        });
        return check.Run();
    };
}

} // namespace kvnt
