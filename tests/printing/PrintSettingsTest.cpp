/*
 * Checks print settings: their text form, where they are stored and the limits the settings dialog
 * keeps. A PrintSettings holds ten long fields written as numbers, each followed by a dash.
 * ParsePrintSettings and PrintSettingsText convert both ways. ReadPrintSettings and
 * WritePrintSettings keep that text in an AppConfig under a settings name, and
 * EnsureInsuranceDefault replaces a short insurance entry. SettingsToSave, PaperTooSmall, the
 * paper-code lookups and the margin functions decide what the dialog may store.
 */
#include "foundation/AppConfig.h"
#include "printing/PrintSettings.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace kvnt {
namespace {

// Assigns the values in text order through pointers to members. Callers pass exactly ten values,
// one for each field in the array.
PrintSettings Fields(std::initializer_list<long> values)
{
    PrintSettings s;
    long PrintSettings::*fields[] = {&PrintSettings::paperSize, &PrintSettings::paperSource,
                                     &PrintSettings::orientation, &PrintSettings::copies,
                                     &PrintSettings::printerIndex, &PrintSettings::left, &PrintSettings::right,
                                     &PrintSettings::top, &PrintSettings::bottom, &PrintSettings::tag};
    int i = 0;
    for (long v : values)
        s.*fields[i++] = v;
    return s;
}

// An absent or empty field reads as -1, and an empty text makes every field -1. A last field
// without its dash is not read, so tag stays -1. Characters other than digits inside a field are
// skipped, so "x7" reads 7, "1 " reads 1 and "3a0" reads 30.
TEST(PrintSettingsText, ReadsTheTenFieldsAndSkipsEmptyOnes)
{
    const struct {
        const char* text;
        PrintSettings expected;
    } cases[] = {
        {"9-7-1-2-0-30-0-45-0-0-", Fields({9, 7, 1, 2, 0, 30, 0, 45, 0, 0})},
        {"9--1-1-0-", Fields({9, -1, 1, 1, 0, -1, -1, -1, -1, -1})},
        {"3-15-1-1-0-0-0-45-0-0-", Fields({3, 15, 1, 1, 0, 0, 0, 45, 0, 0})},
        {"", Fields({-1, -1, -1, -1, -1, -1, -1, -1, -1, -1})},
        {"9-7-1-2-0-30-0-45-0-0", Fields({9, 7, 1, 2, 0, 30, 0, 45, 0, -1})},  // last without its dash
        {"9-x7-1 -2-0-3a0-0-45-0-0-", Fields({9, 7, 1, 2, 0, 30, 0, 45, 0, 0})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParsePrintSettings(c.text), c.expected) << c.text;
    }
}

// An absent field is written as nothing before its dash, so "9--1-1-0------" comes back unchanged.
// Ten absent fields give ten dashes.
TEST(PrintSettingsText, WritesAbsentFieldsEmptySoATextRoundTrips)
{
    for (const char* text : {"9-7-1-2-0-30-0-45-0-0-", "9--1-1-0------", "----------"})
        EXPECT_EQ(PrintSettingsText(ParsePrintSettings(text)), text);
}

TEST(PrintSettingsStore, KeepsSettingsUnderTheirNameAndWritesTheInsuranceDefaultOnlyWhenShort)
{
    test::TempHome home;
    const AppConfig config(home.Dir());
    // A name never written reads as an empty optional.
    EXPECT_FALSE(ReadPrintSettings(config, "通用发票打印设置"));
    ASSERT_TRUE(WritePrintSettings(config, "通用发票打印设置", Fields({9, 7, 1, 2, 0, 30, 0, 45, 0, 0})));
    EXPECT_EQ(config.Read("通用发票打印设置"), "9-7-1-2-0-30-0-45-0-0-");
    EXPECT_EQ(ReadPrintSettings(config, "通用发票打印设置")->left, 30);

    // An empty entry and one of 15 characters once trimmed are replaced by
    // InsuranceDefaultSettings, while a 20-character entry is kept.
    const struct {
        const char* stored;
        const char* after;
    } insurance[] = {
        {"", InsuranceDefaultSettings},
        {"  9-7-1-2-0-30-0-  ", InsuranceDefaultSettings},  // 15 characters once trimmed
        {"9-7-1-2-0-30-0-45-0-", "9-7-1-2-0-30-0-45-0-"},   // 20 characters: kept
    };
    for (const auto& c : insurance) {
        config.Write(InsuranceSettingsName, c.stored);
        EnsureInsuranceDefault(config);
        EXPECT_EQ(config.Read(InsuranceSettingsName), c.after) << c.stored;
    }
}

TEST(PrintSettingsSave, NeedsPaperSourceOrientationAndCopiesFromThePrinter)
{
    // The margins go into the text in the order left, right, top, bottom, followed by the tag, as
    // "30-1-45-2-5-" shows.
    const MarginsPx margins{30, 1, 45, 2};
    const auto saved = SettingsToSave({256, 7, 1, 2, 0}, margins, 5);
    ASSERT_TRUE(saved);
    EXPECT_EQ(PrintSettingsText(*saved), "256-7-1-2-0-30-1-45-2-5-");

    // Paper -1, paper source -1, orientation -1 or copies 0 each make SettingsToSave return
    // nothing.
    const PrinterState undefined[] = {{-1, 7, 1, 1, 0}, {9, -1, 1, 1, 0}, {9, 7, -1, 1, 0}, {9, 7, 1, 0, 0}};
    for (const PrinterState& printer : undefined)
        EXPECT_FALSE(SettingsToSave(printer, margins, 0));
}

// Portrait compares top plus bottom with the longer side (911), and landscape with the shorter
// side (672). A sum equal to that side still fits: 600+311 fits in portrait and 600+312 does not.
// In landscape, 600+72 fits and 600+73 does not.
TEST(PrintSettingsSave, RefusesMarginsTallerThanTheUsableHeight)
{
    const struct {
        double width, length;
        bool landscape;
        int top, bottom;
        bool tooSmall;
    } cases[] = {
        {911, 672, false, 600, 311, false},  // portrait uses the longer side: 911 - 911 = 0
        {911, 672, false, 600, 312, true},
        {911, 672, true, 600, 72, false},  // landscape uses the shorter side
        {911, 672, true, 600, 73, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PaperTooSmall(c.width, c.length, c.landscape, {0, 0, c.top, c.bottom}), c.tooSmall)
            << c.top << "+" << c.bottom << (c.landscape ? " landscape" : " portrait");
}

TEST(PaperCodes, NameTheDriversPapersBothWays)
{
    // PaperOfCode has no paper for 0 or 999.
    ASSERT_TRUE(PaperOfCode(13));
    EXPECT_DOUBLE_EQ(PaperOfCode(B5PaperCode)->widthMm, 182);
    EXPECT_DOUBLE_EQ(PaperOfCode(9)->lengthMm, 297);
    EXPECT_TRUE(PaperOfCode(CustomPaperCode));
    EXPECT_FALSE(PaperOfCode(0));
    EXPECT_FALSE(PaperOfCode(999));

    EXPECT_EQ(CodeOfPaper(210, 297), 9);
    // CodeOfPaper matches a size either way round within 1 mm. A size matching no listed paper,
    // such as 241.04 by 177.8, gives CustomPaperCode.
    EXPECT_EQ(CodeOfPaper(297.4, 210.3), 9);  // either way round, within 1 mm
    EXPECT_EQ(CodeOfPaper(182, 257), 13);
    EXPECT_EQ(CodeOfPaper(241.04, 177.8), CustomPaperCode);
}

// Left and right margins stay within 0 to 50 and top and bottom within 0 to 70, however many
// presses are made. The arrow's direction decides whether a margin widens or narrows: → narrows
// the right margin and ↑ widens the bottom margin. An up or down move on a side edge, or a
// sideways move on the top or bottom edge, does nothing.
TEST(MarginButtons, MoveTheSelectedEdgeWithinItsLimits)
{
    using E = MarginEdge;
    using M = MarginMove;
    const struct {
        MarginsPx before;
        E edge;
        M move;
        int presses;
        MarginsPx after;
    } cases[] = {
        {{40, 5, 5, 5}, E::Left, M::Right, 20, {50, 5, 5, 5}},   // stops at 50
        {{3, 5, 5, 5}, E::Left, M::Left, 10, {0, 5, 5, 5}},      // not below 0
        {{0, 3, 0, 0}, E::Right, M::Right, 10, {0, 0, 0, 0}},    // → narrows the right margin
        {{0, 45, 0, 0}, E::Right, M::Left, 10, {0, 50, 0, 0}},   // ← widens it up to 50
        {{0, 0, 65, 0}, E::Top, M::Down, 10, {0, 0, 70, 0}},     // ↓ widens the top margin up to 70
        {{0, 0, 2, 0}, E::Top, M::Up, 5, {0, 0, 0, 0}},
        {{0, 0, 0, 68}, E::Bottom, M::Up, 5, {0, 0, 0, 70}},     // ↑ widens the bottom margin
        {{0, 0, 0, 1}, E::Bottom, M::Down, 5, {0, 0, 0, 0}},
        {{10, 10, 10, 10}, E::Left, M::Up, 3, {10, 10, 10, 10}},  // ↑ and ↓ do nothing on a side edge
        {{10, 10, 10, 10}, E::Top, M::Right, 3, {10, 10, 10, 10}},
    };
    for (const auto& c : cases) {
        MarginsPx m = c.before;
        for (int i = 0; i < c.presses; ++i)
            MoveMargin(m, c.edge, c.move);
        EXPECT_EQ(m, c.after) << static_cast<int>(c.edge) << "/" << static_cast<int>(c.move);
    }
    // A move that cannot change the margin returns false.
    MarginsPx full{50, 0, 0, 0};
    EXPECT_FALSE(MoveMargin(full, E::Left, M::Right));
}

TEST(MarginPanels, AreTheMarginsPlusFixedPartsAndHeldWithinLimitsAfterADrag)
{
    // Each panel is its margin plus a fixed part: 20 on the left, 11 on the right, 10 at the top
    // and 10 at the bottom, so 30, 0, 45, 0 become 50, 11, 55, 10.
    EXPECT_EQ(PanelsOf({30, 0, 45, 0}), (MarginPanels{50, 11, 55, 10}));
    const struct {
        MarginPanels dragged;
        MarginsPx margins;
    } cases[] = {
        {{50, 11, 55, 10}, {30, 0, 45, 0}},
        {{5, 3, 2, 0}, {0, 0, 0, 0}},         // below the fixed parts
        {{300, 300, 500, 90}, {50, 50, 70, 70}},  // beyond the limits after a drag
        {{70, 61, 80, 80}, {50, 50, 70, 70}},
    };
    // The fixed parts are taken off and the result is held to 0 and to the 50/70 limits. For
    // example, panels 70, 61, 80, 80 give exactly 50, 50, 70, 70.
    for (const auto& c : cases)
        EXPECT_EQ(MarginsOf(HoldDraggedPanels(c.dragged)), c.margins) << c.dragged.left;
}

} // namespace
} // namespace kvnt
