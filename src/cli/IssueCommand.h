#pragma once
#include <string>

namespace kvnt::cli {

struct IssueOptions {
    std::string user;       // NSRLSH as typed (padded like the login window pads it)
    std::string subUser;    // FYHH; empty: single-user login
    std::string draftFile;
    std::string home;       // ProgramDir; empty: the usual resolution
    bool yes = false;       // answer the confirmation
    std::string pdfFile;    // non-empty: the issued invoice is printed into this PDF
    std::string password;   // from KVNT_PASSWORD
};

// The exit status of `kvnt issue`, for scripts: only NotIssued may be retried as it is.
enum IssueExit {
    IssuedAndStored = 0,
    NotIssued = 1,       // nothing reached the bureau, or it refused
    UsageError = 2,      // bad arguments, no password, a draft that cannot be read
    PdfNotWritten = 3,   // issued and stored, the PDF not written
    NotStored = 4,       // issued on the bureau, not stored locally (kept for the next start)
    OutcomeUnknown = 5,  // the bureau could not be asked whether it issued: do not retry
};

// `kvnt issue`: stores invoices left in the receipt journal, logs in online, settles the
// exchanges whose outcome was not known, downloads stock and limits, issues the draft and
// prints the issued invoice as JSON on stdout. Messages go to stderr. With a PDF file the
// issued invoice is printed into it. Returns an IssueExit.
int RunIssue(const IssueOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
