/*
 * Runs a batch file of invoices. With a template file, it only writes the template and stops.
 * Otherwise it requires --yes when not on a terminal, reads the file, takes the folder's batch
 * lock, opens the session online or offline, counts what the ledger already has as issued, and
 * asks before going on. BatchIssuing then runs with a callback that writes each issued invoice's
 * PDF and reports its progress, and with a stop test fed by SIGINT. A report, a summary and an
 * exit chosen from all the outcomes follow.
 */
#include "cli/BatchCommand.h"

#include "cli/BatchProgress.h"
#include "cli/BatchReport.h"
#include "cli/IssueCommand.h"
#include "cli/PrintCommand.h"
#include "invoicing/BatchFile.h"
#include "invoicing/BatchIssuing.h"
#include "invoicing/BatchLedger.h"
#include "printing/InvoicePrinter.h"
#include "printing/InvoiceArchive.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>

namespace kvnt::cli {
namespace {

using Result = BatchOutcome::Result;

// Set only by the signal handler and read by the stop test passed to BatchIssuing.
volatile std::sig_atomic_t interrupted = 0;

void OnInterrupt(int)
{
    interrupted = 1;
}

// Ctrl-C ends the batch after the invoice in progress; a second one ends it at once.
class InterruptScope {
public:
    InterruptScope()
    {
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        // SA_RESETHAND restores the default action after the first signal, which is why a second
        // Ctrl-C ends the process. SA_RESTART resumes system calls the signal interrupted.
        action.sa_flags = SA_RESETHAND | SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &saved_);
    }
    // Puts back the SIGINT action that was in force before the scope.
    ~InterruptScope() { sigaction(SIGINT, &saved_, nullptr); }
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;

private:
    struct sigaction saved_ {};
};

// One batch at a time per program folder: two runs on one file would both take its open invoices.
class BatchLock {
public:
    // fd_ is -1 when the file cannot be opened, and Held is then false.
    explicit BatchLock(const std::string& programDir)
        : fd_(::open((programDir + ".kvnt-batch.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~BatchLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    BatchLock(const BatchLock&) = delete;
    BatchLock& operator=(const BatchLock&) = delete;
    // LOCK_NB makes this fail at once when another process holds the lock. The lock lasts until
    // the descriptor is closed in the destructor.
    bool Held() const { return fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0; }

private:
    int fd_;
};

bool AskToGo(std::size_t open, std::size_t before)
{
    std::cerr << "将开具" << open << "张发票（此前已开具" << before << "张），继续吗？[y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Anything else, an empty line included, counts as no.
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "是";
}

std::size_t IssuedBefore(LocalStore& store, const BatchFile& file)
{
    // The ledger is looked up by the file's digest; an invoice counts only when its entry is in
    // the Issued state.
    const BatchLedger ledger(store, file.digest);
    return static_cast<std::size_t>(std::count_if(file.invoices.begin(), file.invoices.end(), [&](const BatchInvoice& i) {
        const BatchLedger::Entry* entry = ledger.Find(i.id);
        return entry && entry->state == BatchLedger::State::Issued;
    }));
}

// The worst result decides: NotStored before Unknown before any refusal or failure, and a missing
// file only when all went well. For example, one Unknown and three Refused give OutcomeUnknown.
int ExitOf(const std::vector<BatchOutcome>& outcomes, bool filesMissing)
{
    const auto any = [&](std::initializer_list<Result> results) {
        return std::any_of(outcomes.begin(), outcomes.end(), [&](const BatchOutcome& o) {
            return std::find(results.begin(), results.end(), o.result) != results.end();
        });
    };
    if (any({Result::NotStored}))
        return NotStored;
    if (any({Result::Unknown}))
        return OutcomeUnknown;
    if (any({Result::Refused, Result::Failed, Result::NotReached}))
        return NotDone;
    return filesMissing ? PdfNotWritten : Done;
}

void Summary(const std::vector<BatchOutcome>& outcomes)
{
    const auto count = [&](Result r) {
        return std::count_if(outcomes.begin(), outcomes.end(), [r](const BatchOutcome& o) { return o.result == r; });
    };
    // Counts every result other than the two issued ones, so refused, failed, unknown and
    // unreached invoices all count as not issued.
    const auto notIssued = static_cast<long>(outcomes.size()) - count(Result::Issued) - count(Result::IssuedBefore);
    std::cout << "共" << outcomes.size() << "张发票：本次开具" << count(Result::Issued) << "张，此前已开具"
              << count(Result::IssuedBefore) << "张，未开具" << notIssued << "张" << std::endl;
}

// Each invoice through the transaction of the page: online, or offline with the key.
BatchPorts Ports(CliSession& s, bool offline, InvoicePrinter& printer)
{
    // Offline, numbers come from the key and issuing goes through IssueOffline; online, both go
    // through the session.
    if (offline)
        return {s.login, s.store, s.prompter, s.clock,
                [&s](const std::string& kind, Prompter&) { return s.FirstKeyNumber(kind); },
                [&s, &printer](const InvoiceDraft& draft, Prompter& messages) {
                    return s.IssueOffline(draft, messages, printer);
                }};
    return {s.login, s.store, s.prompter, s.clock,
            [&s](const std::string& kind, Prompter& messages) { return s.session.FirstNumber(kind, messages); },
            [&s, &printer](const InvoiceDraft& draft, Prompter& messages) {
                return s.IssueOnline(draft, messages, printer);
            }};
}

} // namespace

int RunBatch(const BatchOptions& options, const std::string& executablePath)
{
    if (!options.templateFile.empty()) {
        try {
            WriteBatchTemplate(options.templateFile);
        } catch (const std::exception& e) {
            std::cerr << "kvnt: " << e.what() << std::endl;
            return 1;
        }
        return 0;
    }
    // Both stderr and stdin must be terminals, since the question is written to one and read from
    // the other.
    const bool terminal = ::isatty(STDERR_FILENO) && ::isatty(STDIN_FILENO);
    if (!options.login.yes && !terminal) {
        std::cerr << "kvnt: 不在终端上运行时，批量开票需要 --yes" << std::endl;
        return UsageError;
    }
    BatchFile file;
    try {
        file = ReadBatchFile(options.inFile);
        if (!options.pdfDir.empty())
            std::filesystem::create_directories(options.pdfDir);
    } catch (const std::exception& e) {
        std::cerr << "kvnt: " << e.what() << std::endl;
        return UsageError;
    }
    if (file.invoices.empty()) {
        std::cerr << "kvnt: 文件中没有要开具的发票：" << options.inFile << std::endl;
        // A file with no invoices is not an error.
        return Done;
    }

    BatchProgress progress(std::cerr, ::isatty(STDERR_FILENO), file.invoices.size());
    CliSession s(options.login, executablePath, &progress);
    // The lock is taken before the session is opened, so a second run stops before logging in.
    const BatchLock lock(s.login.ProgramDir);
    if (!lock.Held()) {
        std::cerr << "kvnt: 这个程序目录中已有一个批量开票在运行" << std::endl;
        return NotDone;
    }
    if (const int exit = options.offline ? s.OpenOffline() : s.Open(); exit != Done)
        return exit;
    if (!(options.offline ? s.OfflineReady() : s.KeyReady()))
        return NotDone;
    const std::size_t before = IssuedBefore(s.store, file);
    // The count asked about is only the invoices not yet issued: 10 in the file with 4 issued
    // before asks about 6.
    if (!options.login.yes && !AskToGo(file.invoices.size() - before, before))
        return NotDone;

    NotPrintingInvoicePrinter printer;
    std::optional<PdfDrawing> drawing;
    if (!options.pdfDir.empty())
        drawing.emplace();
    bool filesMissing = false;
    // A PDF is written only for an invoice issued in this run. A failure is kept as its reason and
    // marks files as missing, but leaves it Issued. Progress hears of each invoice after its PDF.
    const auto settled = [&](const BatchInvoice& invoice, BatchOutcome& out) {
        if (out.result == Result::Issued && !options.pdfDir.empty()) {
            const std::string pdf =
                (std::filesystem::path(options.pdfDir) / archive::FileName(out.JD_FP_DM, out.JD_FP_HM)).string();
            try {
                WriteInvoicePdf(s.store, s.config, progress, s.login, out.kpjlLsh, pdf);
            } catch (const std::exception& e) {
                out.reason = std::string("PDF未能写出：") + e.what();
                filesMissing = true;
            }
        }
        progress.Settled(invoice, out);
    };
    std::vector<BatchOutcome> outcomes;
    {
        const InterruptScope interrupts;
        // Cleared after the handler is in place, so a signal left from before the run cannot stop
        // it at once.
        interrupted = 0;
        progress.Start();
        outcomes = BatchIssuing(Ports(s, options.offline, printer), file).Run(settled, [] { return interrupted != 0; });
        // The scope then ends and puts back the earlier SIGINT action.
        progress.Finish();
    }
    if (interrupted)
        std::cerr << "kvnt: 批量开票已中断；对同一文件再次运行将从中断处继续" << std::endl;
    if (!options.report.empty()) {
        try {
            WriteBatchReport(options.report, file, outcomes);
        } catch (const std::exception& e) {
            std::cerr << "kvnt: 开票结果未能写出：" << e.what() << std::endl;
            // A report that cannot be written turns an otherwise Done exit into PdfNotWritten,
            // just like a missing PDF.
            filesMissing = true;
        }
    }
    Summary(outcomes);
    return ExitOf(outcomes, filesMissing);
}

} // namespace kvnt::cli
