#pragma once
#include <map>
#include <string>

namespace kvnt {

// Where secrets live instead of the configuration file: the desktop's keyring in the
// program, memory elsewhere. Read gives "" when nothing is stored.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::string Read(const std::string& key) = 0;
    virtual void Write(const std::string& key, const std::string& value) = 0;
};

// Keeps secrets for the running program only.
class MemorySecretStore : public SecretStore {
public:
    std::string Read(const std::string& key) override;
    void Write(const std::string& key, const std::string& value) override;

private:
    std::map<std::string, std::string> values_;
};

// The key under which the proxy password is kept.
inline constexpr const char* ProxyPasswordKey = "proxy-password";

// The process-wide store of the proxy password, in memory until the program installs
// another one at start-up. The proxy setup before every exchange reads its password from
// this same store. The store passed must outlive every use; nullptr goes back to memory.
SecretStore& ProxySecrets();
void SetProxySecrets(SecretStore* store);

} // namespace kvnt
