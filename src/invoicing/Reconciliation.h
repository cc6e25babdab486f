#pragma once
#include "invoicing/IssuedReply.h"
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"
#include "invoicing/JournalledCommand.h"

#include <cstdint>
#include <string>

namespace kvnt {

class AppConfig;
class CaFunctions;
class Clock;
class ErrorLog;
class HttpClient;
class LocalStore;
class Prompter;
struct LoginContext;

// What the bureau is asked through.
struct ReconciliationPorts {
    LoginContext& login;
    const AppConfig& config;
    LocalStore& store;
    Prompter& prompter;
    const Clock& clock;
    const ErrorLog& log;
    HttpClient& client;
    CaFunctions& ca;
};

// Where an exchange of the journal ended.
struct Settlement {
    enum class Verdict {
        Stored,     // the invoice is in the local store
        NotIssued,  // the bureau holds nothing on the NO.
        Unstored,   // issued on the bureau, not in the local store (a journal or store failure)
        Unknown,    // the bureau could not be asked: the NO. stays held
    };
    Verdict verdict = Verdict::Unknown;
    IssuedReply reply;     // Stored: the invoice as the bureau answered it
    StoredInvoice stored;  // Stored
};

// Brings the local store in line with what the bureau kept for the invoices of the journal.
class Reconciliation {
public:
    // The exchanges of one command: issued invoices by default, or red-letter invoices.
    explicit Reconciliation(ReconciliationPorts ports, const JournalledCommand& command = SaveInvoiceCommand())
        : p_(ports), command_(command)
    {
    }

    // A reply that arrived for an entry and is no refusal: checked against the request, then
    // journalled and stored in one transaction (the reply kept alone in the journal, or beside the
    // database, when that fails). One that does not answer the request is journalled as unusable,
    // reported, and the bureau is asked.
    Settlement Accept(std::int64_t entry, const Journal::Request& request, const std::string& raw);
    // The bureau asked by the printed NO. (getfpinfo, CXBJ "0"): an invoice found is journalled
    // and stored as if its reply had arrived; none settles the entry as not issued.
    Settlement Ask(const Journal::Entry& entry);
    // An unsettled entry: a journalled reply is stored, otherwise the bureau is asked.
    Settlement Settle(const Journal::Entry& entry);
    // After a login: every unsettled entry of the taxpayer. Returns how many invoices it stored.
    int SettleAll();
    // Nothing reached the bureau, or it refused.
    void NotIssued(std::int64_t entry) const { Mark(entry, Journal::State::NotIssued); }

private:
    Settlement StoreReceived(const Journal::Entry& entry);
    Settlement StoreReply(const Journal::Entry& received, IssuedReply reply);
    Settlement NotTheAnswer(const Journal::Entry& entry);
    Settlement Store(std::int64_t entry, IssuedReply reply);
    Settlement Keep(std::int64_t entry, const Journal::Request& request, const std::string& raw);
    Settlement StillHeld(const Journal::Request& request);
    std::string Fetch(const Journal::Request& request);
    void Line(const std::string& text) const;
    void Fault(const std::string& kindCode, const std::string& what) const;
    void Mark(std::int64_t entry, Journal::State state) const;

    ReconciliationPorts p_;
    const JournalledCommand& command_;
};

} // namespace kvnt
