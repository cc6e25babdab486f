#include "foundation/ErrorLog.h"

#include "foundation/Clock.h"
#include "foundation/IniFile.h"

#include <exception>
#include <utility>

namespace kvnt {

ErrorLog::ErrorLog(std::string programDir, const Clock& clock)
    : programDir_(std::move(programDir)), clock_(clock)
{
}

std::string ErrorLog::FilePath() const
{
    return programDir_ + FileName;
}

void ErrorLog::Write(const std::string& tag, const std::string& message, const std::string& suffix) const
{
    // Called from error handlers: logging must never become a second failure.
    try {
        (void)IniWrite(FilePath(), Section, tag + DateTimeText(clock_.Now()) + suffix, message);
    } catch (const std::exception&) {
    }
}

} // namespace kvnt
