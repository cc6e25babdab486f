#pragma once
#include "BureauReply.h"
#include "BureauStore.h"

#include "foundation/DataSet.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kvnt {
struct InvoiceKind;
}

namespace kvnt::bureau {

// Columns of the packets the bureau answers with.
DataColumn TextColumn(const char* name, int size);
DataColumn IntegerColumn(const char* name);
DataColumn FloatColumn(const char* name);
DataColumn MoneyColumn(const char* name);

// Fen as the yuan text of a packet: "1234.50", "-0.05".
std::string YuanText(std::int64_t fen);

// The table as a one-table packet; a refusal when it cannot be written.
BureauReply PacketReply(const DataSet& table, const std::string& tableName);

// An invoice's main row and detail rows as the two-table packet of the kind; a refusal when it
// cannot be written.
BureauReply InvoicePacket(const DataSet& main, const DataSet& detail, const InvoiceKind& kind);
// The packet of no invoice of the kind (a kind the bureau does not issue: of the general kind).
BureauReply NoInvoicePacket(const std::string& kindCode);
// The invoices of the kind that a lookup found, each with its main row and detail rows, in one
// packet: none, one, or several that share a machine-printed code and number.
BureauReply InvoicesPacket(const std::vector<IssuedInvoice>& invoices, const std::string& kindCode);

} // namespace kvnt::bureau
