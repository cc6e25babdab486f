#pragma once
#include "aftercare/AftercarePorts.h"
#include "aftercare/InvoiceLookup.h"
#include "aftercare/ProcessingKind.h"
#include "foundation/DataSet.h"
#include "invoicing/InvoiceRecord.h"
#include "invoicing/Stock.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kvnt {

class InvoicePrinter;
class InvoiceSession;
class OnlineKeyRecorder;

// What processing reaches out to besides the after-care ports.
struct ProcessingPorts {
    AftercarePorts aftercare;
    InvoiceSession& session;
    InvoicePrinter& printer;
    OnlineKeyRecorder& keys;  // red-letter invoices of key users are written into the key
    // A key user's key inserted, opened and its password verified (it reports its own failures).
    std::function<bool()> keyReady = {};
};

// What the window shows of the invoice (LoadReceiptinfo) and, after a red-letter invoice, of the
// new one (LoadAfterComm).
struct ReceiptView {
    std::string title;
    std::string issueDate;
    std::string payerName, payerId, payeeName, payeeId;
    std::string amount;    // "%5.2f", "0.00" for zero
    std::string capitals;
    std::vector<std::string> codes;  // the cipher memo
    std::string codeText;            // drawn as the 2-D code; "" for none
    std::string partOne, partTwo;    // the NO. fields
    std::string drawer;
    std::string codeLabel = "发票代码", numberLabel = "发票号码";
    std::string taxOffice;
    std::vector<std::vector<std::string>> lines;  // the rows shown, one value per column
    std::map<std::string, std::string, std::less<>> extras;  // by field
};

// What the window does when it is shown.
struct ShowState {
    std::string confirmCaption;             // "确定红字" / "确定作废"
    std::string partOne, partTwo;           // red-letter: the kind's first free NO.
    std::vector<std::string> drawers;       // red-letter: the remembered drawers
    std::vector<std::string> advert;        // void: the culture memo
    std::string hint;                       // issuing not granted
    std::map<std::string, std::vector<std::string>, std::less<>> lists;  // red-letter lists by field
};

// The red-letter input of the window.
struct RedLetterInput {
    std::string partOne, partTwo, drawer;
};

enum class ProcessingField { None, PartOne, PartTwo, Drawer };

// Where a void or a red-letter invoice ended.
enum class ProcessingResult {
    Invalid,   // a check failed (its warning shown): nothing sent
    NotDone,   // nothing reached the bureau, or it refused
    Unknown,   // no answer: the next start or lookup asks the bureau
    Unstored,  // done on the bureau; the local store follows at the next start or lookup
    Done,      // done on the bureau and in the local store
};

struct ProcessingOutcome {
    ProcessingResult result = ProcessingResult::Invalid;
    bool closeWindow = false;    // void: the window closes once the request was built
    bool statusChanged = false;  // the target's local status changed: its row leaves the lookup
    bool issued = false;         // red-letter: the confirm button stays disabled
    ProcessingField focus = ProcessingField::None;
    ReceiptView issuedView;      // red-letter: LoadAfterComm
    std::string kpjlLsh;         // red-letter: the stored invoice (Main() and Detail() hold it)
    bool printed = false;
};

// One processing window's work on one invoice: voiding it (updatefpzfinfo) or issuing its
// red-letter invoice (savecominhzfo), driven by the kind's row of the processing table.
class ReceiptProcessing {
public:
    static constexpr const char* PartOneText = "NO.码一必须为十二位";
    static constexpr const char* PartTwoText = "NO.码二必须为八位";

    // The lookup's fetched invoice (copied: the lookup keeps its own) and the target's identity.
    ReceiptProcessing(ProcessingPorts ports, ProcessingMode mode, const std::string& kindCode, const DataSet& main,
                      const DataSet& detail, std::string machineCode, std::string machineNumber);

    const ProcessingPorts& Ports() const { return p_; }
    ProcessingMode Mode() const { return mode_; }
    const ProcessingKind& Kind() const { return kind_; }
    const std::string& KindCode() const { return kindCode_; }
    const DataSet& Main() const { return main_; }
    const DataSet& Detail() const { return detail_; }

    // Fills the view from the invoice; in red-letter mode the datasets become the red-letter
    // invoice (negated amounts, placeholders on the lines, the target's printed NO. as YCW_*).
    ReceiptView LoadReceiptinfo();
    ShowState Show();

    // Leaving a NO. field: the warning when it is too short (after trimming).
    bool PartValid(int part, const std::string& text) const;

    // The confirm button.
    ProcessingOutcome Confirm(const std::string& reason, const RedLetterInput& input);

    // The record sent for the red-letter invoice (LoadCommonReceipt) and its signed text.
    InvoiceRecord LoadCommonReceipt(const RedLetterInput& input);
    std::string SignSourceOf(const InvoiceRecord& record) const;

private:
    ProcessingOutcome InvalidReceipt(const std::string& reason);
    ProcessingOutcome ScarletReceipt(const RedLetterInput& input);
    ProcessingOutcome Issued(const DataSet& main, const DataSet& detail, const std::string& kpjlLsh);
    ProcessingOutcome Failed(ProcessingResult result);
    bool TargetOpen() const;
    void Line(const std::string& text) const;
    void Fault(const std::string& what) const;

    ProcessingPorts p_;
    ProcessingMode mode_;
    const ProcessingKind& kind_;
    std::string kindCode_;
    DataSet main_, detail_;
    InvoiceRecord target_;
    std::string machineCode_, machineNumber_;
    KindLimitState limits_;
    bool issued_ = false;
};

} // namespace kvnt
