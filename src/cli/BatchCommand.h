#pragma once
#include <string>

namespace kvnt::cli {

struct BatchOptions {
    std::string user;       // NSRLSH as typed
    std::string subUser;    // FYHH; empty: single-user login
    std::string inFile;     // .xlsx, .csv or .jsonl
    std::string home;       // ProgramDir; empty: the usual resolution
    std::string report;     // .xlsx written at the end
    std::string pdfDir;     // every invoice issued is printed into it
    std::string templateFile;  // --template: only write the template
    bool yes = false;
    bool offline = false;
    std::string password;   // from KVNT_PASSWORD
};

// "" when the options make one of the two forms of `kvnt batch`, else what is wrong.
std::string CheckBatchOptions(const BatchOptions& options);

// `kvnt batch`: issues the invoices of a file online, each once, and resumes where an earlier run
// on the same file stopped. Exit status: 0 every invoice of the file is issued (now or before);
// 1 some are not (the report and stderr say which and why); 2 bad arguments, no password or a
// file that cannot be read (nothing issued); 3 issued, but PDFs missing; 4 an invoice issued on
// the bureau is not stored yet; 5 the outcome of an invoice is unknown. `--template` writes the
// template: 0 written, 1 not.
int RunBatch(const BatchOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
