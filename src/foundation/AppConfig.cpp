/*
 * Keeps settings as keys of one INI section in a file under the program folder, going through
 * IniRead and IniWrite on every call with no cache, and pulls numbers out of dash-separated
 * setting lists.
 */
#include "foundation/AppConfig.h"

#include "foundation/IniFile.h"

#include <limits>
#include <utility>

namespace kvnt {

AppConfig::AppConfig(std::string programDir) : programDir_(std::move(programDir)) {}

std::string AppConfig::FilePath() const
{
    // Plain concatenation, so the folder given must already end in a separator.
    return programDir_ + FileName;
}

std::string AppConfig::Read(const std::string& key) const
{
    return IniRead(FilePath(), Section, key).value_or("");
}

std::string AppConfig::Write(const std::string& key, const std::string& value) const
{
    return Write(IniEntries{{key, value}});
}

std::string AppConfig::Write(const IniEntries& entries) const
{
    return IniWrite(FilePath(), Section, entries) ? "1" : "";
}

long DashNumber(int n, const std::string& text)
{
    if (n < 1)
        return -1;
    int dashes = 0;
    long number = 0;
    bool haveDigits = false;
    bool tooLong = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            const int d = c - '0';
            if (number > (std::numeric_limits<long>::max() - d) / 10)
                tooLong = true;
            else
                number = number * 10 + d;
            haveDigits = true;
        } else if (c == '-') {
            // The dash after the n-th number ends the scan: for "3-15-1-" and n = 2, the digits 1
            // and 5 give 15 at the second dash.
            if (++dashes == n)
                return haveDigits && !tooLong ? number : -1;  // an overlong number is no setting
            number = 0;
            haveDigits = false;
            tooLong = false;
        }
    }
    // A number with no dash after it, as 7 in "3-7", is never returned.
    return -1;
}

} // namespace kvnt
