#pragma once
#include <string>

namespace kvnt {

struct LocalDateTime {
    int year = 1970, month = 1, day = 1;
    int hour = 0, minute = 0, second = 0;
};

// Today and now, local time; tests fix them.
class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalDateTime Now() const = 0;
};

class SystemClock final : public Clock {
public:
    LocalDateTime Now() const override;
};

// "yyyy-mm-dd"
std::string DateText(const LocalDateTime& t);
// "yyyy-mm-dd hh:mm:ss": the short date and long time of error-log keys and information lines.
std::string DateTimeText(const LocalDateTime& t);

} // namespace kvnt
