#pragma once
#include "foundation/ChildProcess.h"

#include <string>

class QLockFile;

namespace kvnt {

class ErrorLog;

// One run of Escalate: waits for Vemra to end, takes the verified downloads waiting in ProgramDir
// into the program folder, swaps them in (the old programs kept as ".old"), runs the new KVNTdbm,
// starts Vemra and returns to the old programs when the new ones fail. Every state between two
// steps leaves a Vemra that starts; a run after an interruption goes on from where it stopped.
class Escalation {
public:
    static constexpr const char* LogTag = "Escalate";

    Escalation(std::string programFolder, std::string programDir, const ErrorLog& log);

    // 0 when Vemra runs in the version it was to have; 1 when the update was refused or undone,
    // or Vemra did not end.
    int Run();

private:
    bool TakeIn();
    bool Swap();
    bool NewProgramsWork();
    bool StartAndConfirm(QLockFile& lock);
    void RollBack();
    void StartVemra();
    void Log(const std::string& step, const std::string& message) const;

    std::string folder_;      // the programs, ending in "/"
    std::string programDir_;  // the downloads, the database and the log, ending in "/"
    const ErrorLog& log_;
    EnvironmentChanges env_;
};

} // namespace kvnt
