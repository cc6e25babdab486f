#pragma once
#include "invoicing/SheetRows.h"

#include <string>
#include <vector>

namespace kvnt {

// The first worksheet of an .xlsx file (its bytes): every filled cell as the text it holds, shared
// and inline strings as they are, numbers exactly as the file writes them (never through a
// floating-point number: "0.1" stays "0.1"; see ShownNumber), booleans as "1"/"0". Rows without
// a filled cell are left out. Throws SheetError for a file that is no readable workbook, a cell
// with an error value, cells out of column order, a part that unpacks beyond 16 MB or cells that
// show more than 32 MB of text together: the memory a read takes stays bounded whatever the
// file declares.
std::vector<SheetRow> ReadXlsxSheet(const std::string& bytes);

// A number as a spreadsheet program shows it: at most 15 significant digits (what those programs
// keep of what was typed; a longer text is a binary fraction written out in full) and no
// exponent, rounded in decimal, half away from zero. A number within that comes back as written;
// text that is no number comes back as it is.
std::string ShownNumber(const std::string& text);

} // namespace kvnt
