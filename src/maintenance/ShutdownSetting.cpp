/*
 * Validates, steps and stores the idle-close time as text under one configuration key. WholeNumber
 * is the single parser behind every operation. Values are clamped to 30 to 3600 seconds only on
 * confirm, or when an oversized stored value is opened.
 */
#include "maintenance/ShutdownSetting.h"

#include "foundation/AppConfig.h"
#include "foundation/Helpers.h"
#include "foundation/Prompter.h"

#include <charconv>

namespace kvnt {
namespace {

// The whole number a text holds (blanks around it allowed); none for anything else. Longer
// texts than the edit allows count as too large rather than overflowing.
std::optional<long> WholeNumber(const std::string& text)
{
    const std::string trimmed = Trim(text);
    long value = 0;
    const auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    // from_chars accepts a leading '-', so it is refused here. The empty test also guards
    // trimmed[0].
    if (trimmed.empty() || trimmed[0] == '-' || end != trimmed.data() + trimmed.size())
        return std::nullopt;
    // An all-digit text too long for long still ends at the string's end. It becomes Max + 1 =
    // 3601 so that it reads as too large: stepping it down gives "3600".
    if (error == std::errc::result_out_of_range)
        return ShutdownSetting::Max + 1L;
    if (error != std::errc())
        return std::nullopt;
    return value;
}

} // namespace

ShutdownSetting::ShutdownSetting(const AppConfig& config, Prompter& prompter) : config_(config), prompter_(prompter)
{
}

std::string ShutdownSetting::OpenValue() const
{
    std::string value = config_.Read(Key);
    // An empty value shows the default without writing it. A non-number, or a value below the
    // minimum, is shown unchanged.
    if (value.empty())
        return "120";
    if (auto number = WholeNumber(value); number && *number > Max) {
        value = std::to_string(Max);
        config_.Write(Key, value);
    }
    return value;
}

bool ShutdownSetting::CheckTyped(const std::string& text) const
{
    if (Trim(text).empty() || WholeNumber(text))
        return true;
    prompter_.ShowWarning("您输入的值不合法！");
    return false;
}

std::string ShutdownSetting::Step(const std::string& text, bool up)
{
    const auto number = WholeNumber(text);
    if (!number)
        return text;
    if (up && *number < Max)
        return std::to_string(*number + 1);
    if (!up && *number > Min)
        return std::to_string(*number - 1);
    return text;
}

std::optional<int> ShutdownSetting::Confirm(std::string& text) const
{
    if (Trim(text).empty())
        return std::nullopt;
    const auto number = WholeNumber(text);
    if (!number) {
        prompter_.ShowWarning("您输入的值不合法！");
        return std::nullopt;
    }
    if (*number < Min) {
        prompter_.ShowWarning("关闭时间最小值为30秒");
        text = std::to_string(Min);
        return std::nullopt;
    }
    if (*number > Max) {
        prompter_.ShowWarning("关闭时间最大值为3600秒");
        text = std::to_string(Max);
        return std::nullopt;
    }
    // Stores the trimmed text as typed: " 0600 " is saved as "0600" and the call returns 600.
    config_.Write(Key, Trim(text));
    prompter_.ShowInfo("设置关闭时间成功！");
    return static_cast<int>(*number);
}

} // namespace kvnt
