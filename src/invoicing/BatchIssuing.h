#pragma once
#include "invoicing/BatchFile.h"
#include "invoicing/BatchLedger.h"
#include "invoicing/IssuingTransaction.h"
#include "values/Money.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kvnt {

class ReasonKeeper;

// What became of one invoice of a batch file in a run.
struct BatchOutcome {
    enum class Result {
        Issued,        // issued now (or by an earlier run that ended before it knew) and stored
        IssuedBefore,  // issued by an earlier run on the same file
        Refused,       // a check of the page, or the bureau, refused it; a later run tries it again
        Failed,        // not issued: the bureau could not be reached, or the request not be made
        Unknown,       // sent, and the bureau could not be asked whether it issued: its NO. is held
        NotStored,     // issued on the bureau, not stored yet (the next start stores it)
        NotReached,    // the run stopped before it
    };
    Result result = Result::NotReached;
    std::string kpjlLsh;             // Issued, IssuedBefore
    std::string JD_FP_DM, JD_FP_HM;  // the machine-printed code and number
    std::string YS_FP_DM, YS_FP_HM;  // the printed NO. tried
    Fen total = 0;
    std::string reason;  // why it was not issued, or a note on an issued one
};

// What a batch reaches out to, and how one of its invoices is issued: through the online issuing
// transaction, or offline through the tax key's.
struct BatchPorts {
    LoginContext& login;
    LocalStore& store;
    Prompter& prompter;
    const Clock& clock;
    // The NO. of a draft that names none: the 20 characters of code and number.
    std::function<std::string(const std::string& kind, Prompter& prompter)> firstNumber;
    // The transaction, with its messages to `prompter`.
    std::function<IssueOutcome(const InvoiceDraft& draft, Prompter& prompter)> issue;
};

// kvnt batch: the invoices of a batch file through the issuing transaction, one after the
// other, each only once. An invoice the ledger (BatchLedger) holds as issued is not sent again;
// one whose earlier run ended after its NO. was recorded is looked up by that NO. first (the
// journal's exchanges are settled before, at the start of the session). The whole batch was
// confirmed beforehand: every confirmation of the transaction is answered yes.
class BatchIssuing {
public:
    // Each invoice in turn, with its outcome (the callee may add to the reason of one issued now).
    using Settled = std::function<void(const BatchInvoice& invoice, BatchOutcome& outcome)>;

    BatchIssuing(const BatchPorts& ports, const BatchFile& file);
    ~BatchIssuing();
    BatchIssuing(const BatchIssuing&) = delete;
    BatchIssuing& operator=(const BatchIssuing&) = delete;

    // Outcomes in the file's order. The run stops, leaving the rest NotReached, when `stop` says
    // so before an invoice, and after an outcome that makes going on useless or unsafe (Failed,
    // Unknown, NotStored, a key that refused the record). Crash points (KVNT_FAULT): batch-trying
    // once the NO. is recorded, batch-settled once the transaction has ended.
    std::vector<BatchOutcome> Run(const Settled& settled, const std::function<bool()>& stop);

private:
    BatchOutcome IssueOne(BatchLedger& ledger, const BatchInvoice& invoice, bool& goOn);
    bool FoundFromEarlierRun(const BatchLedger::Entry& entry, const BatchInvoice& invoice, BatchOutcome& out);
    BatchOutcome StoredOutcome(const std::string& kpjlLsh, BatchOutcome::Result result);

    std::unique_ptr<ReasonKeeper> reasons_;  // between the transaction and the person
    BatchPorts p_;
    const BatchFile& file_;
};

} // namespace kvnt
