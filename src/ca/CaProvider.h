#pragma once
#include "ca/CaFunctions.h"
#include "ca/SignatureRule.h"

#include <string>

namespace kvnt {

// One certification authority's way to its certificates. Open reports its own failures
// through the prompter; the reads expect a successful Open and throw CaError for library
// failures, which CaFunctions reports with the prefix of the function called.
class CaFunctions::Provider {
public:
    using Verdict = SignatureVerdict;

    virtual ~Provider() = default;
    virtual bool Open() = 0;
    virtual std::string Issuer() = 0;  // "C=.., S=.., L=.., O=.., CN=.."
    virtual std::string TaxId() = 0;
    virtual std::string SerialNumber() = 0;
    virtual std::string SubAccount() = 0;
    // The signature text as it travels in packets.
    virtual std::string Sign(const std::string& text) = 0;
    virtual Verdict Verify(const std::string& text, const std::string& signature) = 0;
};

} // namespace kvnt
