// The idle-time setting: what the window shows, what it accepts, what it saves, and how the
// hall reads the stored value.
#include "TestSupport.h"
#include "app/IdleCountdown.h"
#include "foundation/AppConfig.h"
#include "maintenance/ShutdownSetting.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

// Each test gets a fresh config folder. The prompter records every message as "kind:text", which
// the tests compare.
class ShutdownSettingTest : public testing::Test {
protected:
    test::TempHome home;
    AppConfig config{home.Dir()};
    test::RecordingPrompter prompter;
    ShutdownSetting setting{config, prompter};
};

TEST_F(ShutdownSettingTest, OpeningShowsTheStoredValueCappedAtTheMaximum)
{
    struct Case {
        std::string stored, shown, storedAfter;
    };
    // An empty value shows the default 120 and is left empty. Values above 3600 are shown as 3600,
    // and the capped value is written back.
    for (const Case& c : std::vector<Case>{{"", "120", ""},
                                           {"45", "45", "45"},
                                           {"3600", "3600", "3600"},
                                           {"3601", "3600", "3600"},
                                           {"99999", "3600", "3600"}}) {
        config.Write(ShutdownSetting::Key, c.stored);
        EXPECT_EQ(setting.OpenValue(), c.shown) << c.stored;
        EXPECT_EQ(config.Read(ShutdownSetting::Key), c.storedAfter) << c.stored;
    }
    // Opening never prompts, even when it corrects the stored value.
    EXPECT_TRUE(prompter.messages.empty());
}

TEST_F(ShutdownSettingTest, ConfirmSavesOnlyValuesWithinTheLimits)
{
    struct Case {
        std::string typed;
        std::optional<int> limit;
        std::string editAfter;
        std::string message;
    };
    // Out-of-range input is pulled to the nearest bound in the edit, with a warning, and nothing
    // is saved. Blank input is left as typed, with no message and no save.
    const std::vector<Case> cases{
        {"29", std::nullopt, "30", "warning:关闭时间最小值为30秒"},
        {"0", std::nullopt, "30", "warning:关闭时间最小值为30秒"},
        {"30", 30, "30", "info:设置关闭时间成功！"},
        {"3600", 3600, "3600", "info:设置关闭时间成功！"},
        {"3601", std::nullopt, "3600", "warning:关闭时间最大值为3600秒"},
        {"9999", std::nullopt, "3600", "warning:关闭时间最大值为3600秒"},
        {"  ", std::nullopt, "  ", ""},
    };
    for (const Case& c : cases) {
        // Resetting to 77 on every round lets the last check tell a save (the typed value stored)
        // from no save (77 left).
        config.Write(ShutdownSetting::Key, "77");
        prompter.messages.clear();
        std::string edit = c.typed;
        EXPECT_EQ(setting.Confirm(edit), c.limit) << c.typed;
        EXPECT_EQ(edit, c.editAfter) << c.typed;
        EXPECT_EQ(prompter.Last(), c.message) << c.typed;
        EXPECT_EQ(config.Read(ShutdownSetting::Key), c.limit ? c.typed : "77") << c.typed;
    }
}

TEST_F(ShutdownSettingTest, TypedTextMustBeAWholeNumberWhenNotBlank)
{
    // Blank text passes, and so does a leading zero. An inner space, a minus sign or a letter
    // draws the warning.
    for (const char* ok : {"", " ", "0", "120", "0120"})
        EXPECT_TRUE(setting.CheckTyped(ok)) << ok;
    EXPECT_TRUE(prompter.messages.empty());
    for (const char* bad : {"1 2", "-5", "12a"}) {
        prompter.messages.clear();
        EXPECT_FALSE(setting.CheckTyped(bad)) << bad;
        EXPECT_EQ(prompter.Last(), "warning:您输入的值不合法！") << bad;
    }
}

TEST_F(ShutdownSettingTest, UpDownStaysBetweenTheBounds)
{
    struct Case {
        std::string text;
        bool up;
        std::string after;
    };
    // The value steps by one and is held within 30..3600. A value already below 30 is not lowered
    // further but can still go up, and empty text stays empty.
    for (const Case& c : std::vector<Case>{{"120", true, "121"},
                                           {"120", false, "119"},
                                           {"3599", true, "3600"},
                                           {"3600", true, "3600"},
                                           {"31", false, "30"},
                                           {"30", false, "30"},
                                           {"10", false, "10"},
                                           {"10", true, "11"},
                                           {"", true, ""}})
        EXPECT_EQ(ShutdownSetting::Step(c.text, c.up), c.after) << c.text << (c.up ? " up" : " down");
}

TEST_F(ShutdownSettingTest, HallReadsThePositiveWholeNumberOrTwoMinutes)
{
    // Surrounding spaces are ignored. Anything that is not a positive whole number, such as a
    // fraction, zero or a negative, falls back to 120 seconds.
    for (const auto& [stored, limit] : std::vector<std::pair<std::string, int>>{
             {"", 120}, {"300", 300}, {" 45 ", 45}, {"abc", 120}, {"12.5", 120}, {"0", 120}, {"-3", 120}}) {
        config.Write(ShutdownSetting::Key, stored);
        EXPECT_EQ(ShutdownLimit(config), limit) << stored;
    }
}

} // namespace
} // namespace kvnt
