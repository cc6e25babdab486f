#pragma once
#include <span>
#include <string_view>
#include <vector>

namespace kvnt {

// A detail column of a processing window; a first-row column shows the first line's value only.
struct ProcessingColumn {
    std::string_view field;    // packet field of the detail line
    std::string_view caption;
    bool firstRowOnly = false;
    bool amount = false;       // two decimals, negated in red-letter mode
};

// A main field shown beside the lines.
enum class ExtraWidget {
    Memo,            // several lines of text (remarks)
    YesNo,           // two radio buttons: "1" selects 是, anything else 否
    Text,            // one line; in red-letter mode an editable list of remembered values
    NegatedAmount,   // an amount, shown negated in red-letter mode and sent as shown
};
struct ProcessingExtra {
    std::string_view field;
    std::string_view caption;
    ExtraWidget widget;
    std::string_view attribute = {};  // Text: 保险业发票附加信息.信息属性 of its red-letter list
};

// How the drawer box looks while voiding.
enum class VoidDrawer { GreyNoExit, Grey, GreyDisabled };

// Everything in which the four processing windows differ.
struct ProcessingKind {
    std::string_view windowName;
    std::vector<std::string_view> kinds;
    std::string_view title;  // empty: set by the lookup from the invoice's kind (KindTitle)
    int linesShown;
    std::vector<ProcessingColumn> columns;
    std::vector<ProcessingExtra> extras;
    std::string_view failureText;        // step 15 of the red-letter invoice
    std::string_view successText;
    bool voidFailureLogged;              // void connection failure: error log instead of proxy note
    VoidDrawer voidDrawer;
    int reasonLimit;                     // characters of the void reason; 0 = none
};

std::span<const ProcessingKind> ProcessingKinds();
// nullptr for a kind that has no processing window.
const ProcessingKind* ProcessingKindFor(std::string_view kindCode);
// The title of the window for the kind: its own, or the insurance part's.
std::string_view KindTitle(const ProcessingKind& processing, std::string_view kindCode);

} // namespace kvnt
