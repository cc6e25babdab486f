#pragma once
#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kvnt {

class InvoiceList;

class ExportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Rows written so far and all rows; answering false cancels the export.
using ExportProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The list as shown into an .xlsx sheet: row 1 the column titles in blue, then one row per list
// row in the order shown; amounts as numbers in "0.00", dates of the monthly list as dates,
// everything else as text ("@"); every column as wide as its widest text. Written in
// constant memory, beside the file and renamed over it when complete: a cancelled (false) or
// failed (ExportError) export leaves no file behind and an existing one as it was.
bool ExportXlsx(const InvoiceList& list, const std::string& path, const ExportProgress& progress = {});

// Writes a file through `write` into an empty file beside `path` and renames it over `path` when
// `write` returns: a throw leaves no file behind and an existing one as it was. ExportError when
// the file cannot be made or put in place.
void WriteInPlace(const std::string& path, const std::function<void(const std::string& temp)>& write);

// The list as UTF-8 CSV: the titles, one line per row in the order shown, then the footer rows.
void WriteCsv(const InvoiceList& list, std::ostream& out);
// The same into a file, written beside it and renamed over it when complete.
void ExportCsv(const InvoiceList& list, const std::string& path);

} // namespace kvnt
