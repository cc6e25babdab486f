#pragma once
#include "invoicing/IssuingTransaction.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvnt {

// A command whose reply is an invoice the local store must keep, and how a reply is stored.
struct JournalledCommand {
    using StoreReply = StoredInvoice (*)(LocalStore& store, const InvoiceKind& kind, const DataSet& main,
                                         const DataSet& detail, std::optional<std::int64_t> journalId);
    const char* command;
    StoreReply store;
};

const JournalledCommand& SaveInvoiceCommand();  // savefpinfo
const JournalledCommand& RedLetterCommand();    // savecominhzfo: the target becomes "2" with it
// nullptr for a command without an invoice reply; an entry without a command is an older savefpinfo one.
const JournalledCommand* FindJournalledCommand(const std::string& command);

} // namespace kvnt
