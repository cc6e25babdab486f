#pragma once
#include "BureauRequest.h"
#include "BureauStore.h"
#include "Caller.h"
#include "CommandTable.h"
#include "CredentialCache.h"
#include "LoginThrottle.h"

#include <string>
#include <variant>

namespace kvnt::bureau {

// Checks who is asking before any command runs: the user exists, the password matches, and a
// full request (one that carries safeid) names a certificate registered for the taxpayer.
// Passwords are checked through the process's CredentialCache, and only while the LoginThrottle
// admits the user and the client's address.
class Gatekeeper {
public:
    // Where the request came from: the address of the client, for the throttle.
    Gatekeeper(BureauStore& store, CredentialCache& credentials, const ThrottleSettings& throttle,
               std::string address)
        : store_(store), credentials_(credentials), throttle_(store.Db(), throttle), address_(std::move(address))
    {
    }

    // The names of the required parameters that are missing or empty, joined by "、"; "" when none.
    static std::string MissingParameters(const BureauRequest& request);
    // The caller, or the refusal text (without its mark).
    std::variant<Caller, std::string> Admit(const BureauRequest& request, const CommandEntry& entry);

private:
    std::variant<Caller, std::string> AdmitOfficer(const BureauRequest& request, const CommandEntry& entry);
    std::variant<Caller, std::string> AdmitTaxpayer(const BureauRequest& request);
    std::string CheckCertificate(const BureauRequest& request, const Caller& caller);
    std::string Unknown(const std::string& refusal);
    // "" when the password opens the account, else the refusal.
    std::string CheckPassword(const std::string& account, const std::string& password, const std::string& stored);

    BureauStore& store_;
    CredentialCache& credentials_;
    LoginThrottle throttle_;
    std::string address_;
};

} // namespace kvnt::bureau
