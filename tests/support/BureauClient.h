#pragma once
#include "TestSupport.h"

#include "app/LoginController.h"
#include "app/OnlineLoginGateway.h"
#include "ca/CaFunctions.h"
#include "foundation/AppConfig.h"
#include "foundation/DataSet.h"
#include "foundation/ErrorLog.h"
#include "foundation/LocalStore.h"
#include "foundation/LoginContext.h"
#include "printing/InvoicePrinter.h"
#include "invoicing/InvoiceSession.h"
#include "invoicing/IssuingTransaction.h"
#include "server/HttpClient.h"
#include "taxkey/KeyDeviceRegistration.h"

#include <functional>
#include <string>

namespace kvnt::test {

// Runs scripts/make-test-certs.sh into DIR for the tax id and sub-account; returns DIR.
// Throws std::runtime_error when the script fails.
std::string MakeTestCertificates(const std::string& dir, const std::string& taxId, const std::string& subAccount);

// Points the selected server row at the bureau on loopback PORT.
void PointAtBureau(LocalStore& store, int port);

// Copies CERTIFICATES/valid.p12 into the program folder's SC/, where login looks for it.
void InstallCertificate(const TempHome& home, const std::string& certificates);

// A savefpinfo request as the transaction sends it: the URL and the signed packet.
struct SignedRequest {
    std::string url, packet;
};

// A fresh program folder pointed at the bureau with the user's certificate installed, logged in
// (SUBUSER empty: single user) and with the stock and limits downloaded into `session`. With
// TLSCAFILE the bureau's row is marked for TLS and checked against that CA file.
struct BureauClient {
    BureauClient(int port, const std::string& certificates, const std::string& user, const std::string& subUser,
                 const std::string& tlsCaFile = "");

    // Downloads stock and limits into INTO; throws when the bureau cannot be reached.
    void Download(InvoiceSession& into);
    // A draft of the kind on its first free NO., every field any kind needs filled; the first
    // line's amount is AMOUNT, a second line adds 0.20.
    InvoiceDraft Draft(const std::string& kind, const std::string& amount);
    IssuingTransaction Transaction();
    // One general invoice of one line of the amount, on the first free NO., drawn by 王五;
    // throws when it is not issued.
    InvoiceRecord IssueGeneral(const std::string& amount);
    // What the transaction sends for the draft, built from the same pieces without its checks;
    // SIGN, when given, signs in place of the CA functions.
    SignedRequest SavefpinfoRequest(const InvoiceDraft& draft, const KindLimitState& limits,
                                    const std::function<std::string(const std::string&)>& sign = {});
    // getfpinfo by machine-printed ("1") or printed ("0") code and number; false when unreadable.
    bool Fetch(const std::string& kind, const std::string& code, const std::string& number, const std::string& flag,
               DataSet& main);

    TempHome home;
    FixedClock clock;
    AppConfig config{home.Dir()};
    ErrorLog log{home.Dir(), clock};
    LocalStore store;
    LoginContext login;
    RecordingPrompter prompter;
    HttpClient client{ClientRole::Shared};
    CaFunctions ca{login, prompter, config, clock};
    OnlineLoginGateway gateway{login, config, prompter, clock};
    LoginController controller{store, config, login, prompter, gateway, ca, log, RegisterKeyDevice};
    InvoiceSession session;
    NotPrintingInvoicePrinter printer;
    NoKeyRecorder keys;
};

} // namespace kvnt::test
