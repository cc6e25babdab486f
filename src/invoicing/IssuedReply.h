#pragma once
#include "foundation/DataSet.h"
#include "invoicing/Journal.h"

#include <optional>
#include <string>

namespace kvnt {

struct InvoiceKind;

// A reply that holds the invoice a request asked for, decoded.
struct IssuedReply {
    const InvoiceKind* kind = nullptr;
    DataSet main, detail;
};

// True when the datasets answer the request: exactly one main row with a record serial and the
// kind, printed NO., taxpayer and total that were sent, and detail lines, all of that row, whose
// amounts add up to the total. An entry from before the journal kept its request is checked for
// the shape alone.
bool AnswersRequest(const Journal::Request& sent, const InvoiceKind& kind, const DataSet& main, const DataSet& detail);

// The reply bytes decoded and checked; nullopt for anything that does not answer the request.
std::optional<IssuedReply> ReadIssuedReply(const Journal::Request& sent, const std::string& raw);

} // namespace kvnt
