#pragma once
#include "BureauRequest.h"
#include "BureauStore.h"
#include "Caller.h"
#include "CommandTable.h"

#include <string>
#include <variant>

namespace kvnt::bureau {

// Checks who is asking before any command runs: the user exists, the password matches, and a
// full request (one that carries safeid) names a certificate registered for the taxpayer.
class Gatekeeper {
public:
    explicit Gatekeeper(BureauStore& store) : store_(store) {}

    // The names of the required parameters that are missing or empty, joined by "、"; "" when none.
    static std::string MissingParameters(const BureauRequest& request);
    // The caller, or the refusal text (without its mark).
    std::variant<Caller, std::string> Admit(const BureauRequest& request, const CommandEntry& entry);

private:
    std::variant<Caller, std::string> AdmitOfficer(const BureauRequest& request, const CommandEntry& entry);
    std::variant<Caller, std::string> AdmitTaxpayer(const BureauRequest& request);
    std::string CheckCertificate(const BureauRequest& request, const Caller& caller);

    BureauStore& store_;
};

} // namespace kvnt::bureau
