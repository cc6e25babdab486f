#include "cli/ApiMessages.h"

#include "foundation/Helpers.h"

#include <utility>

namespace kvnt::cli {

void ApiMessages::ShowInfo(const std::string& text)
{
    Keep(text);  // the month rule and the like say why in an information box
    console_.ShowInfo(text);
}

void ApiMessages::ShowWarning(const std::string& text)
{
    Keep(text);
    console_.ShowWarning(text);
}

void ApiMessages::ShowError(const std::string& text)
{
    Keep(text);
    console_.ShowError(text);
}

void ApiMessages::ShowSystemWarning(const std::string& text)
{
    Keep(text);
    console_.ShowSystemWarning(text);
}

void ApiMessages::InfoLine(const std::string& text)
{
    // Progress lines ("正在…") say nothing about an outcome; "★" and "■" lines report one. Only the
    // last one before a failure is its reason, so a success line kept on the way does no harm.
    if (text.rfind("★", 0) == 0 || text.rfind("■", 0) == 0)
        Keep(text.substr(0, text.rfind(" --")));  // without its time
    console_.InfoLine(text);
}

std::string ApiMessages::Take()
{
    return std::exchange(last_, std::string());
}

void ApiMessages::Keep(const std::string& text)
{
    last_ = Trim(text);
}

} // namespace kvnt::cli
