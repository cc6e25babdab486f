#pragma once
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvnt {

// Layout geometry is in millimetres; print settings keep margins in screen pixels. These two
// functions are the only place where one becomes the other.
inline constexpr double ScreenDpi = 96.0;
double PixelsToMm(double pixels);
int MmToPixels(double mm);

// Where a box takes its content from.
enum class BoxSource {
    Main,           // a column of the main record
    List,           // a column of every detail row, one line per row
    FirstRow,       // a column of the first detail row
    Login,          // a value of the login (tax office name and code)
    Fixed,          // the text of `field` itself: captions, titles, signs
    AdvertPicture,  // the kind's advert picture, stretched to the box
    CodePicture,    // the 2-D code picture, stretched to the box
    Line,           // a rule from the box's top-left to its bottom-right corner
};

// How a value becomes the box's lines.
enum class BoxRule {
    AsStored,
    AntiCounterfeit,  // one line up to 20 characters, else six lines of 36
    QueryCode,        // groups of four
    TwoDecimals,      // an amount: two decimals, at least five characters
    Advert,           // "<br>" breaks the line
    YesNo,            // "是" for "1", else "否"
    Status,           // the status stamp text of FPZT
};

enum class BoxAlign { Left, Centre, Right };

enum class BoxFont {
    Data,     // 宋体 9 pt
    Sign,     // 宋体 9 pt bold: the fixed "⊕" and "￥"
    Caption,  // 宋体 9 pt, wrapped inside the box
    Small,    // 宋体 7 pt: captions of narrow columns
    Title,    // 宋体 16 pt bold
    Note,     // 宋体 9 pt, always green
    Stamp,    // 华文彩云 36 pt bold italic, hollow as that font is
};

// One row of a layout's geometry table; position from the top-left corner of the printable area.
struct LayoutBox {
    std::string_view name;
    BoxSource source;
    std::string_view field;  // column, login value name, or the fixed text
    double left, top, width, height;
    BoxRule rule = BoxRule::AsStored;
    BoxAlign align = BoxAlign::Left;
    BoxFont font = BoxFont::Data;
};

struct PageMarginsMm {
    double top = 0, bottom = 0, left = 0, right = 0;
};

enum class LayoutFamily { Issue, FullInvoice };

struct PrintLayout {
    std::string_view name;
    LayoutFamily family;
    std::vector<std::string_view> kinds;  // FPZL_DM of the invoices it prints
    std::string_view settingsName;        // issue layouts only
    double pageWidth, pageLength;         // mm, as the page lies when printed
    PageMarginsMm designMargins;
    std::string_view mainColumns;   // issue layouts: the select list of the main query
    std::string_view detailQuery;   // issue layouts: the detail query with :A1
    std::vector<std::span<const LayoutBox>> parts;  // the geometry, shared parts first
};

// The data a layout is opened on: the first main row, the detail rows, the login values.
struct LayoutRecord {
    using Row = std::map<std::string, std::string, std::less<>>;
    bool hasMain = false;
    Row main;
    std::vector<Row> details;
    Row login;
};

// A box as it is painted: its lines of text (none for pictures and rules).
struct FilledBox {
    const LayoutBox* box;
    std::vector<std::string> lines;
};

// The start-of-page handler: every box of the layout with its content. Without a main row
// only the fixed boxes carry text.
std::vector<FilledBox> FillLayout(const PrintLayout& layout, const LayoutRecord& record);

// The lines one value gives under a rule.
std::vector<std::string> ApplyRule(BoxRule rule, const std::string& value);
// "正 常" for FPZT "1" and so on; "" for an empty or unknown status.
std::string StatusStampText(const std::string& fpzt);

// The layouts, and the one of a kind (nullptr when there is none).
std::span<const PrintLayout> IssueLayouts();
std::span<const PrintLayout> FullInvoiceLayouts();
const PrintLayout* IssueLayoutFor(std::string_view kindCode);
const PrintLayout* FullInvoiceLayoutFor(std::string_view kindCode);

} // namespace kvnt
