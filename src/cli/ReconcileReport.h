#pragma once
#include "aftercare/MonthReconciliation.h"

#include <ostream>
#include <string>

namespace kvnt::cli {

// The report of a month's comparison as text: a title line, one tab-separated line per
// difference under a line of column titles, and the verdict.
void WriteReconcileText(std::ostream& out, const std::string& month, const MonthComparison& comparison);
// The same differences as one .xlsx sheet, written beside the file and renamed into place.
// Throws ExportError when it cannot be written.
void WriteReconcileSheet(const std::string& path, const MonthComparison& comparison);

} // namespace kvnt::cli
