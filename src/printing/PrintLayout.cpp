/*
 * Turns a layout's geometry and a loaded record into the text of each box, and picks the layout
 * for an invoice kind. FillLayout walks every part's boxes in order, Fill takes each value from
 * the source the box names, and ApplyRule shapes that value into lines. Picture and rule boxes get
 * no lines.
 */
#include "printing/PrintLayout.h"

#include "foundation/Helpers.h"
#include "values/Money.h"

#include <algorithm>
#include <cmath>

namespace kvnt {
namespace {

constexpr std::size_t OneLineCodeChars = 20;
constexpr std::size_t CodeLineChars = 36;
constexpr std::size_t CodeLines = 6;

// The characters [from, from + count) of a UTF-8 text.
std::string CharsOf(const std::string& text, std::size_t from, std::size_t count)
{
    std::string out;
    std::size_t index = 0;
    for (std::size_t i = 0; i < text.size(); ++index) {
        // Characters are counted by the UTF-8 lead byte: 0xF0 and above starts 4 bytes, 0xE0 3,
        // 0xC0 2, anything else 1. A range past the end gives an empty string.
        std::size_t length = 1;
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead >= 0xF0)
            length = 4;
        else if (lead >= 0xE0)
            length = 3;
        else if (lead >= 0xC0)
            length = 2;
        if (index >= from && index < from + count)
            out += text.substr(i, length);
        i += length;
    }
    return out;
}

std::vector<std::string> AntiCounterfeitLines(const std::string& code)
{
    if (CharCount(code) <= OneLineCodeChars)
        return {code};
    std::vector<std::string> lines;
    // The lines are characters 0-35, 36-71 and so on up to 215. A 100-character code gives two
    // full lines, a third of 28 and three empty ones, and characters past 216 are not printed.
    for (std::size_t line = 0; line < CodeLines; ++line)
        lines.push_back(CharsOf(code, line * CodeLineChars, CodeLineChars));
    return lines;
}

std::vector<std::string> AdvertLines(const std::string& advert)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    // A trailing "<br>" yields a final empty line and a text without one is a single line, so the
    // result is never empty.
    for (std::size_t at; (at = advert.find("<br>", from)) != std::string::npos; from = at + 4)
        lines.push_back(advert.substr(from, at - from));
    lines.push_back(advert.substr(from));
    return lines;
}

std::string ValueOf(const LayoutRecord::Row& row, std::string_view field)
{
    // A column missing from the row reads as an empty string rather than failing.
    const auto it = row.find(field);
    return it == row.end() ? std::string() : it->second;
}

std::vector<std::string> Fill(const LayoutBox& box, const LayoutRecord& record)
{
    switch (box.source) {
    case BoxSource::Fixed:
        // Fixed text is shaped even without a main row, so captions still print on an empty
        // record.
        return ApplyRule(box.rule, std::string(box.field));
    case BoxSource::Main:
        return record.hasMain ? ApplyRule(box.rule, ValueOf(record.main, box.field)) : std::vector<std::string>{};
    case BoxSource::Login:
        // Login values are shown only when a main row was loaded.
        return record.hasMain ? ApplyRule(box.rule, ValueOf(record.login, box.field)) : std::vector<std::string>{};
    case BoxSource::FirstRow:
        if (!record.hasMain || record.details.empty())
            return {};
        return ApplyRule(box.rule, ValueOf(record.details.front(), box.field));
    case BoxSource::List: {
        std::vector<std::string> lines;
        if (record.hasMain)
            for (const LayoutRecord::Row& row : record.details)
                lines.push_back(ApplyRule(box.rule, ValueOf(row, box.field)).front());
        return lines;
    }
    case BoxSource::AdvertPicture:
    case BoxSource::CodePicture:
    case BoxSource::Line:
        break;
    }
    return {};
}

const PrintLayout* ForKind(std::span<const PrintLayout> layouts, std::string_view kindCode)
{
    // When several layouts list the code, the first in table order wins.
    const auto it = std::find_if(layouts.begin(), layouts.end(), [&](const PrintLayout& layout) {
        return std::find(layout.kinds.begin(), layout.kinds.end(), kindCode) != layout.kinds.end();
    });
    return it == layouts.end() ? nullptr : &*it;
}

} // namespace

double PixelsToMm(double pixels)
{
    // At 96 dpi one pixel is 25.4 / 96, about 0.265 mm.
    return pixels * 25.4 / ScreenDpi;
}

int MmToPixels(double mm)
{
    // Rounds to the nearest pixel: 10 mm is 37.8 px, giving 38.
    return static_cast<int>(std::lround(mm * ScreenDpi / 25.4));
}

std::string StatusStampText(const std::string& fpzt)
{
    static const std::map<std::string, std::string, std::less<>> texts{
        {"1", "正 常"},    {"2", "被 红 字"},   {"3", "红 字"}, {"4", "作废回收"},
        {"6", "被红字回收"}, {"7", "红字回收"}, {"0", "作 废"},
    };
    const auto it = texts.find(fpzt);
    return it == texts.end() ? std::string() : it->second;
}

std::vector<std::string> ApplyRule(BoxRule rule, const std::string& value)
{
    switch (rule) {
    case BoxRule::AntiCounterfeit:
        return AntiCounterfeitLines(value);
    case BoxRule::QueryCode:
        return {GroupBy(value, 4)};
    case BoxRule::TwoDecimals:
        return {FormatFen(FenOrZero(value))};
    case BoxRule::Advert:
        return AdvertLines(value);
    case BoxRule::YesNo:
        return {value == "1" ? "是" : "否"};
    case BoxRule::Status:
        return {StatusStampText(value)};
    case BoxRule::AsStored:
        break;
    }
    return {value};
}

std::vector<FilledBox> FillLayout(const PrintLayout& layout, const LayoutRecord& record)
{
    std::vector<FilledBox> boxes;
    // Boxes keep pointers into the layout's geometry, so the result stays valid only while that
    // geometry does.
    for (std::span<const LayoutBox> part : layout.parts)
        for (const LayoutBox& box : part)
            boxes.push_back({&box, Fill(box, record)});
    return boxes;
}

const PrintLayout* IssueLayoutFor(std::string_view kindCode)
{
    return ForKind(IssueLayouts(), kindCode);
}

const PrintLayout* FullInvoiceLayoutFor(std::string_view kindCode)
{
    return ForKind(FullInvoiceLayouts(), kindCode);
}

} // namespace kvnt
