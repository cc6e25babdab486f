/*
 * Reads the idle limit from the configuration and counts it down one tick at a time.
 */
#include "app/IdleCountdown.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"

#include <charconv>

namespace kvnt {

int ShutdownLimit(const AppConfig& config)
{
    const std::string text = Trim(config.Read("系统关闭时间"));
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Trim allows spaces around the number; "12abc", "0" and "-5" all give 120.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value <= 0)
        return IdleCountdown::DefaultLimit;
    return value;
}

IdleCountdown::Tick IdleCountdown::OnTick()
{
    if (remaining_ <= 0)
        return Tick::Expired;
    // Checked before the decrement: at 29 it warns and drops to 28; at 0 it expires without
    // changing.
    const bool warning = remaining_ < WarningFrom;
    --remaining_;
    return warning ? Tick::Warning : Tick::Counting;
}

std::string IdleCountdown::LabelText() const
{
    return "系统即将关闭，剩余时限 " + std::to_string(remaining_) + " 秒";
}

} // namespace kvnt
