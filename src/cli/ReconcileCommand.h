#pragma once
#include "cli/CliSession.h"

#include <string>

namespace kvnt::cli {

struct ReconcileOptions {
    LoginOptions login;
    std::string month;  // yyyy-mm
    std::string xlsx;   // the report also as a spreadsheet
    bool fix = false;   // the local store takes the bureau's invoices and statuses
};

// The status of `kvnt reconcile` when the local store and the bureau do not agree. Not one of
// the other commands' statuses (6 means that output was lost), so that a script tells the two
// apart.
inline constexpr int Differ = 7;

// `kvnt reconcile`: logs in online as `kvnt issue` does and compares the month's invoices of the
// user in the local store with the bureau's (MonthReconciliation); the report goes to stdout as
// text, and with an .xlsx file also into it. With --fix the local store takes what the bureau
// holds. Exit status: 0 they agree (after --fix: what was different is fixed); 7 they differ; 1
// the login failed or not every NO. could be asked (the report says how far it got); 2 bad
// arguments; 3 compared, but the spreadsheet could not be written.
int RunReconcile(const ReconcileOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
