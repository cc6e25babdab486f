#pragma once
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Stock.h"

#include <string>

namespace kvnt {

class CaFunctions;
class Clock;
class ErrorLog;
class InvoicePrinter;
class LocalStore;
class Prompter;
class TaxKey;
struct KeyInvoiceRecord;
struct LoginContext;

// Everything an offline issue reaches out to. The key has passed ensureReady.
struct OfflineIssuingPorts {
    LoginContext& login;
    LocalStore& store;
    Prompter& prompter;
    const Clock& clock;
    ErrorLog& log;
    CaFunctions& ca;
    InvoicePrinter& printer;
    TaxKey& key;
};

// The four codes of an offline invoice.
struct OfflineCodes {
    std::string JD_FP_DM, JD_FP_HM, CXM, FWM;
};

// The key item holding a kind's advert text ("2", "3", "4", "9", "10"); "" for another kind.
std::string AdvertItemOf(const std::string& kindCode);

// The offline issuing transaction of every kind: the tax key takes the place of the bureau.
// Outcomes: Invalid (a check failed or the confirmation was cancelled), NotSent (the record could
// not be made: nothing is in the key), Refused (the key refused the record and said why),
// StoreFailed (the invoice is in the key, not in the local store: a later start stores it from
// the key), Issued (stored; `printed` says whether it went to the printer). `sent` tells the
// screen to keep its issue button disabled.
class OfflineIssuingTransaction {
public:
    explicit OfflineIssuingTransaction(OfflineIssuingPorts ports) : p_(ports) {}

    // `advert` is the kind's advert text from the key, "<br>" between lines; `show` (a screen's)
    // shows the stored invoice before it is printed. Crash point (KVNT_FAULT): after-key, right
    // after the key took the record.
    IssueOutcome Issue(const InvoiceDraft& draft, const OfflineKindLimits& limits, const std::string& advert,
                       const ShowIssuedFn& show = {});

    // The record of a checked draft under the record serial, its codes derived (setAddInfoToHard);
    // detail serials are drawn from the local counter. Throws when it cannot be made, and
    // std::invalid_argument (after the warning "发现非法字符：") for a text the record or the upload
    // could not carry.
    KeyInvoiceRecord BuildKeyRecord(const InvoiceDraft& draft, const std::string& serial, const std::string& advert);

    // The four codes from the printed NO., the key's date, area, time and identifier and the
    // invoice's names and amount. A derivation that fails is logged and leaves its code empty.
    OfflineCodes setAddInfoToHard(const KeyInvoiceRecord& record, const std::string& amountText);

private:
    void Line(const std::string& text) const;

    OfflineIssuingPorts p_;
};

// The code texts lxkp answered in place of those sent (getAddInfoFromHard).
void getAddInfoFromHard(KeyInvoiceRecord& record, const std::string& keyCodes);

// An invoice the key holds, into the local main table and the kind's detail table in one
// transaction, with detail serials of its own from the local counter. An invoice stored before is
// not stored again (written 0). Throws what the store throws, KeyTextError for a record of another
// kind.
StoredInvoice StoreOfflineInvoice(LocalStore& store, ErrorLog& log, const KeyInvoiceRecord& record);

// After a key login: every record of the key not yet uploaded that has no local row is stored
// from the key (an issue whose local store failed, or a program that died right after the key
// took the record). Returns how many were stored; what fails is logged and left for the next
// start. Sets OfflinePending of the key's login record as haveOffWscKp does.
int StoreOfflineInvoicesMissingLocally(TaxKey& key, const LoginContext& login, LocalStore& store, ErrorLog& log);

} // namespace kvnt
