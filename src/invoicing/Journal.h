#pragma once
#include "foundation/LocalStore.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {

class Clock;
class ErrorLog;
class Prompter;

// The exchange journal (table 开票回执日志 in MIRDO_data.db) of requests that make the bureau
// keep something. An entry is opened before the request goes out, so a crash or a lost reply
// leaves a trace; the raw reply, the entry marked stored and what the reply holds are then
// written in one transaction (Settle). An entry whose outcome is not known holds its printed NO.
// until the bureau has been asked (Reconciliation). The entry of a key user's invoice names the
// sub-user whose key is to take its online record, until the key took it (KeyRecordsDue).
class Journal {
public:
    static constexpr const char* Table = "开票回执日志";
    enum class State {
        Received = 0,   // the reply is here, not yet stored
        Stored = 1,
        Unusable = 2,   // a reply that does not answer the request: the bureau is to be asked
        Sent = 3,       // the request went out, or was about to; no reply yet
        NotIssued = 4,  // nothing reached the bureau, it refused, or it holds nothing on the NO.
    };

    // What was asked of the bureau, and what its answer must match.
    struct Request {
        std::string command;       // savefpinfo, savecominhzfo (NO. of the red-letter invoice), updatefpzfinfo
                                   // (code and number: the voided invoice's machine-printed ones)
        std::string kind;          // FPZL_DM
        std::string code, number;  // the printed NO.
        std::string taxpayer;      // NSRLSH
        std::int64_t fen = 0;      // the total
        std::string note = {};     // what else the local change needs (a void's reason)

        bool operator==(const Request&) const = default;
    };

    struct Entry {
        std::int64_t id = 0;
        Request request;
        std::string reply;  // the bytes as received
        std::string time;   // when it was sent, then when the reply arrived
        State state = State::Sent;
    };

    // Creates the table, or adds the columns a table from an older version lacks.
    explicit Journal(LocalStore& store);

    // Each commits at once (outside any open transaction: the entry must outlive what follows).
    // KEYHOLDER: the sub-user (FYHH) whose tax key is to take the online record of the invoice
    // once it is stored; "" when no key takes it.
    std::int64_t Begin(const Request& request, const std::string& time, const std::string& keyHolder = "");  // Sent
    void Receive(std::int64_t id, const std::string& reply, const std::string& time, State state = State::Received);
    std::int64_t Record(const Request& request, const std::string& reply, const std::string& time);  // Received
    void Mark(std::int64_t id, State state);
    // The reply of an entry and `store`, the local change it brings (which marks the entry
    // stored), in one transaction, committed at once: one write to the disk. Throws what either
    // throws, and nothing is written. Crash point (KVNT_FAULT) reply-uncommitted: written, not
    // committed.
    void Settle(std::int64_t id, const std::string& reply, const std::string& time, const std::function<void()>& store);
    // The key of the entry's key holder has taken the invoice's record (or will never take it).
    void KeyTook(std::int64_t id);

    std::optional<Entry> Find(std::int64_t id);
    std::vector<Entry> Pending();  // Received
    // Sent, Received or Unusable: the outcome is not in the local store yet.
    std::vector<Entry> Unsettled(const std::string& command, const std::string& taxpayer);
    // The newest unsettled entry on a printed NO.: the NO. is held until it is settled.
    std::optional<Entry> Holding(const std::string& kind, const std::string& code, const std::string& number);
    // Stored invoices of the taxpayer whose records the key of sub-user FYHH has not taken yet.
    std::vector<Entry> KeyRecordsDue(const std::string& taxpayer, const std::string& fyhh);

private:
    std::vector<Entry> Select(const std::string& where, const StoreParams& params);
    LocalStore& store_;
};

// At start, before anything is issued: journals the replies kept beside the database (ReplySpool),
// then stores every invoice whose reply was journalled but not stored, each once; a reply that
// does not answer its request is marked unusable (the bureau is asked after the login). Returns
// how many invoices it stored. Failures go to the error log and leave their entries and files
// for the next start.
int ReplayJournal(LocalStore& store, const ErrorLog& log, const Clock& clock, Prompter& prompter);

} // namespace kvnt
