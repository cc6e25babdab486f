#pragma once
#include "invoicing/BatchFile.h"
#include "invoicing/BatchIssuing.h"

#include <string>
#include <vector>

namespace kvnt::cli {

// What a result is called in the report and on the terminal.
std::string ResultText(BatchOutcome::Result result);

// The report of a batch run as an .xlsx sheet: one row per invoice of the file, in its order, with
// its ID, rows, result, kind, printed and machine-printed code and number, amount, record serial
// and the reason of each refusal. Written beside the file and renamed into place. Throws
// ExportError when it cannot be written.
void WriteBatchReport(const std::string& path, const BatchFile& file, const std::vector<BatchOutcome>& outcomes);

// An empty batch file: one sheet, the column names in its first row (each with a note on what goes
// into it), every column formatted as text so that numbers stay as typed.
void WriteBatchTemplate(const std::string& path);

} // namespace kvnt::cli
