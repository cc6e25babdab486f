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

// `kvnt issue`: logs in online, stores invoices left in the receipt journal, downloads stock
// and limits, issues the draft and prints the issued invoice as JSON on stdout. Messages go to
// stderr. With a PDF file the issued invoice is printed into it. Exit status 0 issued, 1 not
// issued, 2 a usage or draft error, 3 issued but the PDF not written.
int RunIssue(const IssueOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
