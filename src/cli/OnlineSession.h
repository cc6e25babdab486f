#pragma once
#include "aftercare/CaFunctions.h"
#include "app/TaxKeyPorts.h"
#include "foundation/AppConfig.h"
#include "foundation/Clock.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "invoicing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"

#include <memory>
#include <string>

namespace kvnt::cli {

// Who logs in, and where.
struct OnlineLogin {
    std::string user;      // NSRLSH as typed (padded like the login window pads it)
    std::string subUser;   // FYHH; empty: single-user login
    std::string password;  // from KVNT_PASSWORD
    std::string home;      // ProgramDir; empty: the usual resolution
};

// What `kvnt issue` and `kvnt batch` do before they issue, as the client does between its start
// and the issuing page: opens (or creates) the database, stores invoices left in the receipt
// journal, logs in online, downloads stock and limits, settles the exchanges whose outcome was not
// known and makes sure a key user's key is ready. Messages go to the prompter.
class OnlineSession {
public:
    OnlineSession(const OnlineLogin& who, const std::string& executablePath, Prompter& prompter);
    ~OnlineSession();

    // 0 when ready to issue; otherwise the exit status of `kvnt issue` (IssueExit) saying why not.
    int Open();

    IssuingPorts Ports();

    LoginContext& login;
    const AppConfig config;
    const SystemClock clock;
    ErrorLog log;
    LocalStore store;
    InvoiceSession session;

private:
    OnlineLogin who_;
    Prompter& prompter_;
    CaFunctions ca_;
    std::unique_ptr<TaxKeyPorts> key_;
    NotPrintingInvoicePrinter printer_;
};

} // namespace kvnt::cli
