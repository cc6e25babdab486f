#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kvnt {

class Clock;
class ErrorLog;
class LocalStore;
class Prompter;

// The receipt journal of issued invoices (table 开票回执日志 in MIRDO_data.db): the raw reply of
// the server is written here before it is decoded, and marked stored in the same transaction
// that stores the invoice, so that an invoice the server has issued survives a crash between
// the two.
class Journal {
public:
    static constexpr const char* Table = "开票回执日志";
    enum class State { Received = 0, Stored = 1, Unusable = 2 };

    struct Entry {
        std::int64_t id = 0;
        std::string kind;   // FPZL_DM the reply answers
        std::string reply;  // the bytes as received
        std::string time;   // when it arrived
    };

    // Creates the table when the database has none yet.
    explicit Journal(LocalStore& store);

    // Commits at once (outside any open transaction: the entry must outlive what follows).
    std::int64_t Record(const std::string& kind, const std::string& reply, const std::string& time);
    void Mark(std::int64_t id, State state);
    std::vector<Entry> Pending();

private:
    LocalStore& store_;
};

// At start, before anything is issued: stores every invoice whose reply was journalled but not
// stored, each once; a reply that holds no invoice is marked unusable. Returns how many
// invoices were stored. Failures go to the error log and leave their entries for the next start.
int ReplayJournal(LocalStore& store, const ErrorLog& log, const Clock& clock, Prompter& prompter);

} // namespace kvnt
