#pragma once
#include "aftercare/ReceiptProcessing.h"
#include "foundation/DataSet.h"

#include <string>

namespace kvnt {

struct InvoiceRecord;

struct VoidRequest {
    std::string kind, machineCode, machineNumber;
    std::string reason;
    bool failureLogged = false;  // a connection failure goes to the error log instead of the proxy note
};

enum class VoidResult {
    NotSent,  // no request URL (the builder said why): the window stays open
    Failed,   // no answer, or the journal could not be written; the outcome is settled later
    Refused,  // the bureau's answer was no "●": nothing changed
    Voided,   // the bureau voided it and the local status is "0"
    Unstored, // the bureau voided it; the local status follows at the next start or lookup
};

struct RedLetterRequest {
    const std::string& kind;
    const DataSet& main;    // the red-letter invoice with the server's placeholders
    const DataSet& detail;
    std::string signSource;
};

struct RedLetterResult {
    bool stored = false;  // the red-letter invoice is stored and the target is "2", in one transaction
    DataSet main, detail;
    std::string kpjlLsh;
};

// The two exchanges of after-care with the bureau, each journalled as issuing is: the journal
// entry is opened before the request goes out, the accepted reply is journalled before the local
// change, and the local change marks the entry stored in the same transaction.
class AftercareExchange {
public:
    static constexpr const char* VoidCommand = "updatefpzfinfo";
    static constexpr const char* RedLetterCommand = "savecominhzfo";

    explicit AftercareExchange(ProcessingPorts ports) : p_(ports) {}

    VoidResult Void(const VoidRequest& request);
    RedLetterResult RedLetter(const RedLetterRequest& request);
    // zxkp with kind "2" for a key user whose approval covers the kind; a refusal deactivates the key.
    void RecordInKey(const InvoiceRecord& issued);
    // An exchange on the invoice whose outcome is not settled yet.
    bool Pending(const std::string& kind, const std::string& machineCode, const std::string& machineNumber);

private:
    void Line(const std::string& text) const;
    ProcessingPorts p_;
};

// The record written to the tax key for a red-letter invoice:
// kind~~part one~~part two~~fen (negative)~~KP_RQ without "-"~~2@@.
std::string RedLetterKeyRecordText(const InvoiceRecord& record);

} // namespace kvnt
