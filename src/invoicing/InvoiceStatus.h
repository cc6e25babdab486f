#pragma once
#include "invoicing/IssuingTransaction.h"
#include "invoicing/Journal.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kvnt {

class DataSet;
class LocalStore;
struct InvoiceKind;

// The void's command; its journal entry names the invoice by machine-printed code and number and
// keeps the reason as its note.
inline constexpr const char* VoidCommand = "updatefpzfinfo";

// Status and void reason of a stored invoice, named by kind and machine-printed code and number.
void SetInvoiceStatus(LocalStore& store, const std::string& status, const std::string& reason,
                      const std::string& kind, const std::string& machineCode, const std::string& machineNumber);

// Red-letter invoices of a reply stored as issued invoices are, and each one's target (the kind's
// invoice on the printed NO. in YCW_FP_DM and YCW_FP_HM) given status "2", with the journal entry
// marked stored, in one transaction.
StoredInvoice StoreRedLetterInvoice(LocalStore& store, const InvoiceKind& kind, const DataSet& main,
                                    const DataSet& detail, std::optional<std::int64_t> journalId);

// The bureau's answer to a void: it begins with "●" (bytes as received).
bool AcceptsVoid(const std::string& raw);
// A void the bureau accepted: status "0" and the reason of the entry, with the entry marked stored,
// in one transaction.
void StoreVoid(LocalStore& store, const Journal::Entry& entry);

} // namespace kvnt
