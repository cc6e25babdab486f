// Escalate PROGRAMDIR: started by Vemra after an update was downloaded and verified. Waits for
// Vemra to end, swaps the new programs into its own folder, runs the new KVNTdbm and starts
// Vemra again; PROGRAMDIR holds the downloads, the database and the error log.
#include "Escalation.h"

#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/ProgramDir.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char* argv[])
{
    if (argc != 2 || argv[1][0] == '\0') {
        std::cerr << "usage: Escalate PROGRAMDIR\n";
        return 2;
    }
    // The instance lock names the program holding it.
    QCoreApplication app(argc, argv);
    std::string programDir = argv[1];
    if (programDir.back() != '/')
        programDir += '/';
    const kvnt::SystemClock clock;
    const kvnt::ErrorLog log(programDir, clock);
    return kvnt::Escalation(kvnt::ExecutableFolder(), programDir, log).Run();
}
