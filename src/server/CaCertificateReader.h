#pragma once
#include "server/CertificateReader.h"

namespace kvnt {

class CaFunctions;

// The request builder's certificate reads, answered by the CA functions.
class CaCertificateReader final : public CertificateReader {
public:
    explicit CaCertificateReader(CaFunctions& ca) : ca_(ca) {}
    bool CaOpen() override;
    std::string CaIssuer() override;
    std::string CaTaxId() override;
    std::string CaSubAccount() override;
    std::string CaSerialNumber() override;

private:
    CaFunctions& ca_;
};

} // namespace kvnt
