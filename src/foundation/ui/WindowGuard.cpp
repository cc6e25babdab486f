/*
 * Runs window work under a catch-all: an exception is logged under the guard's tag, then passed to
 * the caller's report or shown as an error box, and Run returns false.
 */
#include "foundation/ui/WindowGuard.h"

#include "foundation/ErrorLog.h"
#include "foundation/Prompter.h"

#include <exception>
#include <utility>

namespace kvnt {

WindowGuard::WindowGuard(const ErrorLog& log, Prompter& prompter, std::string tag)
    : log_(log), prompter_(prompter), tag_(std::move(tag))
{
}

bool WindowGuard::Run(const std::function<void()>& work, const Report& report) const
{
    try {
        work();
        return true;
    } catch (const std::exception& e) {
        Fail(e.what(), report);
    } catch (...) {
        Fail("unknown error", report);
    }
    return false;
}

void WindowGuard::Fail(const std::string& error, const Report& report) const
{
    log_.Write(tag_, error);
    // An empty Report falls back to the prompter's error box, prefixed with the system-fault text.
    if (report)
        report(error);
    else
        prompter_.ShowError(std::string(ErrorLog::SystemFault) + error);
}

} // namespace kvnt
