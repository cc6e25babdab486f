#pragma once
#include "invoicing/InvoiceDraft.h"

#include <string>

namespace kvnt {
class LocalStore;
}

namespace kvnt::cli {

// A JSON draft of `kvnt issue`: an object with the record's field names for the page's values
// and "lines", an array of objects with the detail field names as typed on the page (the
// amount as "JEXX", or "JE" for insurance). Every line given is a checked line. Values are
// strings or numbers. Throws std::runtime_error naming what is wrong (unknown names included,
// so that a misspelt field is not silently dropped).
InvoiceDraft ParseDraft(const std::string& json);

// The payer of a parsed draft that names a customer code (KH_DM) instead, from the catalogue of
// the open database: every command that issues a parsed draft calls it once its database is
// open. Throws std::runtime_error naming an unknown code.
void ResolveCustomer(InvoiceDraft& draft, LocalStore& store);

} // namespace kvnt::cli
