#pragma once
#include "foundation/SecretStore.h"

#include <string>

namespace kvnt {

// Secrets in a file that only its owner may read (mode 0600), for a desktop without a keyring.
// Values are written as hexadecimal so that any bytes survive the INI syntax (blanks, quotes,
// line ends); that hides nothing: the file's mode is the protection.
class FileSecretStore : public SecretStore {
public:
    static constexpr const char* FileName = "BaseSetSecret.ini";
    static constexpr const char* Section = "网络发票密码信息";

    explicit FileSecretStore(std::string path);

    std::string Read(const std::string& key) override;
    // An empty value removes nothing it does not need to: without a file, none is made.
    bool Write(const std::string& key, const std::string& value) override;
    std::string Place() const override;

private:
    std::string path_;
};

} // namespace kvnt
