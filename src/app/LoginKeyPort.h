#pragma once
#include <string>

namespace kvnt {

// The tax-key operations a key login needs. Each shows its own failure.
class LoginKeyPort {
public:
    virtual ~LoginKeyPort() = default;
    // Open the key and check the login password against it.
    virtual bool ensureReady() = 0;
    virtual std::string getValue(const std::string& name) = 0;
    virtual std::string getUkeyTime(int width) = 0;
    // The key's taxpayer data into the login record.
    virtual bool getNsr() = 0;
    // OfflinePending of the login record := whether the key holds offline invoices not yet
    // uploaded; false when it cannot tell.
    virtual bool haveOffWscKp() = 0;
};

} // namespace kvnt
