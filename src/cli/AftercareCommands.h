#pragma once
#include "aftercare/ReceiptProcessing.h"
#include "cli/CliSession.h"

#include <memory>
#include <string>

namespace kvnt::cli {

struct VoidOptions {
    LoginOptions login;
    std::string kpjlLsh;
    std::string reason;
};

struct RedOptions {
    LoginOptions login;
    std::string kpjlLsh;
    std::string pdfFile;  // non-empty: the red-letter invoice is printed into this PDF
};

struct LookupOptions {
    LoginOptions login;
    std::string code, number;  // machine-printed
};

// A void or red-letter invoice of the stored invoice KPJL_LSH of the session's user, as the lookup
// and the processing window do it: the bureau's record fetched, the month rule, then the
// processing window's confirmation. Messages go to the session's prompter.
struct Processed {
    int exit = NotDone;  // a CommandExit
    std::unique_ptr<ReceiptProcessing> processing;
    ProcessingOutcome outcome;
};
Processed Process(CliSession& s, ProcessingMode mode, const std::string& kpjlLsh, const std::string& reason,
                  InvoicePrinter& printer);

// `kvnt void`: voids the stored invoice KPJL_LSH of this month through the bureau (updatefpzfinfo)
// and prints the voided invoice as JSON. Returns a CommandExit.
int RunVoid(const VoidOptions& options, const std::string& executablePath);
// `kvnt red`: issues the red-letter invoice of the stored invoice KPJL_LSH of an earlier month on
// the first free NO. of its kind, drawn by the target's drawer, and prints it as JSON like
// `kvnt issue`. Returns a CommandExit.
int RunRed(const RedOptions& options, const std::string& executablePath);
// `kvnt lookup`: the bureau's record of an invoice by its machine-printed code and number
// (getfpinfo), as JSON with the record's field names. Exit 0 found, 1 not found or no answer.
int RunLookup(const LookupOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
