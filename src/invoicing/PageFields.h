#pragma once
#include "invoicing/InvoiceDraft.h"

#include <string>
#include <vector>

namespace kvnt {

// What a field lets through from the keyboard (backspace always passes).
enum class FieldFilter {
    None,             // payer id fields
    Digits,           // NO. parts
    Money,            // amounts, unit prices, areas, ccsje, znj
    NoMarkup,         // names and texts: "&", "<" and ">" would break the packet
    NoMarkupNoEnter,  // remarks memos: also no line breaks
    // Offline: the characters of the key record's separators go too ("$", "%", "&", "<", ">",
    // "@", "~"; "#" stays).
    NoKeySeparators,
    NoKeySeparatorsNoEnter,
    IdentityNumber,   // the offline insurance payer id: digits, "X" and "x"
};

bool FilterAccepts(FieldFilter filter, char32_t c);
// The text without the characters the filter refuses (pasted text).
std::string FilterText(FieldFilter filter, const std::string& utf8);

enum class FieldKind {
    Edit,    // one line of text
    Combo,   // text with a remembered list (payer names)
    Lookup,  // choice from a list only (industries)
    Memo,    // several lines (remarks)
    Radio,   // one of `options`, the first preset
};

// How a field is rewritten when the user leaves it.
enum class LeaveRule { None, Money, Area, Wrap24 };

struct PageField {
    std::string name;     // the control name
    std::string caption;  // the text printed on the paper
    FieldKind kind = FieldKind::Edit;
    int maxLength = 0;    // characters; 0 = no limit
    FieldFilter filter = FieldFilter::NoMarkup;
    LeaveRule leave = LeaveRule::None;
    std::vector<std::string> options;  // Radio only
    // Where the value goes in the draft: a radio group gives its index ("0", "1"), a lookup
    // its key and, through draftName, its shown name.
    std::string InvoiceDraft::*draft = nullptr;
    std::string InvoiceDraft::*draftName = nullptr;
};

// What a column of the detail lines holds; the page's rules hang on the role.
enum class LineRole { Text, Amount, Area, Price, Nature, IndustryName };

struct LineColumn {
    std::string prefix;   // control name = prefix + line number (1-based)
    std::string caption;
    LineRole role = LineRole::Text;
    int maxLength = 0;
    FieldFilter filter = FieldFilter::NoMarkup;
    int stretch = 1;      // relative width on the paper
    std::string DraftLine::*draft = nullptr;  // the line's field in the draft
};

enum class PageType { General = 1, Construction = 2, RealEstate = 3, Empty = 4, Insurance = 5 };

// Where the NO. comes from after "清除输入" (the continue routine always takes the next one).
enum class NumberOnClear { Keep, First };

// One page of the issuing screen, as data: the page control builds every page from its row.
struct PageFields {
    PageType type = PageType::Empty;
    std::string pageName;              // control name of the page
    std::string pageText;              // the kind's name on the page's tab
    // Kinds the page issues (FPZL_DM), the first one shown first; titles and line counts
    // come from the kind table.
    std::vector<std::string> kinds;
    std::string no1, no2, no3;         // NO. part one, part two, joined
    PageField payerName, payerId;
    std::vector<PageField> headFields; // page fields between payer and lines
    std::vector<LineColumn> columns;
    std::string checkPrefix;           // line check boxes: prefix + line number
    bool lockByDisabling = false;      // locked lines disabled rather than read-only
    std::vector<PageField> sumFields;  // checked amounts beside the total, not added to it
    std::string capitalsName, totalName;
    bool totalHidden = false;
    std::vector<PageField> footFields; // remarks and choices below the totals
    bool usesToolbarDrawer = true;     // insurance has its own drawer in the extras panel
    int height = 730;                  // window height while the page is shown
    NumberOnClear numberOnClear = NumberOnClear::First;
    std::vector<std::string> clearAlso;  // page fields the clear routine empties besides the common ones
    bool clearEmptiesAdvert = false;     // "清除输入" also empties "企  业  文  化" ("继续开票" never does)
    std::string showFailure;           // information box when showing the page fails
    // Offline: NO. part one too short only warns (the focus stays where it went), part two too
    // short is padded with zeros.
    bool padNumberPartTwo = false;
    std::vector<std::string> notice;   // the empty page's text
};

// The pages in the order the screen looks for the first one to show, the empty page last.
const std::vector<PageFields>& IssuingPages();
// The same pages as the offline screen has them: the offline filters and NO. rule, and a clear
// routine that leaves the NO., the radio groups and the advert memo alone.
const std::vector<PageFields>& OfflineIssuingPages();
// A field with the offline filter in place of the online one.
PageField OfflineField(PageField field);
const PageFields& PageOf(PageType type);
// The page that issues the kind; the empty page for any other code.
const PageFields& PageOfKind(const std::string& kindCode);

// Fields of the tool bar and of the insurance extras panel.
const PageField& ToolbarDrawerField();
const std::vector<PageField>& InsuranceExtraFields();  // drawer first
// The remembered-list attribute (保险业发票附加信息.信息属性) of an extras field; "" for the drawer.
std::string InsuranceExtraAttribute(const std::string& fieldName);

// The choices of the real-estate payment-nature panel; the last one lets the user write his own.
const std::vector<std::string>& PaymentNatures();

} // namespace kvnt
