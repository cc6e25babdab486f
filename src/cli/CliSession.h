#pragma once
#include "app/TaxKeyPorts.h"
#include "ca/CaFunctions.h"
#include "cli/StderrPrompter.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "invoicing/BatchIssuing.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"

#include <memory>
#include <string>

namespace kvnt {
class HttpClient;
}

namespace kvnt::cli {

// The exit status of the commands that change something on the bureau, for scripts: only
// NotDone may be retried as it is.
enum CommandExit {
    Done = 0,
    NotDone = 1,         // nothing reached the bureau, or it refused
    UsageError = 2,      // bad arguments, no password, a file that cannot be read
    PdfNotWritten = 3,   // done and stored, the PDF not written
    NotStored = 4,       // done on the bureau, not stored locally (kept for the next start)
    OutcomeUnknown = 5,  // the bureau could not be asked whether it did it: do not retry
    // Every command: it did its work, but its output could not all be written (the reader of
    // the pipe went away); what it did stands, do not retry.
    OutputLost = 6,
};

// How a command logs in, as `kvnt issue` does.
struct LoginOptions {
    std::string user;      // NSRLSH as typed (padded like the login window pads it)
    std::string subUser;   // FYHH; empty: single-user login
    std::string home;      // ProgramDir; empty: the usual resolution
    bool yes = false;      // answer the confirmations
    std::string password;  // from KVNT_PASSWORD
};

// A command's session, as the client has it between its start and a window of the hall: the
// program folder and its database, the journal's replies stored, the login. Online, stock and
// limits are downloaded and the journal's open exchanges settled with the bureau.
class CliSession {
    StderrPrompter stderr_;  // first: the prompter below may be it

public:
    // Messages go to `prompter` when one is given, else to stderr.
    CliSession(const LoginOptions& options, const std::string& executablePath, Prompter* prompter = nullptr);
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    // Online and ready for the bureau's work: Done, or the exit status to end with (the reason on
    // stderr). A key that holds offline invoices not uploaded stops it, as the login window does.
    int Open();
    // Logged in with the key alone, the invoices only the key held stored, the approval and
    // industries read from the key: Done or NotDone.
    int OpenOffline();
    // The database opened (created when missing) and the journal's replies stored: Done or the
    // exit status to end with.
    int OpenDatabase();
    // The login window's login: online, or offline with the key alone.
    bool LogIn(WorkMode mode);
    // A stored invoice printed into the PDF file (nothing without a file): Done or PdfNotWritten.
    int Print(const std::string& kpjlLsh, const std::string& pdfFile);
    // A key user's key as the issuing page checks it before an issue: activated, present, open.
    // True for any other user.
    bool KeyReady();
    // The key's part in issuing: the program's key for a key user, none otherwise.
    OnlineKeyRecorder& Keys();
    // The checks of the offline issue button, in their order: qualification, activation, CA, key.
    bool OfflineReady();
    // The first NO. of the key's stock for the kind ("" when the key has none).
    std::string FirstKeyNumber(const std::string& kind);
    // One invoice through the online transaction with the kind's limits.
    IssueOutcome IssueOnline(const InvoiceDraft& draft, Prompter& messages, InvoicePrinter& printer);
    // One invoice through the offline transaction, the key's approval read anew before it.
    IssueOutcome IssueOffline(const InvoiceDraft& draft, Prompter& messages, InvoicePrinter& printer);
    // Invoices of a batch each through the transaction of the page: online, or offline with the key.
    BatchPorts BatchPortsOf(bool offline, InvoicePrinter& printer);
    // A session that lives on (kvnt serve) brought in line again before each piece of work, as
    // a start does it: the replies kept or journalled stored; online, stock and limits downloaded
    // anew (another program may have issued since) and the exchanges of the journal whose outcome
    // is not known settled with the bureau; offline, what only the key holds stored. Done or
    // NotDone (the reason shown).
    int Refresh();

    const LoginOptions& options;
    Prompter& prompter;
    LoginContext login;  // the session's own: one per command, written by its login
    AppConfig config;
    SystemClock clock;
    ErrorLog log;
    LocalStore store;
    CaFunctions ca;
    InvoiceSession session;
    HttpClient& client;
    std::unique_ptr<TaxKeyPorts> key;

private:
    bool DownloadStock();
    // The journal's open exchanges settled with the bureau, and the key's records written.
    void Settle();
    // What the key has still to take of invoices stored before (an earlier run that ended first).
    void WriteKeyRecordsDue();

    NoKeyRecorder noKey_;
};

} // namespace kvnt::cli
