#pragma once
#include "invoicing/IssuingTransaction.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvnt {

// A command whose reply is an invoice the local store must keep, how a reply is stored, and the
// online record a key user's tax key takes of it.
struct JournalledCommand {
    using StoreReply = StoredInvoice (*)(LocalStore& store, const InvoiceKind& kind, const DataSet& main,
                                         const DataSet& detail, std::optional<std::int64_t> journalId);
    using KeyRecord = std::string (*)(const InvoiceRecord& issued);
    const char* command;
    StoreReply store;
    KeyRecord keyRecord;
};

const JournalledCommand& SaveInvoiceCommand();  // savefpinfo
const JournalledCommand& RedLetterCommand();    // savecominhzfo: the target becomes "2" with it
// nullptr for a command without an invoice reply; an entry without a command is an older savefpinfo one.
const JournalledCommand* FindJournalledCommand(const std::string& command);

} // namespace kvnt
