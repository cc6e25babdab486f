#pragma once
#include "cli/CliSession.h"

#include <string>

namespace kvnt::cli {

struct IssueOptions {
    LoginOptions login;
    std::string draftFile;
    std::string pdfFile;   // non-empty: the issued invoice is printed into this PDF
    bool offline = false;  // issue with the tax key alone (--offline)
};

// `kvnt issue`: stores invoices left in the receipt journal, logs in online, settles the
// exchanges whose outcome was not known, downloads stock and limits, issues the draft and
// prints the issued invoice as JSON on stdout. A key whose offline invoices are not uploaded yet
// stops it (`kvnt upload` first). Offline it logs in with the key, which checks the password,
// and issues through the offline transaction; a draft without NO. takes the first NO. of the
// key's stock for the kind. Messages go to stderr. With a PDF file the issued invoice is printed
// into it. Returns a CommandExit.
int RunIssue(const IssueOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
