#pragma once
#include "aftercare/InvoiceLookup.h"
#include "cli/ApiReply.h"
#include "foundation/LocalStore.h"

#include <optional>
#include <string>

namespace kvnt {
struct BatchOutcome;
}

namespace kvnt::cli {

class ApiMessages;
class CliSession;

// An invoice of the API's user, by kind and machine-printed code and number.
struct InvoiceName {
    std::string kind, code, number;
};

// What the local API does for the user of its session (kvnt serve), through the transactions
// of the window and of kvnt, one request at a time (the caller takes turns). Each answer is
// ready for the wire: the invoice as JSON, or a problem whose detail is the reason shown.
class InvoiceApi {
public:
    InvoiceApi(CliSession& session, ApiMessages& messages, bool offline);

    // The draft of `kvnt issue` issued once under its idempotency key: kept as a batch of one
    // invoice (its ID the key, its content the digest of the body), so that the same key again
    // answers the invoice issued for it, also after a crash in between, and never issues twice.
    ApiReply Issue(const std::string& key, const std::string& body);
    // The user's invoices issued between the two dates (yyyy-mm-dd, both included), of one kind
    // when given.
    ApiReply List(const std::string& from, const std::string& to, const std::string& kind);
    ApiReply Find(const InvoiceName& name);
    // The stored invoice printed into a PDF as `kvnt print` prints it.
    ApiReply Pdf(const InvoiceName& name);
    // {"reason": "..."}: the invoice voided as `kvnt void` voids it.
    ApiReply Void(const InvoiceName& name, const std::string& body);
    // Its red-letter invoice issued as `kvnt red` issues it.
    ApiReply Red(const InvoiceName& name);
    // Stock and limits per kind, as the window 结存信息与发票信息 shows them.
    ApiReply Stock();

private:
    std::optional<StoreRow> Stored(const InvoiceName& name);
    std::optional<StoreRow> Stored(const std::string& kpjlLsh);
    // None when the session is in line with the bureau and may issue; else the problem to answer.
    std::optional<ApiReply> Ready(bool issuing);
    ApiReply IssueReply(const BatchOutcome& outcome);
    ApiReply InvoiceReply(int status, const std::string& kpjlLsh);
    // The invoice voided or red-lettered as kvnt void and kvnt red do it; the answer is the
    // voided invoice, or the red-letter invoice created.
    ApiReply Processing(const InvoiceName& name, ProcessingMode mode, const std::string& reason);

    CliSession& s_;
    ApiMessages& messages_;
    bool offline_;
};

} // namespace kvnt::cli
