#pragma once
#include "aftercare/ReceiptProcessing.h"
#include "foundation/DataSet.h"

#include <string>

namespace kvnt {

struct VoidRequest {
    std::string kind, machineCode, machineNumber;
    std::string reason;
    bool failureLogged = false;  // a connection failure goes to the error log instead of the proxy note
};


struct RedLetterRequest {
    const std::string& kind;
    const DataSet& main;    // the red-letter invoice with the server's placeholders
    const DataSet& detail;
    std::string signSource;
};

struct RedLetterResult {
    // Done: the red-letter invoice is stored and the target is "2", in one transaction.
    ProcessingResult result = ProcessingResult::NotDone;
    DataSet main, detail;
    std::string kpjlLsh;
};

// The two exchanges of after-care with the bureau, each journalled as issuing is: the journal
// entry is opened before the request goes out, the accepted reply is journalled before the local
// change, and the local change marks the entry stored in the same transaction.
class AftercareExchange {
public:
    explicit AftercareExchange(ProcessingPorts ports) : p_(ports) {}

    // Invalid: no request URL (the builder said why), the window stays open.
    ProcessingResult Void(const VoidRequest& request);
    // A key user's red-letter invoice is journalled as due to its key (KeyRecordsDue).
    RedLetterResult RedLetter(const RedLetterRequest& request);
    // An exchange on the invoice whose outcome is not settled yet.
    bool Pending(const std::string& kind, const std::string& machineCode, const std::string& machineNumber);

private:
    void Line(const std::string& text) const;
    ProcessingPorts p_;
};

} // namespace kvnt
