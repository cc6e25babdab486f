#pragma once
#include "cli/CliSession.h"

#include <string>

namespace kvnt::cli {

struct BatchOptions {
    LoginOptions login;
    std::string inFile;        // .xlsx, .csv or .jsonl
    std::string report;        // .xlsx written at the end
    std::string pdfDir;        // every invoice issued is printed into it
    std::string templateFile;  // --template: only write the template
    bool offline = false;      // issue with the tax key alone
};

// `kvnt batch`: issues the invoices of a file, online or with the tax key alone, each once, and
// resumes where an earlier run on the same file stopped. Exit status: 0 every invoice of the file is issued (now or before);
// 1 some are not (the report and stderr say which and why); 2 bad arguments, no password or a
// file that cannot be read (nothing issued); 3 issued, but PDFs missing; 4 an invoice issued on
// the bureau (or the key) is not stored yet; 5 the outcome of an invoice is unknown. `--template` writes the
// template: 0 written, 1 not.
int RunBatch(const BatchOptions& options, const std::string& executablePath);

} // namespace kvnt::cli
