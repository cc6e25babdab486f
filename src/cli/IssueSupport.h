#pragma once
#include "aftercare/CaFunctions.h"
#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "app/TaxKeyPorts.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"

#include <functional>
#include <memory>
#include <string>

namespace kvnt {
class AppConfig;
class Clock;
class LocalStore;
struct InvoiceDraft;
struct InvoiceKind;
struct IssueOutcome;
} // namespace kvnt

namespace kvnt::cli {

// What `kvnt issue` online and offline and `kvnt upload` share: the program folder (KVNT_HOME
// set from --home), its database, the tax key and the login, as the client has them.
class CommandSession {
public:
    CommandSession(const std::string& home, const std::string& executablePath, Prompter& prompter);

    // The database opened (created when missing); false after the reason went to stderr.
    bool OpenDatabase();
    // The login of the window: mode "0" online, "1" with the key alone; sub-user when subUser is given.
    bool Login(const std::string& mode, const std::string& user, const std::string& subUser,
               const std::string& password);

    LoginContext& login;
    const AppConfig config;
    const SystemClock clock;
    ErrorLog log;
    LocalStore store;
    CaFunctions ca;
    std::unique_ptr<TaxKeyPorts> key;

private:
    Prompter& prompter_;
};

// What `kvnt issue` online and offline share.

// The draft file's bytes; throws std::runtime_error when it cannot be read.
std::string ReadDraftFile(const std::string& path);
// A missing database is created at the current schema, as the client does at its first start.
void OpenProgramDatabase(LocalStore& store, const std::string& programDir, const AppConfig& config, const Clock& clock);
// What the page would have filled in by itself: the NO. when the draft has none (firstNumber, the
// 20 characters of code and number), the detailed industry's name, and a real-estate line amount
// of area times price.
void CompleteDraft(InvoiceDraft& draft, LocalStore& store, const std::function<std::string()>& firstNumber);
// The issued invoice with the record's field names; money as two-decimal texts, exact.
std::string IssuedJson(const InvoiceKind& kind, const IssueOutcome& outcome);

} // namespace kvnt::cli
