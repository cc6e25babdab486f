#pragma once
#include <map>
#include <string>

namespace kvnt {

// A place that keeps secrets out of the configuration file. Read gives "" when nothing is stored.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::string Read(const std::string& key) = 0;
    // False when the value could not be kept.
    virtual bool Write(const std::string& key, const std::string& value) = 0;
    // Where the secrets are kept, in words for the user.
    virtual std::string Place() const = 0;
    // False once the store stopped answering (a keyring that is not there).
    virtual bool Available() const { return true; }
};

// Keeps secrets for the running program only (tests).
class MemorySecretStore : public SecretStore {
public:
    std::string Read(const std::string& key) override;
    bool Write(const std::string& key, const std::string& value) override;
    std::string Place() const override { return "内存"; }

private:
    std::map<std::string, std::string> values_;
};

// A secret: its key in the stores, and the key of BaseSetInfo.ini under which older versions
// kept it in clear.
struct SecretName {
    const char* key;
    const char* clearKey;
};
inline constexpr SecretName ProxyPassword{"proxy-password", "代理用户密码"};
inline constexpr SecretName CaFilePassword{"CA证书文件密码", "CA证书文件密码"};
inline constexpr SecretName CaDefaultPin{"CA默认PIN码", "CA默认PIN码"};

// The desktop's keyring, installed at start-up by the program that has one; none elsewhere.
// The store passed must outlive every use; nullptr removes it.
SecretStore* DesktopKeyring();
void SetDesktopKeyring(SecretStore* keyring);

} // namespace kvnt
