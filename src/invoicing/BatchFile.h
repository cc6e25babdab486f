#pragma once
#include "invoicing/InvoiceDraft.h"
#include "invoicing/NamedSheet.h"

#include <string>
#include <vector>

namespace kvnt {

class LocalStore;

// One invoice of a batch file: the rows that share its ID, in the file's order.
struct BatchInvoice {
    std::string id;
    std::vector<int> rows;  // their numbers in the file
    // The page fields of its first row; one checked line per row that fills a line field, then
    // the page's remaining lines unchecked.
    InvoiceDraft draft;
    std::string problem;  // why it cannot be issued as it stands: refused without asking anyone
    // SHA-256 of what its rows hold besides the ID, hexadecimal: the same invoice in another file
    // (an edited copy of this one) is known by its ID and this.
    std::string content;
};

struct BatchFile {
    std::string digest;  // SHA-256 of the file's bytes, hexadecimal: with an ID, the key of an invoice
    std::vector<BatchInvoice> invoices;
};

using BatchFormat = SheetFormat;

// The format a file name ends in (.xlsx, .csv, .jsonl or .ndjson, any case); SheetError otherwise.
BatchFormat BatchFormatOf(const std::string& path);

// A batch: one row per detail line, the columns named by the draft's field names (page and
// line fields side by side) and "ID", which groups the rows of one invoice. A JSON line is one
// such row as an object, or a whole draft of `kvnt issue` (with "lines") and its "ID". Values are
// texts as written (numbers too). Throws SheetError, naming the row, for a file that cannot be
// read, a column name that is unknown, repeated or missing over filled cells, no ID column, or a
// filled row without an ID: such a file issues nothing.
BatchFile ParseBatchFile(const std::string& bytes, BatchFormat format);
// The same from a file.
BatchFile ReadBatchFile(const std::string& path);

// SHA-256 of the bytes, hexadecimal: what batch files and their invoices are known by.
std::string Sha256Hex(const std::string& bytes);

// The payer of every invoice that names a customer code (KH_DM), from the catalogue of the open
// database; what stands in the way (an unknown code) becomes the invoice's problem.
void ApplyCustomerCodes(BatchFile& file, LocalStore& store);

// The names of the columns, in the order a template shows them: ID, the page fields, the line fields.
std::vector<std::string> BatchColumns();

} // namespace kvnt
