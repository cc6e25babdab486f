#pragma once
#include <optional>
#include <string>

namespace kvnt {

class AppConfig;
class Prompter;

// The idle time after which the program closes itself (系统关闭时间), as the setting window
// edits it: texts in, texts out, the window only maps them to its edit.
class ShutdownSetting {
public:
    static constexpr int Min = 30;
    static constexpr int Max = 3600;
    static constexpr const char* Key = "系统关闭时间";

    ShutdownSetting(const AppConfig& config, Prompter& prompter);

    // The edit's first text: the stored value, "120" when empty; a value above the maximum
    // shows as the maximum, which is written back.
    std::string OpenValue() const;

    // A typed text whose non-blank content is not a whole number of 0 or more is refused with
    // a warning; the window then empties and focuses the edit.
    bool CheckTyped(const std::string& text) const;

    // The up-down control: one up while below the maximum, one down while above the minimum.
    // A blank or unreadable text stays as it is.
    static std::string Step(const std::string& text, bool up);

    // "确定": the limit to take when the text was saved. A blank text does nothing; a number out
    // of range warns and replaces the text with the nearest bound, saving nothing.
    std::optional<int> Confirm(std::string& text) const;

private:
    const AppConfig& config_;
    Prompter& prompter_;
};

} // namespace kvnt
