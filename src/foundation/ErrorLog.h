#pragma once
#include <string>

namespace kvnt {

class Clock;

// errorlog.ini, section "异常信息". Key = tag + date-time + suffix, so the same tag in the
// same second overwrites; otherwise the log only grows. Failures are ignored.
class ErrorLog {
public:
    static constexpr const char* FileName = "errorlog.ini";
    static constexpr const char* Section = "异常信息";
    static constexpr const char* SystemFault = "发生系统异常：";

    ErrorLog(std::string programDir, const Clock& clock);
    void Write(const std::string& tag, const std::string& message,
               const std::string& suffix = SystemFault) const;
    std::string FilePath() const;

private:
    std::string programDir_;
    const Clock& clock_;
};

} // namespace kvnt
