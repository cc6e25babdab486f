#pragma once
#include <string>

namespace kvnt {

class AppConfig;

// The idle time after which the program closes itself: 系统关闭时间, or 120 seconds when the
// key is empty or holds no positive whole number (0 would end every session at once).
int ShutdownLimit(const AppConfig& config);

// The countdown to the automatic shutdown: every key press or mouse action restarts it at
// the limit; one tick per second counts it down.
class IdleCountdown {
public:
    static constexpr int DefaultLimit = 120;
    static constexpr int WarningFrom = 30;  // the label shows while fewer seconds remain

    enum class Tick { Counting, Warning, Expired };

    explicit IdleCountdown(int limit) : limit_(limit), remaining_(limit) {}

    // A new limit takes effect at the next user action.
    void SetLimit(int limit) { limit_ = limit; }
    int Limit() const { return limit_; }
    int Remaining() const { return remaining_; }

    void UserAction() { remaining_ = limit_; }
    Tick OnTick();

    // "系统即将关闭，剩余时限 N 秒"
    std::string LabelText() const;

private:
    int limit_;
    int remaining_;
};

} // namespace kvnt
