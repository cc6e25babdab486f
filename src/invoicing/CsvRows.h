#pragma once
#include "invoicing/SheetRows.h"

#include <string>
#include <vector>

namespace kvnt {

// CSV text (RFC 4180: quoted fields may hold commas, doubled quotes and line breaks) in UTF-8,
// with or without its byte-order mark, or in GBK; the bytes tell which. Every filled field as
// text, exactly as written. Blank lines are left out; a row's number is the line it starts on.
// Throws SheetError for an unterminated quote, or bytes that are neither UTF-8 nor GBK.
std::vector<SheetRow> ReadCsvRows(const std::string& bytes);

} // namespace kvnt
