#pragma once
#include <string>

namespace kvnt {

// The certificate reads the full request needs, in the order it calls them. Each reports
// its own failure and answers false or "".
class CertificateReader {
public:
    virtual ~CertificateReader() = default;
    virtual bool CaOpen() = 0;
    virtual std::string CaIssuer() = 0;
    virtual std::string CaTaxId() = 0;
    virtual std::string CaSubAccount() = 0;
    virtual std::string CaSerialNumber() = 0;
};

} // namespace kvnt
